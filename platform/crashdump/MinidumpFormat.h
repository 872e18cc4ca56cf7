#pragma once
// The minidump file format: the records a crash dump is made of, laid out
// byte for byte as debuggers (lldb, WinDbg, Visual Studio) read them.
//
// A file is a header, a directory of streams and the streams' data. Every
// reference inside the file is a 32-bit offset from the start of the file
// (an "RVA") with, where the data has no fixed size, its length. Numbers are
// little-endian; records are packed to 4 bytes, so 64-bit fields may sit at
// offsets that are only 4-aligned (the module record relies on this).
//
// Only what the writer produces is here: the header and directory, system
// information, the miscellaneous record (process id), the thread, module and
// memory lists, the exception stream, the x86-64 thread context, and the
// CodeView record that carries an ELF build id. Linux dumps add a stream with
// the text of /proc/self/maps, under the number debuggers know it by.

#include <cstdint>

namespace platform::crashdump::format {

using Rva = std::uint32_t;

inline constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP"
inline constexpr std::uint32_t kVersion = 0xa793;        // low word; the high word is the writer's own (0)

enum StreamType : std::uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kMiscInfoStream = 15,
    kLinuxMapsStream = 0x47670009,  // the text of /proc/<pid>/maps
};

// SystemInfo.processorArchitecture
inline constexpr std::uint16_t kProcessorArchitectureAmd64 = 9;
// SystemInfo.platformId for Linux
inline constexpr std::uint32_t kPlatformLinux = 0x8201;

// MiscInfo.flags1: processId is valid.
inline constexpr std::uint32_t kMiscProcessId = 0x1;

// ModuleRecord.cvRecord points at this signature followed by the build id.
inline constexpr std::uint32_t kCodeViewElfBuildId = 0x4270454c;  // bytes "LEpB"

// ContextAmd64.contextFlags
inline constexpr std::uint32_t kContextAmd64 = 0x00100000;
inline constexpr std::uint32_t kContextControl = kContextAmd64 | 0x1;        // rip, rsp, cs, ss, eflags
inline constexpr std::uint32_t kContextInteger = kContextAmd64 | 0x2;        // rax .. r15 but rsp
inline constexpr std::uint32_t kContextSegments = kContextAmd64 | 0x4;       // ds, es, fs, gs
inline constexpr std::uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;  // x87, SSE, mxcsr

#pragma pack(push, 4)

struct LocationDescriptor {
    std::uint32_t dataSize = 0;
    Rva rva = 0;
};
static_assert(sizeof(LocationDescriptor) == 8);

struct MemoryDescriptor {
    std::uint64_t startOfMemoryRange = 0;
    LocationDescriptor memory;
};
static_assert(sizeof(MemoryDescriptor) == 16);

struct Header {
    std::uint32_t signature = kSignature;
    std::uint32_t version = kVersion;
    std::uint32_t numberOfStreams = 0;
    Rva streamDirectoryRva = 0;
    std::uint32_t checkSum = 0;
    std::uint32_t timeDateStamp = 0;  // seconds since 1970, UTC
    std::uint64_t flags = 0;          // 0: a "normal" dump (stacks and module list)
};
static_assert(sizeof(Header) == 32);

struct Directory {
    std::uint32_t streamType = 0;
    LocationDescriptor location;
};
static_assert(sizeof(Directory) == 12);

// A string is its length in bytes (without the terminator), then UTF-16LE
// characters and a 16-bit zero.
struct StringHead {
    std::uint32_t length = 0;
};

struct SystemInfo {
    std::uint16_t processorArchitecture = 0;
    std::uint16_t processorLevel = 0;     // x86: family
    std::uint16_t processorRevision = 0;  // x86: model << 8 | stepping
    std::uint8_t numberOfProcessors = 0;
    std::uint8_t productType = 0;
    std::uint32_t majorVersion = 0;  // kernel release, e.g. 6.1.0
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;
    Rva csdVersionRva = 0;  // a string: the kernel's full name
    std::uint16_t suiteMask = 0;
    std::uint16_t reserved2 = 0;
    struct {
        std::uint32_t vendorId[3] = {};  // cpuid 0: ebx, edx, ecx
        std::uint32_t versionInformation = 0;
        std::uint32_t featureInformation = 0;
        std::uint32_t amdExtendedCpuFeatures = 0;
    } cpu;
};
static_assert(sizeof(SystemInfo) == 56);

struct MiscInfo {
    std::uint32_t sizeOfInfo = sizeof(MiscInfo);
    std::uint32_t flags1 = 0;
    std::uint32_t processId = 0;
    std::uint32_t processCreateTime = 0;
    std::uint32_t processUserTime = 0;
    std::uint32_t processKernelTime = 0;
};
static_assert(sizeof(MiscInfo) == 24);

// The thread list, module list and memory list are a 32-bit count followed
// directly by their records.
struct ListHead {
    std::uint32_t count = 0;
};

struct ThreadRecord {
    std::uint32_t threadId = 0;
    std::uint32_t suspendCount = 0;
    std::uint32_t priorityClass = 0;
    std::uint32_t priority = 0;
    std::uint64_t teb = 0;
    MemoryDescriptor stack;
    LocationDescriptor threadContext;
};
static_assert(sizeof(ThreadRecord) == 48);

struct FixedFileInfo {
    std::uint32_t fields[13] = {};
};

struct ModuleRecord {
    std::uint64_t baseOfImage = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t checkSum = 0;
    std::uint32_t timeDateStamp = 0;
    Rva moduleNameRva = 0;
    FixedFileInfo versionInfo;
    LocationDescriptor cvRecord;
    LocationDescriptor miscRecord;
    std::uint64_t reserved0 = 0;
    std::uint64_t reserved1 = 0;
};
static_assert(sizeof(ModuleRecord) == 108);

struct ExceptionRecord {
    std::uint32_t exceptionCode = 0;   // Linux: the signal number
    std::uint32_t exceptionFlags = 0;  // Linux: the signal's si_code
    std::uint64_t exceptionRecord = 0;
    std::uint64_t exceptionAddress = 0;  // the faulting address, when the kernel reported one
    std::uint32_t numberParameters = 0;
    std::uint32_t unusedAlignment = 0;
    std::uint64_t exceptionInformation[15] = {};
};
static_assert(sizeof(ExceptionRecord) == 152);

struct ExceptionStream {
    std::uint32_t threadId = 0;
    std::uint32_t alignment = 0;
    ExceptionRecord exceptionRecord;
    LocationDescriptor threadContext;
};
static_assert(sizeof(ExceptionStream) == 168);

struct Uint128 {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

// The x86-64 thread context. fltSave is the 512-byte FXSAVE image (x87 and
// SSE registers, mxcsr) exactly as the processor stores it.
struct ContextAmd64 {
    std::uint64_t home[6] = {};
    std::uint32_t contextFlags = 0;
    std::uint32_t mxCsr = 0;
    std::uint16_t segCs = 0, segDs = 0, segEs = 0, segFs = 0, segGs = 0, segSs = 0;
    std::uint32_t eFlags = 0;
    std::uint64_t dr0 = 0, dr1 = 0, dr2 = 0, dr3 = 0, dr6 = 0, dr7 = 0;
    std::uint64_t rax = 0, rcx = 0, rdx = 0, rbx = 0, rsp = 0, rbp = 0, rsi = 0, rdi = 0;
    std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    std::uint64_t rip = 0;
    std::uint8_t fltSave[512] = {};
    Uint128 vectorRegister[26];
    std::uint64_t vectorControl = 0;
    std::uint64_t debugControl = 0;
    std::uint64_t lastBranchToRip = 0;
    std::uint64_t lastBranchFromRip = 0;
    std::uint64_t lastExceptionToRip = 0;
    std::uint64_t lastExceptionFromRip = 0;
};
static_assert(sizeof(ContextAmd64) == 1232);
static_assert(__builtin_offsetof(ContextAmd64, contextFlags) == 0x30);
static_assert(__builtin_offsetof(ContextAmd64, rax) == 0x78);
static_assert(__builtin_offsetof(ContextAmd64, rip) == 0xf8);
static_assert(__builtin_offsetof(ContextAmd64, fltSave) == 0x100);

#pragma pack(pop)

} // namespace platform::crashdump::format
