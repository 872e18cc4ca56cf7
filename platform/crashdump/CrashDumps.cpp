/*
 * Installs handlers for the fault signals that write one minidump of the process and then let it
 * die by the original signal. armCrashDumps prepares everything the handler needs in advance, in
 * an Armed block placed in pre-faulted anonymous memory, so the handler only reads it. On a fault
 * the first thread to claim g_dumpingThread captures all threads, forms a path from folder, user
 * name and time, and writes the dump. Threads faulting meanwhile register their context and wait
 * up to kSecondCrashWaitMs for the writer; a fault inside the writer ends the process at once.
 */
#include "platform/crashdump/CrashDumps.h"

#include "platform/Paths.h"
#include "platform/crashdump/CpuContext.h"
#include "platform/crashdump/DumpFileName.h"
#include "platform/crashdump/MinidumpWriter.h"
#include "platform/crashdump/SignalSafe.h"
#include "platform/crashdump/ThreadCapture.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace crashdump {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The alternate stack has an inaccessible guard page below it, so a handler that overflows the
// stack faults instead of overwriting other memory.
constexpr std::size_t kAltStackSize = 128 * 1024;
constexpr std::size_t kGuardSize = 4096;
constexpr std::size_t kUserNameCapacity = 256;

// Everything the handler uses, set aside at arming time.
struct Armed {
    ThreadCapture threads;
    MinidumpWriter writer;
    pid_t process = 0;
    char dumpFolder[PATH_MAX] = {};
    char userName[kUserNameCapacity] = {};
    char path[PATH_MAX] = {};
    void (*progressHook)(int) = nullptr;
};

// Set once by armCrashDumps and never cleared; the handlers are installed only after it is set, so
// the handler can read it without a check.
Armed* g_armed = nullptr;
// The dump-in-progress flag: 0, or the id of the thread that writes.
std::atomic<pid_t> g_dumpingThread {0};
// Keeps the first crash's signal, so a crash inside the writer ends the process by that signal
// rather than by its own.
std::atomic<int> g_firstSignal {0};
std::atomic<bool> g_dumpFinished {false};

// The login name of the process's user, fit for a file name.
std::string loginName()
{
    std::string name;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // The account entry comes first; on failure or a missing name, USER and then LOGNAME are
    // tried, and the numeric uid last.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        name = found->pw_name;
    for (const char* variable : {"USER", "LOGNAME"}) {
        if (name.empty())
            if (const char* value = std::getenv(variable))
                name = value;
    }
    if (name.empty())
        name = std::to_string(::geteuid());
    // Slashes become underscores so the name cannot add folders to the dump path.
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return name.substr(0, kUserNameCapacity - 1);
}

bool copyText(char* destination, std::size_t capacity, const std::string& text)
{
    // Text that leaves no room for the terminating zero is refused, and arming then gives up
    // instead of using a cut-off path.
    if (text.size() >= capacity)
        return false;
    text.copy(destination, text.size());
    destination[text.size()] = '\0';
    return true;
}

std::uint64_t faultAddress(int signalNumber, const siginfo_t* info)
{
    // Only the kernel's own fault reports carry an address.
    const bool fault = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL
                       || signalNumber == SIGFPE;
    // A positive si_code marks a report from the kernel; a signal sent with kill or raise has a
    // code of zero or below and no fault address.
    return fault && info->si_code > 0 ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
}

// Ends the process by `signalNumber` with its default action.
[[noreturn]] void endBySignal(int signalNumber)
{
    // All fault signals go back to their default first, so a fault on the way out cannot reenter
    // the handler.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int fault : kFaultSignals)
        ::sigaction(fault, &standard, nullptr);
    ::sigaction(signalNumber, &standard, nullptr);
    // The signal, resent to this thread, stays blocked while the handler runs, so the process ends
    // right at the unblock below.
    signalThread(currentProcessId(), currentThreadId(), signalNumber);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signalNumber);
    ::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &pending, nullptr, sizeof(unsigned long));
    // Not reached: the default action of every fault signal ends the process.
    ::syscall(SYS_exit_group, 128 + signalNumber);
    __builtin_unreachable();
}

void writeDump(Armed& armed, int signalNumber, const siginfo_t* info, const void* signalContext)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    CrashDescription crash;
    crash.signalNumber = signalNumber;
    crash.signalCode = info->si_code;
    crash.faultAddress = faultAddress(signalNumber, info);
    crash.time = std::uint32_t(now.tv_sec);

    if (armed.progressHook)
        armed.progressHook(0);
    CpuContext own;
    contextFromSignal(signalContext, own);
    // The crashing thread's context comes from the signal frame; captureAll gathers the other
    // threads around it.
    armed.threads.captureAll(own);

    ::mkdir(armed.dumpFolder, 0755);
    // When formatDumpPath returns zero no dump is written, but the caller still ends the process.
    if (formatDumpPath(armed.path, sizeof armed.path, armed.dumpFolder, armed.userName,
                       utcTimeFromSeconds(now.tv_sec))
        == 0)
        return;
    // O_NOFOLLOW refuses a symbolic link at the path, O_TRUNC replaces an older file of that name,
    // and mode 0600 leaves the dump to its user.
    const int fd = ::open(armed.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    armed.writer.write(fd, crash, armed.threads);
    ::close(fd);
}

void onFaultSignal(int signalNumber, siginfo_t* info, void* signalContext)
{
    Armed* armed = g_armed;
    const pid_t self = currentThreadId();
    pid_t writing = 0;
    // The flag is taken only from 0; on failure `writing` receives the id of the thread that holds
    // it.
    if (!g_dumpingThread.compare_exchange_strong(writing, self)) {
        if (writing == self)
            endBySignal(g_firstSignal.load());  // a crash inside the writer
        armed->threads.registerWaitingCrash(signalContext);
        const std::int64_t deadline = monotonicMilliseconds() + kSecondCrashWaitMs;
        while (!g_dumpFinished.load() && monotonicMilliseconds() < deadline)
            sleepMilliseconds(5);
        endBySignal(signalNumber);
    }
    g_firstSignal.store(signalNumber);
    // A forked child inherits the handler and Armed but not the other threads, so only the armed
    // process writes; a child just ends by the signal.
    if (currentProcessId() == armed->process)
        writeDump(*armed, signalNumber, info, signalContext);
    // Releases the threads waiting on a second crash.
    g_dumpFinished.store(true);
    endBySignal(signalNumber);
}

void installAlternateStack()
{
    stack_t current {};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;  // the thread has one already
    void* memory = ::mmap(nullptr, kAltStackSize + kGuardSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED)
        return;
    ::mprotect(memory, kGuardSize, PROT_NONE);
    stack_t stack {};
    stack.ss_sp = static_cast<char*>(memory) + kGuardSize;
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, nullptr);
}

} // namespace

void setProgressHookForTests(void (*hook)(int streamsWritten))
{
    if (!g_armed)
        return;
    g_armed->progressHook = hook;
    g_armed->writer.setStreamHook(hook);
}

} // namespace crashdump

bool armCrashDumps()
{
    using namespace crashdump;
    if (!cpuContextSupported())
        return false;
    // Arming again returns true and changes nothing.
    if (g_armed)
        return true;
    // Populated now, so writing a dump needs no memory the system might
    // no longer have.
    void* memory = ::mmap(nullptr, sizeof(Armed), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                          -1, 0);
    if (memory == MAP_FAILED)
        return false;
    auto* armed = new (memory) Armed;
    armed->process = ::getpid();
    if (!copyText(armed->dumpFolder, sizeof armed->dumpFolder, joinPath(programFolder(), kDumpFolderName))
        || !copyText(armed->userName, sizeof armed->userName, loginName())) {
        // Placement new needs an explicit destructor call before the memory is unmapped.
        armed->~Armed();
        ::munmap(memory, sizeof(Armed));
        return false;
    }
    armed->threads.prepare();
    g_armed = armed;

    // Only the arming thread gets an alternate stack here; SA_ONSTACK takes effect only on threads
    // that have one.
    installAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = &onFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFaultSignals)
        ::sigaction(signalNumber, &action, nullptr);
    return true;
}

} // namespace platform
