/*
 * Collects the registers of every thread in the process for the dump. captureAll puts the caller's
 * own context in slot 0. It lists the other threads from /proc/self/task, installs onCaptureSignal
 * and sends each thread the capture signal. Each handler copies its context into its slot and then
 * never returns. Each slot moves from kRequested to kCapturing to kCaptured in the handler.
 * Otherwise waitForAnswers moves it to kNoRegisters, and where the kernel can report the thread's
 * pointers, on to kFromKernel. prepare must run first so the handler can find the object through
 * g_capture.
 */
#include "platform/crashdump/ThreadCapture.h"

#include "platform/crashdump/SignalSafe.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::crashdump {
namespace {

ThreadCapture* g_capture = nullptr;

// Parks the calling thread until the process ends.
[[noreturn]] void parkForever()
{
    while (true)
        sleepMilliseconds(1000);
}

// The last two numbers of /proc/self/task/<tid>/syscall are the thread's
// stack and instruction pointer ("running" when it is not blocked).
bool kernelReportedPointers(pid_t tid, std::uint64_t& stackPointer, std::uint64_t& instructionPointer)
{
    char pathBuffer[64];
    FixedText path(pathBuffer, sizeof pathBuffer);
    path.append("/proc/self/task/").appendDecimal(tid).append("/syscall");
    char content[256];
    const std::size_t size = readSmallFile(path.c_str(), content, sizeof content);
    std::string_view text(content, size);
    // Trailing newline and blanks are stripped so the last token is a number, not empty.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::uint64_t numbers[2];
    // Takes tokens from the end: the last fills numbers[1], the instruction pointer, and the one
    // before it fills numbers[0]. A line such as "running" has no blank, so it gives false.
    for (int i = 1; i >= 0; --i) {
        const std::size_t blank = text.rfind(' ');
        if (blank == std::string_view::npos)
            return false;
        std::string_view token = text.substr(blank + 1);
        text = text.substr(0, blank);
        if (!token.starts_with("0x"))
            return false;
        std::size_t at = 2;
        // The whole token must be hex after the prefix. Any trailing character rejects it.
        if (!parseHex(token, at, numbers[i]) || at != token.size())
            return false;
    }
    stackPointer = numbers[0];
    instructionPointer = numbers[1];
    return stackPointer != 0;
}

} // namespace

void ThreadCapture::prepare()
{
    g_capture = this;
    // A real-time signal nobody else in the process waits for; its handler
    // is installed only when a dump is written.
    m_signal = SIGRTMIN + 5;
}

void ThreadCapture::onCaptureSignal(int, siginfo_t* info, void* signalContext)
{
    ThreadCapture* capture = g_capture;
    // Only the writer's own request counts.
    if (!capture || info->si_code != SI_TKILL || info->si_pid != currentProcessId())
        return;
    const pid_t self = currentThreadId();
    // Threads that are not in the list, or whose slot was already given up, copy nothing but are
    // still parked below.
    if (CapturedThread* slot = capture->slotOf(self)) {
        int expected = CapturedThread::kRequested;
        // The compare-exchange decides between this handler and waitForAnswers. Only one of them
        // claims a kRequested slot, so a late handler cannot overwrite a slot already marked
        // kNoRegisters.
        if (slot->state.compare_exchange_strong(expected, CapturedThread::kCapturing)) {
            // A thread that is itself handling a fault records the context of that fault rather
            // than the context of the capture signal.
            const void* crash = capture->waitingCrashContext(self);
            contextFromSignal(crash ? crash : signalContext, slot->context);
            slot->state.store(CapturedThread::kCaptured, std::memory_order_release);
        }
    }
    // The thread never returns, so its stack stays as captured while the dump is written.
    parkForever();
}

void ThreadCapture::registerWaitingCrash(const void* signalContext)
{
    // fetch_add gives each caller its own index. Calls past kMaxWaitingCrashes are dropped, but
    // the count still grows, so readers clamp it.
    const std::size_t index = m_waitingCount.fetch_add(1);
    if (index >= kMaxWaitingCrashes)
        return;
    m_waitingCrashes[index].context = signalContext;
    // The tid is published last, with release, so a reader that finds the tid also sees the
    // context.
    m_waitingCrashes[index].tid.store(currentThreadId(), std::memory_order_release);
}

const void* ThreadCapture::waitingCrashContext(pid_t tid) const
{
    const std::size_t count = m_waitingCount.load();
    for (std::size_t i = 0; i < count && i < kMaxWaitingCrashes; ++i) {
        if (m_waitingCrashes[i].tid.load(std::memory_order_acquire) == tid)
            return m_waitingCrashes[i].context;
    }
    return nullptr;
}

CapturedThread* ThreadCapture::slotOf(pid_t tid)
{
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_threads[i].tid.load(std::memory_order_acquire) == tid)
            return &m_threads[i];
    }
    return nullptr;
}

std::size_t ThreadCapture::captureAll(const CpuContext& ownContext)
{
    const pid_t self = currentThreadId();
    // Slot 0 is filled before the list is built, so the crashing thread is always first and is
    // never signalled.
    m_count = 0;
    m_threads[0].context = ownContext;
    m_threads[0].state.store(CapturedThread::kCaptured);
    m_threads[0].tid.store(self);
    m_count = 1;
    listThreads(self);

    struct sigaction action {};
    action.sa_sigaction = &ThreadCapture::onCaptureSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    // All signals are blocked while the handler runs. SA_ONSTACK lets a thread with an alternate
    // signal stack take the signal even if its own stack is exhausted.
    sigfillset(&action.sa_mask);
    ::sigaction(m_signal, &action, nullptr);

    const pid_t process = currentProcessId();
    for (std::size_t i = 1; i < m_count; ++i) {
        CapturedThread& thread = m_threads[i];
        // Failure to queue the signal means the thread cannot answer, so its slot is closed
        // immediately instead of waiting until the deadline.
        if (!signalThread(process, thread.tid.load(), m_signal))
            thread.state.store(CapturedThread::kNoRegisters);  // it has ended meanwhile
    }
    waitForAnswers();
    return m_count;
}

void ThreadCapture::listThreads(pid_t self)
{
    const int directory = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return;
    while (m_count < kMaxThreads) {
        // Reads directory entries with a raw system call into the object's own buffer. Each batch
        // is walked by record length.
        const long got = ::syscall(SYS_getdents64, directory, m_directoryBuffer, sizeof m_directoryBuffer);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(m_directoryBuffer + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            std::size_t end = 0;
            std::uint64_t tid = 0;
            // "." and ".." fail the number parse, and the calling thread is skipped because slot 0
            // already holds it.
            if (!parseDecimal(name, end, tid) || end != name.size() || pid_t(tid) == self || m_count >= kMaxThreads)
                continue;
            CapturedThread& thread = m_threads[m_count++];
            thread.state.store(CapturedThread::kRequested);
            // The state is stored before the tid is published with release. A handler that finds
            // its tid through slotOf therefore sees kRequested.
            thread.tid.store(pid_t(tid), std::memory_order_release);
        }
    }
    ::close(directory);
}

void ThreadCapture::waitForAnswers()
{
    const std::int64_t deadline = monotonicMilliseconds() + kWaitMs;
    while (true) {
        bool waiting = false;
        // Polls every millisecond until no slot is still kRequested or kCapturing, or kWaitMs has
        // passed.
        for (std::size_t i = 1; i < m_count && !waiting; ++i) {
            const int state = m_threads[i].state.load(std::memory_order_acquire);
            waiting = state == CapturedThread::kRequested || state == CapturedThread::kCapturing;
        }
        if (!waiting || monotonicMilliseconds() >= deadline)
            break;
        sleepMilliseconds(1);
    }
    for (std::size_t i = 1; i < m_count; ++i) {
        CapturedThread& thread = m_threads[i];
        int expected = CapturedThread::kRequested;
        // Closing a kRequested slot makes any handler that arrives later fail its compare-exchange
        // and leave the slot alone.
        if (!thread.state.compare_exchange_strong(expected, CapturedThread::kNoRegisters)) {
            // A handler that already began copying finishes in moments.
            while (thread.state.load(std::memory_order_acquire) == CapturedThread::kCapturing)
                sleepMilliseconds(1);
            continue;
        }
        std::uint64_t stackPointer = 0, instructionPointer = 0;
        if (kernelReportedPointers(thread.tid.load(), stackPointer, instructionPointer)) {
            // Threads that never answered keep at least the stack and instruction pointer the
            // kernel reports. This lets stackOf still find their stack.
            contextFromStackAndInstruction(stackPointer, instructionPointer, thread.context);
            thread.state.store(CapturedThread::kFromKernel, std::memory_order_release);
        }
    }
}

} // namespace platform::crashdump
