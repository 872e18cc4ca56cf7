#pragma once
// A thread's registers as a minidump records them, taken from the context
// the kernel hands a signal handler. Only x86-64 is supported; on other
// processors cpuContextSupported() is false and the writer is never armed.

#include "platform/crashdump/MinidumpFormat.h"

#include <cstdint>

namespace platform::crashdump {

using CpuContext = format::ContextAmd64;

constexpr bool cpuContextSupported()
{
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

// Fills `context` from a signal handler's third argument (a ucontext_t).
// Async-signal-safe.
void contextFromSignal(const void* signalContext, CpuContext& context);

// A context that knows only the stack pointer and the instruction pointer
// (what the kernel reports for a thread blocked in a system call).
void contextFromStackAndInstruction(std::uint64_t stackPointer, std::uint64_t instructionPointer,
                                    CpuContext& context);

inline std::uint64_t stackPointerOf(const CpuContext& context) { return context.rsp; }
inline std::uint64_t instructionPointerOf(const CpuContext& context) { return context.rip; }

} // namespace platform::crashdump
