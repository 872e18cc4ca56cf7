/*
 * Tests the text log. Each CLog writes a start line when it is constructed, then one flushed entry
 * per writeLog call, stamped with the time and a running number that restarts at 0 for every CLog.
 * Before appending, a CLog drops a log created exactly two calendar days before the current date.
 * The creation date is the file's birth time or, where the file system keeps none, the first
 * entry's stamp. Free functions expose that creation time and the age rule, so both can be checked
 * apart from the file, and a file that cannot be opened only produces debug output.
 */
#include "traytool/core/Log.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using testsupport::readFile;

QString logText(const std::string& path) { return QString::fromStdString(readFile(path)); }

TEST(Log, EntriesCarryTimeAndRunningNumberAfterTheStartLine)
{
    testsupport::TempFolder folder("log-test");
    const QString path = QString::fromStdString(folder.file("log.txt"));
    {
        CLog log(path);
        log.writeLog("-----------------------");
        log.writeLog(QString::fromUtf8("程序启动!"));
        log.writeLog(QString::fromUtf8("tcp 不建立连接!\n"));
        // Flushed per entry: the file is complete while the log is open.
        const QStringList lines = logText(path.toStdString()).split('\n');
        // The third message ends in its own line feed, so splitting on '\n' gives the start line,
        // three entries, an empty line and the empty piece after the final line feed.
        ASSERT_EQ(lines.size(), 6);  // four lines, the empty line, the end
        EXPECT_EQ(lines[0], "Start output log:");
        const QRegularExpression entry(
            R"(^PrintTime:  \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}The  (\d+)Lines: (.*)$)");
        const QStringList messages = {"-----------------------", QString::fromUtf8("程序启动!"),
                                      QString::fromUtf8("tcp 不建立连接!")};
        for (int i = 0; i < 3; ++i) {
            const auto match = entry.match(lines[i + 1]);
            ASSERT_TRUE(match.hasMatch()) << lines[i + 1].toStdString();
            // Numbers run 0, 1, 2 in the order of the writeLog calls.
            EXPECT_EQ(match.captured(1).toInt(), i);
            EXPECT_EQ(match.captured(2), messages[i]);
        }
        EXPECT_EQ(lines[4], "");  // the message's own line feed
        // Entries end in a bare line feed, with no carriage return before it.
        EXPECT_FALSE(readFile(path.toStdString()).find('\r') != std::string::npos);
    }
    // The next run appends, and counts from 0 again.
    CLog(path).writeLog("second run");
    const QString text = logText(path.toStdString());
    EXPECT_EQ(text.count("Start output log:"), 2);
    EXPECT_TRUE(text.endsWith("The  0Lines: second run\n")) << text.toStdString();
}

TEST(Log, ALogCreatedExactlyTwoCalendarDaysAgoStartsAfresh)
{
    struct Case {
        int daysLater;
        bool deleted;
    };
    // Only a gap of exactly two days deletes; zero, one, three and thirty days all keep the old
    // text.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, false}, Case{30, false}}) {
        SCOPED_TRACE(c.daysLater);
        testsupport::TempFolder folder("log-age-test");
        const QString path = QString::fromStdString(folder.file("log.txt"));
        CLog(path).writeLog("old run");
        const QDateTime created = traytool::logCreationTime(path);
        ASSERT_TRUE(created.isValid());
        // Midnights count, not hours: late on the second day after.
        const QDateTime now(created.date().addDays(c.daysLater), QTime(23, 59, 59));
        // The second argument is the time that the age check compares the creation date against.
        CLog(path, now).writeLog("new run");
        const QString text = logText(path.toStdString());
        EXPECT_EQ(text.contains("old run"), !c.deleted);
        // Whether the old text is kept or the log is started afresh, the file begins with the
        // start line.
        EXPECT_TRUE(text.startsWith("Start output log:\n"));
    }
}

// A log as earlier runs left it: the start line, then entries from `first`.
std::string oldLog(const QDateTime& first)
{
    // Same stamp format as the entries CLog writes, exact to the second.
    const std::string stamp = first.toString("yyyy-MM-dd hh:mm:ss").toStdString();
    return "Start output log:\nPrintTime:  " + stamp + "The  0Lines: old run\nPrintTime:  " + stamp +
           "The  1Lines: 程序启动!\n";
}

TEST(Log, TheCreationDateIsTheBirthTimeElseTheFirstEntrysTimeStamp)
{
    testsupport::TempFolder folder("log-created-test");
    const QString path = QString::fromStdString(folder.file("log.txt"));
    const QDateTime twoDaysAgo(QDate::currentDate().addDays(-2), QTime(9, 30, 15));
    testsupport::writeFile(path.toStdString(), oldLog(twoDaysAgo));
    // The first entry's stamp is parsed back to the second, here 09:30:15 two days ago.
    EXPECT_EQ(traytool::firstEntryTime(path), twoDaysAgo);
    // Start lines alone carry no entry, so no time is found.
    testsupport::writeFile(folder.file("empty.txt"), "Start output log:\nStart output log:\n");
    EXPECT_FALSE(traytool::firstEntryTime(QString::fromStdString(folder.file("empty.txt"))).isValid());
    EXPECT_FALSE(traytool::logCreationTime(QString::fromStdString(folder.file("missing.txt"))).isValid());

    // From here on the birth time decides; the ramfs test covers file systems without one.
    if (!QFileInfo(path).birthTime().isValid())
        GTEST_SKIP() << "this file system keeps no birth times";
    // Born today, whatever its entries say: it stays.
    EXPECT_EQ(traytool::logCreationTime(path).date(), QDate::currentDate());
    // A birth time of today means zero days, so the old text stays although its stamp is two days
    // old.
    CLog(path).writeLog("new run");
    EXPECT_TRUE(logText(path.toStdString()).contains("old run"));
}

// The log on a file system that keeps no birth times (ramfs, mounted in a
// private namespace by unshare): its first entry's date decides. The last
// change, today, would keep a log written every day for ever.
TEST(Log, WithoutBirthTimesTheFirstEntryDecides)
{
    const std::string unshare = "/usr/bin/unshare";
    if (!std::filesystem::exists(unshare))
        GTEST_SKIP() << "no unshare";
    // Mounts a ramfs at $1, copies the prepared log in, prints its birth time with stat %W, runs
    // the helper on it with the date $4, then prints the resulting log.
    const QString script = QStringLiteral(
        R"sh(mount -t ramfs ramfs "$1" && cp "$2" "$1/log.txt" && echo "birth=$(stat -c %W "$1/log.txt")" && )sh"
        R"sh("$3" "$1/log.txt" "$4" && cat "$1/log.txt")sh");
    const QDate today(2024, 3, 1);
    struct Case {
        std::string log;
        bool deleted;
    };
    // 2024 is a leap year, so 28 February is two midnights before 1 March, 29 February one and 27
    // February three. A log without entries has no creation date and stays.
    const Case cases[] = {
        {oldLog(QDateTime(QDate(2024, 2, 28), QTime(23, 59, 59))), true},  // two midnights ago
        {oldLog(QDateTime(QDate(2024, 2, 29), QTime(0, 0))), false},
        {oldLog(QDateTime(QDate(2024, 2, 27), QTime(8, 0))), false},
        {"Start output log:\nold run without entries\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        testsupport::TempFolder folder("log-ramfs-test");
        std::filesystem::create_directories(folder.file("mount"));
        testsupport::writeFile(folder.file("prepared.txt"), c.log);
        const QStringList arguments = {"sh", "-c", script, "sh", QString::fromStdString(folder.file("mount")),
                                       QString::fromStdString(folder.file("prepared.txt")),
                                       QString::fromStdString(testsupport::testDir() + "/log_open_helper"),
                                       today.toString(Qt::ISODate)};
        // As a user: a user namespace of its own; else as root.
        testsupport::ProgramResult run = testsupport::runProgram(unshare, QStringList{"-rm"} + arguments);
        // Retried with a mount namespace only, which needs root.
        if (run.exitCode != 0)
            run = testsupport::runProgram(unshare, QStringList{"-m"} + arguments);
        if (run.exitCode != 0)
            GTEST_SKIP() << "cannot mount a ramfs here: " << run.err;
        // stat prints 0 when the file system keeps no birth time, so the first-entry fallback is
        // the one exercised.
        ASSERT_EQ(run.out.rfind("birth=0\n", 0), 0u) << run.out;
        // Everything after the birth line is the log as cat printed it.
        const std::string log = run.out.substr(run.out.find('\n') + 1);
        EXPECT_EQ(log.find("old run") == std::string::npos, c.deleted) << log;
        EXPECT_NE(log.find("Lines: helper run"), std::string::npos) << log;
        if (c.deleted) {
            // A deleted log is rewritten from the start line, directly followed by the helper's
            // entry.
            EXPECT_EQ(log.rfind("Start output log:\nPrintTime:  ", 0), 0u) << log;
        }
    }
}

TEST(Log, TheAgeRuleCountsMidnights)
{
    const QDate today(2024, 3, 1);
    EXPECT_TRUE(traytool::isLogDueForDeletion(QDate(2024, 2, 28), today));  // over a month end
    EXPECT_FALSE(traytool::isLogDueForDeletion(QDate(2024, 2, 29), today));
    EXPECT_FALSE(traytool::isLogDueForDeletion(QDate(2024, 2, 27), today));
    // Also over a year end: 30 December to 1 January is two days.
    EXPECT_TRUE(traytool::isLogDueForDeletion(QDate(2023, 12, 30), QDate(2024, 1, 1)));
    // An invalid date, as when no creation time is known, never makes a log due.
    EXPECT_FALSE(traytool::isLogDueForDeletion(QDate(), today));
}

// Filled by collectMessages while it is the installed Qt message handler.
QStringList g_debugMessages;

void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_debugMessages << message;
}

TEST(Log, AnUnopenableFileIsReportedOnTheDebugOutputOnly)
{
    testsupport::TempFolder folder("log-missing-test");
    // The SiteSystem subfolder does not exist, so the log file cannot be opened.
    const QString path = QString::fromStdString(folder.file("SiteSystem/log.txt"));
    g_debugMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    {
        CLog log(path);
        log.writeLog("lost");
    }
    // Restored before the checks, so any later output goes to the usual handler again.
    qInstallMessageHandler(previous);
    // One message in all, for the constructor and the write together.
    EXPECT_EQ(g_debugMessages, QStringList{"Open file faile!"});
    // Nothing is created on disk either.
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
