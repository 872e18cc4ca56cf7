/*
 * Converts the register set the kernel saves for a signal handler into the minidump AMD64 context
 * on x86-64, and builds a minimal context from a stack pointer and an instruction pointer alone.
 * On other processors both functions only reset the context. contextFlags records which register
 * groups were filled, so a reader of the dump knows which fields hold data.
 */
#include "platform/crashdump/CpuContext.h"

#include <cstring>
#include <ucontext.h>

namespace platform::crashdump {

#if defined(__x86_64__)

void contextFromSignal(const void* signalContext, CpuContext& context)
{
    const auto* uc = static_cast<const ucontext_t*>(signalContext);
    const greg_t* registers = uc->uc_mcontext.gregs;
    // The reset comes first, so every field not copied below stays zero.
    context = CpuContext();
    context.contextFlags =
        format::kContextControl | format::kContextInteger | format::kContextSegments;
    context.rax = std::uint64_t(registers[REG_RAX]);
    context.rcx = std::uint64_t(registers[REG_RCX]);
    context.rdx = std::uint64_t(registers[REG_RDX]);
    context.rbx = std::uint64_t(registers[REG_RBX]);
    context.rsp = std::uint64_t(registers[REG_RSP]);
    context.rbp = std::uint64_t(registers[REG_RBP]);
    context.rsi = std::uint64_t(registers[REG_RSI]);
    context.rdi = std::uint64_t(registers[REG_RDI]);
    context.r8 = std::uint64_t(registers[REG_R8]);
    context.r9 = std::uint64_t(registers[REG_R9]);
    context.r10 = std::uint64_t(registers[REG_R10]);
    context.r11 = std::uint64_t(registers[REG_R11]);
    context.r12 = std::uint64_t(registers[REG_R12]);
    context.r13 = std::uint64_t(registers[REG_R13]);
    context.r14 = std::uint64_t(registers[REG_R14]);
    context.r15 = std::uint64_t(registers[REG_R15]);
    context.rip = std::uint64_t(registers[REG_RIP]);
    // Only the low 32 bits of the saved flags are kept, as eFlags is a 32-bit field.
    context.eFlags = std::uint32_t(registers[REG_EFL]);
    // cs, gs, fs and (on current kernels) ss, 16 bits each.
    const auto segments = std::uint64_t(registers[REG_CSGSFS]);
    // For example, a packed value of 0x002B000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2B.
    context.segCs = std::uint16_t(segments);
    context.segGs = std::uint16_t(segments >> 16);
    context.segFs = std::uint16_t(segments >> 32);
    context.segSs = std::uint16_t(segments >> 48);
    // fpregs may be null when the kernel saved no floating-point state; then fltSave stays zero
    // and the floating-point flag stays unset.
    if (uc->uc_mcontext.fpregs) {
        // Ties the copy size to the kernel's floating-point save area, so a layout mismatch fails
        // at compile time instead of overrunning either side.
        static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof context.fltSave);
        std::memcpy(context.fltSave, uc->uc_mcontext.fpregs, sizeof context.fltSave);
        context.mxCsr = uc->uc_mcontext.fpregs->mxcsr;
        context.contextFlags |= format::kContextFloatingPoint;
    }
}

void contextFromStackAndInstruction(std::uint64_t stackPointer, std::uint64_t instructionPointer,
                                    CpuContext& context)
{
    context = CpuContext();
    // Only the control group is marked, and of it only rsp and rip are filled.
    context.contextFlags = format::kContextControl;
    context.rsp = stackPointer;
    context.rip = instructionPointer;
}

#else

void contextFromSignal(const void*, CpuContext& context) { context = CpuContext(); }

void contextFromStackAndInstruction(std::uint64_t, std::uint64_t, CpuContext& context) { context = CpuContext(); }

#endif

} // namespace platform::crashdump
