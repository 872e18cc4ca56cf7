/*
 * Lists and watches the processes of the current logon session through /proc. processSnapshot
 * walks every numeric /proc entry and keeps a process only when it belongs to our effective user,
 * has a readable executable name, and has an environment naming the same canonical runtime folder
 * as ours. Its result always starts with a pid-0 entry named kSystemProcessName, and
 * findProcessByName searches the entries after it. isProcessRunning reads a process's state from
 * its stat file and reaps our own zombie children on the way. waitForProcessEnd polls
 * isProcessRunning, so it also works for a process just sent SIGKILL by terminateProcess.
 */
#include "platform/Processes.h"

#include "platform/RuntimeFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

std::string procPath(pid_t pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

// The file name of the process's executable; empty for kernel threads, ended
// processes and processes we may not look into.
std::string executableName(pid_t pid)
{
    // readlink does not add a terminating NUL, and a result that fills the whole buffer may have
    // been cut short, so that case is refused as well.
    char target[4096];
    ssize_t length = ::readlink(procPath(pid, "exe").c_str(), target, sizeof target);
    if (length <= 0 || std::size_t(length) >= sizeof target)
        return {};
    std::string path(target, std::size_t(length));
    // A program whose file was deleted or replaced still runs.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.erase(path.size() - deleted.size());
    // With no '/' the search gives npos, and npos + 1 wraps to 0, so the whole text is returned;
    // "/usr/bin/foo (deleted)" gives "foo".
    return path.substr(path.rfind('/') + 1);
}

struct ProcessStatus {
    char state = 0;  // 'R', 'S', ..., 'Z' for an ended, unreaped process
    pid_t parent = 0;
};

// State and parent from /proc/<pid>/stat: "pid (command) state ppid ...".
// The command may contain blanks and parentheses, so read after the last ')'.
std::optional<ProcessStatus> readStatus(pid_t pid)
{
    std::ifstream file(procPath(pid, "stat"));
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    // For "12 (a) b) S 1 ...", the last ')' is the one after "b". The state 'S' sits two
    // characters later, and strtol skips the blank before the parent pid 1.
    auto close = line.rfind(')');
    // The line must hold at least the state character after ") ".
    if (close == std::string::npos || close + 2 >= line.size())
        return std::nullopt;
    ProcessStatus status;
    status.state = line[close + 2];
    status.parent = pid_t(std::strtol(line.c_str() + close + 3, nullptr, 10));
    return status;
}

bool hasEnded(const ProcessStatus& status) { return status.state == 'Z' || status.state == 'X'; }

void reapIfOurChild(pid_t pid, const ProcessStatus& status)
{
    // Only our own child can be reaped. Once it is reaped, its /proc entry goes away and later
    // reads of its status fail.
    if (status.parent == ::getpid())
        ::waitpid(pid, nullptr, WNOHANG);
}

bool isOurUsers(pid_t pid)
{
    struct stat info {};
    // The /proc/<pid> folder is owned by the process's user, and that owner is compared with our
    // effective uid.
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

// The runtime folder the process's environment names, in canonical form;
// empty when its environment cannot be read.
std::string runtimeFolderOf(pid_t pid)
{
    std::ifstream file(procPath(pid, "environ"), std::ios::binary);
    if (!file)
        return {};
    // environ holds "NAME=value" entries, each ended by a NUL.
    std::string environment((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> variables;
    for (std::size_t start = 0; start < environment.size();) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        std::string entry = environment.substr(start, end - start);
        if (auto equals = entry.find('='); equals != std::string::npos)
            variables.emplace(entry.substr(0, equals), entry.substr(equals + 1));
        start = end + 1;
    }
    std::string folder = runtimeFolderPath(
        [&variables](const char* name) -> const char* {
            auto found = variables.find(name);
            return found == variables.end() ? nullptr : found->second.c_str();
        },
        ::getuid());
    // A relative path is relative to that process's current directory.
    if (!folder.empty() && folder.front() != '/')
        folder = procPath(pid, "cwd") + "/" + folder;
    return canonicalFolderPath(folder);
}

std::vector<pid_t> allProcessIds()
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Only all-digit names are process ids. Names such as "self" give 0 or leave text after
        // the digits.
        if (pid > 0 && *end == '\0')
            pids.push_back(pid_t(pid));
    }
    ::closedir(proc);
    // readdir returns entries in no set order, so sorting makes the snapshot ascend by pid.
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

std::vector<ProcessEntry> processSnapshot()
{
    std::vector<ProcessEntry> snapshot{{0, std::string(kSystemProcessName)}};
    const std::string ourLogon =
        canonicalFolderPath(runtimeFolderPath([](const char* name) { return std::getenv(name); }, ::getuid()));
    for (pid_t pid : allProcessIds()) {
        if (!isOurUsers(pid))
            continue;
        std::string name = executableName(pid);
        // Processes with no readable executable name are skipped before their environment is read.
        if (!name.empty() && runtimeFolderOf(pid) == ourLogon)
            snapshot.push_back({pid, std::move(name)});
    }
    return snapshot;
}

pid_t findProcessByName(std::string_view text)
{
    std::vector<ProcessEntry> snapshot = processSnapshot();
    // Skip the first entry, as the search always has.
    for (std::size_t i = 1; i < snapshot.size(); ++i) {
        if (snapshot[i].exeName.find(text) != std::string::npos)
            return snapshot[i].pid;
    }
    // 0 is the pid of the snapshot's first entry, which the search never returns.
    return 0;
}

bool isProcessRunning(pid_t pid)
{
    if (pid <= 0)
        return false;
    auto status = readStatus(pid);
    if (!status)
        return false;
    if (hasEnded(*status)) {
        reapIfOurChild(pid, *status);
        return false;
    }
    return true;
}

bool terminateProcess(pid_t pid)
{
    // true means only that the signal was sent. The process may still be listed until it ends, so
    // follow this call with waitForProcessEnd.
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

bool waitForProcessEnd(pid_t pid, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto interval = std::chrono::milliseconds(1);
    while (isProcessRunning(pid)) {
        // A negative timeout waits with no limit.
        if (timeoutMs >= 0 && Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
        // The pauses run 1, 2, 4, 8, 16 ms, then 20 ms each.
        interval = std::min(interval * 2, std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace platform
