// The real client's crash dump: a fault signal while a page is open leaves
// one minidump in the installation's Dump folder that lldb reads, while a
// crash of one of Chromium's helper processes leaves none and the client
// lives on.
#include "ClientProcess.h"
#include "DumpInspection.h"

#include "shared/ProgramNames.h"
#include "shared/WindowTitles.h"

#include "platform/Processes.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <gtest/gtest.h>

namespace {

std::int64_t utcNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string commandLineOf(pid_t pid)
{
    std::string line = testsupport::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

pid_t parentOf(pid_t pid)
{
    // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks.
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// A page's renderer: Chromium's zygote, a child of the client, forks them
// (they keep the zygote's command line).
pid_t rendererOf(pid_t client)
{
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && parentOf(parentOf(pid)) == client && commandLineOf(pid).find("QtWebEngineProcess") != std::string::npos)
            return pid;
    }
    return 0;
}

} // namespace

TEST(ClientCrashDump, AFaultSignalWhileAPageIsOpenLeavesOneDumpThatLldbReads)
{
    DemoSite site;
    ASSERT_TRUE(site.running());
    ClientInstallation installation(site);
    ClientEnvironment environment;
    auto client = startClient(installation, environment);
    ASSERT_TRUE(waitForWindow(std::string(tolvan::kClientWindowTitle)));
    ASSERT_TRUE(site.waitForLog("GET /login 200"));
    const pid_t pid = pid_t(client->pid());
    const std::string dumpFolder = installation.file("Dump");

    // A crashing renderer is Chromium's own affair: no dump, the client stays.
    const pid_t renderer = rendererOf(pid);
    ASSERT_NE(renderer, 0) << "no renderer process below the client";
    ASSERT_EQ(::kill(renderer, SIGSEGV), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !platform::isProcessRunning(renderer); }));
    EXPECT_FALSE(client->waitForExit(1000));
    EXPECT_TRUE(testsupport::filesIn(dumpFolder).empty());

    const std::int64_t crashed = utcNow();
    ASSERT_EQ(::kill(pid, SIGSEGV), 0);
    ASSERT_TRUE(client->waitForExit(30000));
    EXPECT_EQ(client->endingSignal(), SIGSEGV);
    installation.endStandIns();

    const auto files = testsupport::filesIn(dumpFolder);
    ASSERT_EQ(files.size(), 1u);
    const auto named = testsupport::utcSecondsFromDumpName(files[0], testsupport::loginName());
    ASSERT_TRUE(named) << files[0];
    EXPECT_GE(*named, crashed);
    EXPECT_LE(*named, utcNow());
    const std::string dump = dumpFolder + "/" + files[0];

    const auto records = testsupport::readDumpRecords(dump);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->streamCount, 7u);
    ASSERT_TRUE(records->exceptionThread);
    EXPECT_EQ(*records->exceptionThread, pid);  // the kernel hands a process's signal to its main thread
    EXPECT_EQ(records->exceptionCode, std::uint32_t(SIGSEGV));
    EXPECT_GE(records->threads.size(), 10u);  // Chromium's threads are there too
    for (bool hasStack : records->threadHasStack)
        EXPECT_TRUE(hasStack);
    const std::string program = installation.file(std::string(tolvan::kClientProgram));
    ASSERT_FALSE(records->modules.empty());
    EXPECT_EQ(records->modules[0].name, program);
    EXPECT_EQ(records->modules[0].buildId, testsupport::buildIdOfFile(program));
    bool engineLibrary = false;
    for (const auto& module : records->modules) {
        if (module.name.find("libQt6WebEngineCore.so") != std::string::npos) {
            engineLibrary = true;
            EXPECT_EQ(module.buildId, testsupport::buildIdOfFile(module.name));
        }
    }
    EXPECT_TRUE(engineLibrary);

    if (!testsupport::lldbAvailable())
        GTEST_SKIP() << "lldb is missing (scripts/setup-deps.sh installs it)";
    const auto lldb = testsupport::lldbView(dump, program);
    ASSERT_TRUE(lldb.ran);
    std::set<pid_t> listed;
    for (const auto& thread : lldb.threads) {
        listed.insert(thread.tid);
        if (thread.selected) {
            EXPECT_EQ(thread.tid, pid);
            EXPECT_NE(thread.summary.find("stop reason = signal SIGSEGV"), std::string::npos) << lldb.output;
        }
    }
    EXPECT_EQ(listed, std::set<pid_t>(records->threads.begin(), records->threads.end())) << lldb.output;
    EXPECT_NE(lldb.backtrace.find("QCoreApplication::exec"), std::string::npos) << lldb.output;
    EXPECT_NE(lldb.backtrace.find("TolvanClient`main at main.cpp:"), std::string::npos) << lldb.output;
}
