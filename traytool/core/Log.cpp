#include "traytool/core/Log.h"

#include "traytool/core/Configure.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// An entry begins with these, the time stamp in the second's format.
constexpr char kEntryStart[] = "PrintTime:  ";
constexpr char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
// The first entry follows the start line of the first run; a log that has
// none within these lines is taken to have no entries.
constexpr int kFirstEntryLineLimit = 64;

} // namespace

namespace traytool {

bool isLogDueForDeletion(const QDate& created, const QDate& today)
{
    return created.isValid() && today.isValid() && created.daysTo(today) == 2;
}

QDateTime firstEntryTime(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray start(kEntryStart);
    const qsizetype timeLength = qsizetype(sizeof kTimeFormat) - 1;
    for (int line = 0; line < kFirstEntryLineLimit && !file.atEnd(); ++line) {
        const QByteArray text = file.readLine(4096);
        if (text.startsWith(start)) {
            return QDateTime::fromString(QString::fromLatin1(text.mid(start.size(), timeLength)),
                                         QString::fromLatin1(kTimeFormat));
        }
    }
    return {};
}

QDateTime logCreationTime(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    const QDateTime born = info.birthTime();
    return born.isValid() ? born : firstEntryTime(path);
}

} // namespace traytool

CLog* CLog::instance()
{
    // Never deleted: entries may come until the very end of the process.
    static CLog* log = new CLog(defaultFilePath());
    return log;
}

QString CLog::defaultFilePath()
{
    return CConfigure::appDataPath().replace('\\', '/') + "/SiteSystem" + "/log.txt";
}

CLog::CLog(const QString& filePath, const QDateTime& now)
{
    const QDateTime created = traytool::logCreationTime(filePath);
    if (created.isValid() && traytool::isLogDueForDeletion(created.date(), now.date()))
        QFile::remove(filePath);

    m_pFile = new QFile(filePath, this);
    if (!m_pFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
        qDebug("Open file faile!");
        return;
    }
    m_pStream = new QTextStream(m_pFile);
    // The locale's code page, which is UTF-8 on our systems.
    m_pStream->setEncoding(QStringConverter::System);
    *m_pStream << "Start output log:" << '\n';
    m_pStream->flush();
}

CLog::~CLog()
{
    delete m_pStream;
}

void CLog::writeLog(const QString& message)
{
    const QString time = QDateTime::currentDateTime().toString(QString::fromLatin1(kTimeFormat));
    if (m_pStream) {
        *m_pStream << kEntryStart << time << "The  " << m_nLines << "Lines: " << message << '\n';
        m_pStream->flush();
    }
    ++m_nLines;
}
