// The crash dump writer: the dump's name, the pieces it reads from the
// process, and real crashes of a small program that arms it, each checked
// in the file itself and with lldb.
#include "DumpInspection.h"
#include "TestSupport.h"

#include "platform/crashdump/DumpFileName.h"
#include "platform/crashdump/LoadedModules.h"
#include "platform/crashdump/MemoryMaps.h"
#include "platform/crashdump/MinidumpFormat.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so the helper runs with this test process's environment.
extern char** environ;

namespace {

using namespace platform::crashdump;

// Formats a dump path for one UTC second into a 520-byte buffer; formatDumpPath returns 0 when the
// path does not fit, which becomes an empty string here.
std::string dumpName(std::int64_t utcSeconds, const char* user = "op", const char* folder = "/opt/tolvan/Dump")
{
    char path[520];
    if (formatDumpPath(path, sizeof path, folder, user, utcTimeFromSeconds(utcSeconds)) == 0)
        return {};
    return path;
}

constexpr std::int64_t k20150501 = 1430438400;  // 1 May 2015, 00:00:00 UTC

} // namespace

TEST(CrashDumpName, IsTheUserAndTheUtcTimeWithTheHourPrintedEightAhead)
{
    // 20:30 UTC prints as hour 28, that is 20 + 8, while the date stays the UTC date, 20150501.
    EXPECT_EQ(dumpName(k20150501 + 20 * 3600 + 30 * 60), "/opt/tolvan/Dump/op_20150501_283000.dmp");
    // Hours 16 to 23 UTC print as 24 to 31, on the same date.
    for (int hour = 16; hour <= 23; ++hour) {
        SCOPED_TRACE(hour);
        EXPECT_EQ(dumpName(k20150501 + hour * 3600 + 5 * 60 + 9),
                  "/opt/tolvan/Dump/op_20150501_" + std::to_string(hour + 8) + "0509.dmp");
    }
    // Midnight UTC prints as hour 08.
    EXPECT_EQ(dumpName(k20150501), "/opt/tolvan/Dump/op_20150501_080000.dmp");
    // The last second of a year stays in that year.
    EXPECT_EQ(dumpName(1451606399), "/opt/tolvan/Dump/op_20151231_315959.dmp");
}

// Each step is 25,981 seconds, and 4,200,000,000 seconds reach into the year 2103, so the loop
// spans several centuries.
TEST(CrashDumpName, DatesAgreeWithTheCLibrary)
{
    // Every 7 hours 13 minutes from 1970 to past 2100: leap years, the
    // century rules and every time of day come by.
    for (std::int64_t seconds = 0; seconds < 4200000000; seconds += 7 * 3600 + 13 * 60 + 1) {
        const time_t value = time_t(seconds);
        std::tm expected {};
        gmtime_r(&value, &expected);
        const UtcTime time = utcTimeFromSeconds(seconds);
        ASSERT_EQ(time.year, expected.tm_year + 1900) << seconds;
        ASSERT_EQ(time.month, expected.tm_mon + 1) << seconds;
        ASSERT_EQ(time.day, expected.tm_mday) << seconds;
        // The time of day is compared as one count of seconds, so a single message covers hour,
        // minute and second.
        ASSERT_EQ(time.hour * 3600 + time.minute * 60 + time.second,
                  expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec)
            << seconds;
    }
}

TEST(CrashDumpName, APathThatDoesNotFitIsNotWrittenCut)
{
    char path[32];
    // Filled with 'x' first, so the next check shows that a failed call writes an empty string
    // instead of leaving old bytes behind.
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(formatDumpPath(path, sizeof path, "/a/long/program/folder/Dump", "op", utcTimeFromSeconds(k20150501)),
              0u);
    EXPECT_EQ(path[0], '\0');
    const std::string exact = dumpName(k20150501, "op", "/D");
    // The exact length plus one fits, counting the terminating NUL, and returns the length; one
    // byte less fails with 0.
    EXPECT_EQ(formatDumpPath(path, exact.size() + 1, "/D", "op", utcTimeFromSeconds(k20150501)), exact.size());
    EXPECT_EQ(formatDumpPath(path, exact.size(), "/D", "op", utcTimeFromSeconds(k20150501)), 0u);
}

TEST(CrashDumpMaps, LinesOfTheMapsFile)
{
    struct Case {
        const char* line;
        bool valid;
        std::uint64_t start, end, offset, inode;
        std::uint8_t permissions;
        const char* name;
    };
    // Addresses and offset are read as hex and the inode as decimal; 's' in place of 'p' drops
    // kPrivate; the name is the rest of the line, blanks and "(deleted)" included, and may be
    // absent. Rejected are too few fields, no dash, start above end, junk after the inode, and a
    // 17-digit address that overflows 64 bits.
    const Case cases[] = {
        {"55d0c8a4e000-55d0c8a50000 r-xp 00002000 08:01 1234567    /usr/bin/foo", true, 0x55d0c8a4e000,
         0x55d0c8a50000, 0x2000, 1234567, Mapping::kRead | Mapping::kExecute | Mapping::kPrivate, "/usr/bin/foo"},
        {"7ffd1000-7ffd3000 rw-p 00000000 00:00 0                          [stack]", true, 0x7ffd1000, 0x7ffd3000,
         0, 0, Mapping::kRead | Mapping::kWrite | Mapping::kPrivate, "[stack]"},
        {"7f00-8000 r--s 00000000 fd:02 77 /tmp/a file with blanks (deleted)", true, 0x7f00, 0x8000, 0, 77,
         Mapping::kRead, "/tmp/a file with blanks (deleted)"},
        {"7f00-8000 ---p 00000000 00:00 0", true, 0x7f00, 0x8000, 0, 0, Mapping::kPrivate, ""},
        {"7f00-8000 r-xp", false, 0, 0, 0, 0, 0, ""},
        {"7f00 8000 r-xp 00000000 00:00 0", false, 0, 0, 0, 0, 0, ""},
        {"8000-7f00 r-xp 00000000 00:00 0", false, 0, 0, 0, 0, 0, ""},
        {"7f00-8000 r-xp 00000000 00:00 12x", false, 0, 0, 0, 0, 0, ""},
        {"fffffffffffffffff-0 r-xp 00000000 00:00 0", false, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        Mapping mapping;
        std::string_view name;
        // For a rejected line only the return value is checked; the outputs are not looked at.
        ASSERT_EQ(parseMapsLine(test.line, mapping, name), test.valid);
        if (!test.valid)
            continue;
        EXPECT_EQ(mapping.start, test.start);
        EXPECT_EQ(mapping.end, test.end);
        EXPECT_EQ(mapping.offset, test.offset);
        EXPECT_EQ(mapping.inode, test.inode);
        EXPECT_EQ(mapping.permissions, test.permissions);
        EXPECT_EQ(name, test.name);
    }
}

namespace {

// Builds one ELF note: an Elf64_Nhdr whose name size counts the NUL, the name, padding to the
// alignment, the descriptor, then padding again. For "GNU" with a 20-byte descriptor at alignment
// 4 that is 12 + 4 + 20 = 36 bytes; at alignment 8 the end pads to 40.
std::vector<std::uint8_t> note(std::uint32_t type, const std::string& name, const std::vector<std::uint8_t>& desc,
                               std::size_t alignment)
{
    auto pad = [&](std::vector<std::uint8_t>& bytes) {
        while (bytes.size() % alignment)
            bytes.push_back(0);
    };
    Elf64_Nhdr header {std::uint32_t(name.size() + 1), std::uint32_t(desc.size()), type};
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
    std::vector<std::uint8_t> bytes(raw, raw + sizeof header);
    for (char c : name)
        bytes.push_back(std::uint8_t(c));
    bytes.push_back(0);
    pad(bytes);
    bytes.insert(bytes.end(), desc.begin(), desc.end());
    pad(bytes);
    return bytes;
}

// Joins notes into one contiguous block, the layout findBuildId walks.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(CrashDumpModules, TheBuildIdNoteIsFoundAmongOthers)
{
    const std::vector<std::uint8_t> id {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const auto property = note(NT_GNU_PROPERTY_TYPE_0, "GNU", std::vector<std::uint8_t>(16, 0xee), 8);
    const auto abiTag = note(NT_GNU_ABI_TAG, "GNU", {0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 4);
    const auto buildId = note(NT_GNU_BUILD_ID, "GNU", id, 4);
    const auto otherVendor = note(NT_GNU_BUILD_ID, "Xen", {9, 9, 9, 9}, 4);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> notes;
        std::size_t alignment;
        std::size_t expected;
    };
    // The expected size is the descriptor length when the GNU build ID is found and 0 otherwise;
    // the "Xen" note has the right type but a different name, "cut short" drops the last four
    // descriptor bytes, and the 2000-byte descriptor is expected to give nothing.
    const Case cases[] = {
        {"alone", buildId, 4, id.size()},
        {"after an ABI tag", abiTag + buildId, 4, id.size()},
        {"after a property note, 8-aligned", property + note(NT_GNU_BUILD_ID, "GNU", id, 8), 8, id.size()},
        {"another vendor's note of the same type", otherVendor, 4, 0},
        {"none", abiTag, 4, 0},
        {"cut short", std::vector<std::uint8_t>(buildId.begin(), buildId.end() - 4), 4, 0},
        {"a size past the end", note(NT_GNU_BUILD_ID, "GNU", std::vector<std::uint8_t>(2000, 1), 4), 4, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Sized to kMaxBuildId, and that size is passed as the capacity findBuildId may fill.
        std::uint8_t found[ElfImage::kMaxBuildId] = {};
        const std::size_t size = findBuildId(test.notes.data(), test.notes.size(), test.alignment, found, sizeof found);
        ASSERT_EQ(size, test.expected);
        if (size) {
            EXPECT_EQ(std::vector<std::uint8_t>(found, found + size), id);
        }
    }
}

TEST(CrashDumpModules, TheRunningProgramComesFirstWithItsBuildId)
{
    auto maps = std::make_unique<MemoryMaps>();
    ASSERT_TRUE(maps->load());
    auto modules = std::make_unique<LoadedModules>();
    modules->collect(*maps);
    ASSERT_GT(modules->count(), 2u);
    const LoadedModule& program = modules->at(0);
    // canonical resolves the /proc/self/exe link to the real path, the form the first module's
    // name must equal.
    const std::string programPath = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(LoadedModules::moduleName(maps->name(maps->at(program.mappingIndex))), programPath);
    const QByteArray buildId(reinterpret_cast<const char*>(program.image.buildId), program.image.buildIdSize);
    EXPECT_EQ(buildId.toHex().toStdString(), testsupport::buildIdOfFile(programPath));
    // A function address in this test program; the test expects it inside the image at index 0,
    // between base and base plus the image size.
    const auto here = reinterpret_cast<std::uint64_t>(&testsupport::buildIdOfFile);
    EXPECT_GE(here, program.base);
    EXPECT_LT(here, program.base + program.image.size);
}

// ---- crashes of the helper program -------------------------------------------

namespace {

struct CrashRun {
    int status = 0;
    pid_t pid = 0;
    std::string output;
    std::int64_t startedUtc = 0;
    std::int64_t endedUtc = 0;
};

std::int64_t utcNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs the program to its end and keeps what it printed.
CrashRun runToEnd(const std::string& program, const std::vector<std::string>& arguments)
{
    CrashRun run;
    // On pipe failure the run comes back with pid 0, status 0 and no output.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's stdout goes to the pipe's write end and the helper drops the read end; stderr
    // is not captured.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<char*> argv {const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Taken just before spawning, and endedUtc just after waitpid, so the two bracket the second
    // the dump name records.
    run.startedUtc = utcNow();
    const int spawned = posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // The write end was closed in this process just before, so read returns 0 once the helper and
    // any process sharing its stdout have exited; with it open the loop would never end.
    char buffer[4096];
    for (ssize_t got; spawned == 0 && (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, std::size_t(got));
    ::close(pipe[0]);
    // If spawning failed nothing is waited for and status stays 0.
    if (spawned == 0)
        ::waitpid(run.pid, &run.status, 0);
    run.endedUtc = utcNow();
    return run;
}

// "crash <tid>... threads <tid>..." as the helper prints it.
struct Announced {
    std::set<pid_t> crashing;
    std::set<pid_t> threads;
};

// Reads only the first output line: numbers after "crash" go to crashing and numbers after
// "threads" to threads, words before either keyword are dropped, and std::stol throws on a
// non-numeric word after one. For "crash 12 threads 12 13" crashing is {12} and threads {12, 13}.
Announced announced(const std::string& output)
{
    Announced result;
    std::istringstream words(output.substr(0, output.find('\n')));
    std::string word;
    std::set<pid_t>* into = nullptr;
    while (words >> word) {
        if (word == "crash")
            into = &result.crashing;
        else if (word == "threads")
            into = &result.threads;
        else if (into)
            into->insert(pid_t(std::stol(word)));
    }
    return result;
}

struct CrashCase {
    const char* name;
    std::vector<std::string> arguments;
    // The signal the helper must die by, which is also the exception code expected in the dump.
    int signal;
    // Seen in the crashing thread's backtrace, with its source file.
    const char* function;
    // Streams the dump completes (the writer crashes after some).
    std::uint32_t streams = 7;
    // Every crashing thread, not only the first, shows `function` in frame 0.
    bool everyCrashAtFunction = false;
};

// Lets gtest print just the case name when it shows a parameter.
void PrintTo(const CrashCase& test, std::ostream* out) { *out << test.name; }

class CrashDumpProcess : public ::testing::TestWithParam<CrashCase> {
protected:
    void SetUp() override
    {
        if (testsupport::underSanitizer())
            GTEST_SKIP() << "the sanitizer handles fault signals itself";
        // The helper runs from a private copy: the test expects its dump in a Dump folder beside
        // this copy and the first module's name to be this copy's path.
        helper = folder.file("crashdump_helper");
        std::filesystem::copy_file(testsupport::testDir() + "/crashdump_helper", helper);
    }

    testsupport::TempFolder folder {"tolvan-crash"};
    std::string helper;
};

} // namespace

TEST_P(CrashDumpProcess, LeavesOneDumpThatLldbReads)
{
    const CrashCase& test = GetParam();
    const CrashRun run = runToEnd(helper, test.arguments);
    // Even after writing the dump the process must still end by the signal rather than exit
    // normally.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status << ", output: " << run.output;
    EXPECT_EQ(WTERMSIG(run.status), test.signal);
    const Announced crash = announced(run.output);
    ASSERT_FALSE(crash.crashing.empty()) << run.output;

    // Exactly one file, named after the user and the time of the crash.
    const std::string dumpFolder = folder.file("Dump");
    const auto files = testsupport::filesIn(dumpFolder);
    ASSERT_EQ(files.size(), 1u);
    const auto named = testsupport::utcSecondsFromDumpName(files[0], testsupport::loginName());
    ASSERT_TRUE(named) << files[0];
    // The time encoded in the file name must lie between the run's start and end seconds.
    EXPECT_GE(*named, run.startedUtc);
    EXPECT_LE(*named, run.endedUtc);
    const std::string dump = dumpFolder + "/" + files[0];
    // Only owner read and write, nothing for group or others.
    EXPECT_EQ(std::filesystem::status(dump).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The records: every thread with its stack, the signal, the program
    // first. A dump the writer could not finish has the streams before.
    const auto records = testsupport::readDumpRecords(dump);
    ASSERT_TRUE(records);
    // Seven streams normally; the writer-crash cases expect fewer.
    ASSERT_EQ(records->streamCount, test.streams);
    // Every stream check below is guarded by has(), so a partial dump is only checked for the
    // streams it holds.
    const auto has = [&](std::uint32_t type) {
        return std::find(records->streamTypes.begin(), records->streamTypes.end(), type)
               != records->streamTypes.end();
    };
    EXPECT_TRUE(has(format::kSystemInfoStream));
    EXPECT_EQ(records->processorArchitecture, format::kProcessorArchitectureAmd64);
    EXPECT_EQ(records->platformId, format::kPlatformLinux);
    if (has(format::kMiscInfoStream)) {
        EXPECT_EQ(records->processId, std::uint32_t(run.pid));
    }
    if (has(format::kModuleListStream)) {
        ASSERT_FALSE(records->modules.empty());
        EXPECT_EQ(records->modules[0].name, helper);
        EXPECT_EQ(records->modules[0].buildId, testsupport::buildIdOfFile(helper));
    }
    if (has(format::kThreadListStream)) {
        // The dump's thread IDs must match the helper's announced set exactly, and each thread
        // must have its stack recorded.
        EXPECT_EQ(std::set<pid_t>(records->threads.begin(), records->threads.end()), crash.threads);
        for (bool hasStack : records->threadHasStack)
            EXPECT_TRUE(hasStack);
    }
    if (has(format::kExceptionStream)) {
        ASSERT_TRUE(records->exceptionThread);
        EXPECT_TRUE(crash.crashing.count(*records->exceptionThread));
        EXPECT_EQ(records->exceptionCode, std::uint32_t(test.signal));
    }
    if (has(format::kMemoryListStream)) {
        // One memory range per thread, matching the one stack each thread has above.
        EXPECT_EQ(records->memoryRanges, records->threads.size());
    }
    if (has(format::kLinuxMapsStream)) {
        EXPECT_NE(records->maps.find(helper), std::string::npos);
    }
    // Stops before lldb when the dump has no thread list.
    if (!has(format::kThreadListStream))
        return;  // lldb has no threads to show

    if (!testsupport::lldbAvailable())
        GTEST_SKIP() << "lldb is missing (scripts/setup-deps.sh installs it)";
    const auto lldb = testsupport::lldbView(dump, helper);
    ASSERT_TRUE(lldb.ran);
    // Collects every thread lldb lists and which one it selected; the selected thread must be one
    // that crashed.
    std::set<pid_t> listed;
    pid_t selected = 0;
    std::string selectedSummary;
    for (const auto& thread : lldb.threads) {
        listed.insert(thread.tid);
        if (thread.selected) {
            selected = thread.tid;
            selectedSummary = thread.summary;
        }
    }
    EXPECT_EQ(listed, crash.threads) << lldb.output;
    EXPECT_TRUE(crash.crashing.count(selected)) << lldb.output;
    for (const auto& thread : lldb.threads) {
        // For cases where several threads fault, each crashing thread's summary must name the
        // faulting function.
        if (test.everyCrashAtFunction && crash.crashing.count(thread.tid)) {
            EXPECT_NE(thread.summary.find(test.function), std::string::npos) << lldb.output;
        }
    }
    // sigabbrev_np gives the name without "SIG", e.g. "SEGV" for SIGSEGV, so this looks for "stop
    // reason = signal SIGSEGV".
    EXPECT_NE(selectedSummary.find(std::string("stop reason = signal SIG") + sigabbrev_np(test.signal)),
              std::string::npos)
        << lldb.output;
    EXPECT_NE(lldb.backtrace.find(test.function), std::string::npos) << lldb.output;
    // The backtrace must also name the helper's source file followed by a colon and, after it, a
    // line.
    EXPECT_NE(lldb.backtrace.find("crashdump_helper.cpp:"), std::string::npos) << lldb.output;
}

// Names with a backtick follow lldb's module`symbol form. For the writer crashes the expected
// stream count equals the helper's numeric argument, 6 and 1. The lambda names each instance after
// CrashCase::name.
INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashDumpProcess,
    ::testing::Values(CrashCase {"NullWriteOnTheMainThread", {"null-main"}, SIGSEGV, "writeThroughNull"},
                      CrashCase {"FaultOnAnotherThreadWhileOthersRun", {"fault-thread"}, SIGSEGV, "writeThroughNull"},
                      // The second waits for the first one's dump, which
                      // shows it where it crashed.
                      CrashCase {"ASecondThreadFaultsWhileTheDumpIsWritten", {"two-threads"}, SIGSEGV,
                                 "writeThroughNull", 7, true},
                      CrashCase {"Abort", {"abort"}, SIGABRT, "crashdump_helper`main"},
                      CrashCase {"UncaughtException", {"throw"}, SIGABRT, "throwNothingCatches"},
                      CrashCase {"IllegalInstruction", {"illegal"}, SIGILL, "crashdump_helper`main"},
                      CrashCase {"DivisionByZero", {"divide"}, SIGFPE, "divideByZero"},
                      CrashCase {"StackOverflowOnTheMainThread", {"overflow"}, SIGSEGV, "overflowStack"},
                      // The writer crashes: the process still ends by the
                      // first crash's signal, and the file keeps the streams
                      // completed before.
                      CrashCase {"CrashInsideTheWriterLate", {"writer-crash", "6"}, SIGABRT, "crashdump_helper`main", 6},
                      CrashCase {"CrashInsideTheWriterEarly", {"writer-crash", "1"}, SIGABRT, "crashdump_helper`main", 1}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

// With "forked-child" the helper must itself exit with 0, report a child ended by SIGSEGV, and
// leave no file in the Dump folder.
TEST(CrashDumpFork, AForkedChildThatCrashesWritesNoDump)
{
    if (testsupport::underSanitizer())
        GTEST_SKIP() << "the sanitizer handles fault signals itself";
    testsupport::TempFolder folder {"tolvan-crash"};
    const std::string helper = folder.file("crashdump_helper");
    std::filesystem::copy_file(testsupport::testDir() + "/crashdump_helper", helper);
    const CrashRun run = runToEnd(helper, {"forked-child"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.output.find("child signal " + std::to_string(SIGSEGV)), std::string::npos) << run.output;
    EXPECT_TRUE(testsupport::filesIn(folder.file("Dump")).empty());
}
