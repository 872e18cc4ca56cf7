#pragma once
// Writes the minidump of the crashing process into an open file: system
// information, the process id, the loaded modules, every thread with its
// registers and stack, the exception (the signal), the stacks as memory and
// the text of /proc/self/maps.
//
// The header is rewritten after each completed stream, so a dump whose
// writing was cut short (a full disk, a crash inside the writer) is still a
// valid dump of the streams before that point. The streams come in the
// order that keeps the most useful part first.
//
// All storage is inside the object, which lives in memory set aside when the
// writer was armed; writing allocates nothing and is async-signal-safe.

#include "platform/crashdump/DumpFile.h"
#include "platform/crashdump/LoadedModules.h"
#include "platform/crashdump/MemoryMaps.h"
#include "platform/crashdump/MinidumpFormat.h"
#include "platform/crashdump/SystemDescription.h"
#include "platform/crashdump/ThreadCapture.h"

#include <cstdint>
#include <sys/types.h>

namespace platform::crashdump {

struct CrashDescription {
    int signalNumber = 0;
    int signalCode = 0;             // si_code
    std::uint64_t faultAddress = 0;  // si_addr, for faults the kernel reported
    std::uint32_t time = 0;         // seconds since 1970, UTC
};

class MinidumpWriter {
public:
    // The largest part of a thread's stack written, nearest the stack
    // pointer first.
    static constexpr std::size_t kMaxStackBytes = 1 << 20;
    // x86-64 code may use 128 bytes below the stack pointer.
    static constexpr std::uint64_t kRedZone = 128;
    // How far below its stack an overflowing thread's stack pointer may be.
    static constexpr std::uint64_t kOverflowReach = 1 << 16;

    // Called after each completed stream with the number written so far
    // (tests use it to crash the writer in the middle).
    using StreamHook = void (*)(int streamsWritten);
    void setStreamHook(StreamHook hook) { m_streamHook = hook; }

    // `threads` holds the crashing thread first. False when the file could
    // not be written completely.
    bool write(int fd, const CrashDescription& crash, const ThreadCapture& threads);

private:
    static constexpr int kStreamCount = 7;

    void finishStream(std::uint32_t type, format::Rva start);
    void writeSystemInfo();
    void writeMiscInfo();
    void writeModuleList();
    void writeThreadList(const ThreadCapture& threads);
    void writeException(const CrashDescription& crash, const ThreadCapture& threads);
    void writeMemoryList(const ThreadCapture& threads);
    void writeMapsText();
    format::MemoryDescriptor stackOf(const CapturedThread& thread) const;

    DumpFile m_file;
    MemoryMaps m_maps;
    LoadedModules m_modules;
    SystemDescription m_system;
    format::Header m_header;
    format::Directory m_directory[kStreamCount];
    format::LocationDescriptor m_contexts[ThreadCapture::kMaxThreads];
    format::MemoryDescriptor m_stacks[ThreadCapture::kMaxThreads];
    format::Rva m_moduleNames[LoadedModules::kMaxModules];
    format::LocationDescriptor m_codeViews[LoadedModules::kMaxModules];
    char m_mapsChunk[1 << 16];
    StreamHook m_streamHook = nullptr;
};

} // namespace platform::crashdump
