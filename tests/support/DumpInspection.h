#pragma once
// Looking at crash dumps in tests: the files a crash left, the dump's own
// records read straight from the file, and what lldb makes of it with the
// program beside it.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// The names of the files in `folder` (none when it does not exist), sorted.
std::vector<std::string> filesIn(const std::string& folder);

// The login name of this process's user, as dump names carry it.
std::string loginName();

// True when the test itself runs under a sanitizer (ASan, UBSan, TSan):
// those catch fault signals themselves, so crash dumps cannot be tested.
bool underSanitizer();

// A dump name "<user>_<YYYYMMDD>_<HHMMSS>.dmp" read back: the UTC time it
// stands for (the printed hour is UTC + 8), or nothing when the name is not
// of that form for this user.
std::optional<std::int64_t> utcSecondsFromDumpName(const std::string& name, const std::string& user);

struct DumpModule {
    std::string name;
    std::uint64_t base = 0;
    std::uint32_t size = 0;
    std::string buildId;  // hex
};

// The records of a minidump file, as far as the tests need them.
struct DumpRecords {
    std::uint32_t streamCount = 0;
    std::vector<std::uint32_t> streamTypes;
    std::uint16_t processorArchitecture = 0;
    std::uint32_t platformId = 0;
    std::uint32_t processId = 0;
    std::vector<pid_t> threads;
    std::vector<bool> threadHasStack;
    std::optional<pid_t> exceptionThread;
    std::uint32_t exceptionCode = 0;
    std::uint64_t exceptionAddress = 0;
    std::vector<DumpModule> modules;
    std::uint32_t memoryRanges = 0;
    std::string maps;
};

// Nothing when the file is not a minidump or a record lies outside it.
std::optional<DumpRecords> readDumpRecords(const std::string& path);

// The GNU build id of an ELF file, hex; empty when it has none.
std::string buildIdOfFile(const std::string& path);

struct LldbThread {
    pid_t tid = 0;
    bool selected = false;
    std::string summary;  // the rest of lldb's line: frame 0 and the stop reason
};

struct LldbView {
    bool ran = false;
    std::string output;
    std::vector<LldbThread> threads;
    std::string backtrace;  // of the selected (crashing) thread
};

bool lldbAvailable();

// Runs `lldb --batch -c <dump> <program>` with "thread list" and "bt".
LldbView lldbView(const std::string& dump, const std::string& program);

} // namespace testsupport
