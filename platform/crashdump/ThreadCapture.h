#pragma once
// Stops every other thread of the crashing process and records its
// registers, without ptrace.
//
// A debugger-style attach (ptrace) is what desktop kernels restrict: with
// Yama's ptrace_scope 1 a process may trace only its descendants, and
// containers often forbid it entirely. Instead, each thread is sent a signal
// (tgkill) whose handler copies the registers the kernel saved for it into a
// slot set aside for that thread and then parks the thread until the
// process ends, so its stack stays as it was while the dump is written. This
// needs no permission beyond being the process itself and works at every
// ptrace_scope.
//
// The wait is bounded: a thread that does not answer within kWaitMs (it
// blocks the signal, or sleeps uninterruptibly in the kernel) is recorded
// with what the kernel reports for it in /proc/self/task/<tid>/syscall (stack
// and instruction pointer while it is in a system call), or without
// registers.
//
// A thread that crashed itself while another one writes the dump waits in
// the fault handler; it registers its fault context first, and that context
// is recorded for it instead of the place where it waits.
//
// Everything runs inside signal handlers and is async-signal-safe.

#include "platform/crashdump/CpuContext.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <sys/types.h>

namespace platform::crashdump {

struct CapturedThread {
    enum State : int {
        kEmpty,
        kRequested,     // signalled, not yet answered
        kCapturing,     // its handler is copying the registers
        kCaptured,      // exact registers
        kFromKernel,    // only stack and instruction pointer
        kNoRegisters,   // did not answer, nothing known
    };

    std::atomic<pid_t> tid {0};
    std::atomic<int> state {kEmpty};
    CpuContext context;

    bool hasRegisters() const
    {
        const int now = state.load(std::memory_order_acquire);
        return now == kCaptured || now == kFromKernel;
    }
};

class ThreadCapture {
public:
    static constexpr std::size_t kMaxThreads = 512;
    static constexpr std::size_t kMaxWaitingCrashes = 64;
    static constexpr int kWaitMs = 1000;

    // Chooses the signal; called when the writer is armed.
    void prepare();

    // Records the calling thread with `ownContext` as the first thread, then
    // every other thread of the process, stopping each. The number of
    // threads recorded.
    std::size_t captureAll(const CpuContext& ownContext);

    std::size_t count() const { return m_count; }
    const CapturedThread& at(std::size_t index) const { return m_threads[index]; }

    // Called by a thread that crashed while the dump of another crash is
    // being written, before it waits.
    void registerWaitingCrash(const void* signalContext);

private:
    static void onCaptureSignal(int signalNumber, siginfo_t* info, void* signalContext);
    void listThreads(pid_t self);
    void waitForAnswers();
    CapturedThread* slotOf(pid_t tid);
    const void* waitingCrashContext(pid_t tid) const;

    struct WaitingCrash {
        std::atomic<pid_t> tid {0};
        const void* context = nullptr;
    };

    int m_signal = 0;
    CapturedThread m_threads[kMaxThreads];
    std::size_t m_count = 0;
    WaitingCrash m_waitingCrashes[kMaxWaitingCrashes];
    std::atomic<std::size_t> m_waitingCount {0};
    char m_directoryBuffer[4096];
};

} // namespace platform::crashdump
