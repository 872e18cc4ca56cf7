// Opens the tray tool's log as the first run of a day does and writes one
// entry, for tests that need the log on a file system of their own (one that
// keeps no birth times, mounted in a private namespace).
//
// Usage: log_open_helper <log file> <today as yyyy-MM-dd>
#include "traytool/core/Log.h"

#include <QDate>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: log_open_helper <log file> <yyyy-MM-dd>\n");
        return 2;
    }
    const QDate today = QDate::fromString(QString::fromLocal8Bit(argv[2]), Qt::ISODate);
    if (!today.isValid()) {
        std::fprintf(stderr, "log_open_helper: not a date: %s\n", argv[2]);
        return 2;
    }
    CLog(QString::fromLocal8Bit(argv[1]), QDateTime(today, QTime(12, 0))).writeLog("helper run");
    return 0;
}
