#include "PushClientConfig.h"

namespace traytooltest {

CConfigure pushClientConfig(const testsupport::TempFolder& folder, quint16 port)
{
    testsupport::writeFile(folder.file("configure.ini"), "[LinkInfo]\npushUrl=127.0.0.1\nPort=" +
                                                             std::to_string(port) + "\nversion=4.4.0\n");
    testsupport::writeFile(folder.file("user.ini"), "[LinkInfo]\nusername=U200\ncompId=C100\n");
    return CConfigure(QString::fromStdString(folder.file("configure.ini")),
                      QString::fromStdString(folder.file("user.ini")));
}

} // namespace traytooltest
