#pragma once
// The ELF files loaded into the process (the program, its shared libraries
// and the kernel's vDSO), found in the memory mappings, each with its
// address range and GNU build id. The build id is what lets a debugger match
// a dump's module with the right file and its symbols.
//
// Everything is read from the process's own memory with reads that cannot
// fault, into fixed storage: async-signal-safe.

#include "platform/crashdump/MemoryMaps.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::crashdump {

struct ElfImage {
    static constexpr std::size_t kMaxBuildId = 64;

    std::uint64_t size = 0;  // from the lowest to the highest loaded address, whole pages
    std::uint8_t buildId[kMaxBuildId] = {};
    std::uint8_t buildIdSize = 0;
    bool hasCode = false;  // an executable segment
};

// Reads the ELF header, the program headers and the build id note of an
// image loaded at `base`. False when there is no readable 64-bit ELF image.
bool describeElfImage(std::uint64_t base, ElfImage& image);

// The build id inside a block of ELF notes (as a PT_NOTE segment holds
// them); 0 when there is none. `alignment` is the segment's (4 or 8).
std::size_t findBuildId(const std::uint8_t* notes, std::size_t size, std::size_t alignment,
                        std::uint8_t* buildId, std::size_t capacity);

struct LoadedModule {
    std::uint64_t base = 0;
    std::size_t mappingIndex = 0;  // the mapping at base, whose name the module has
    ElfImage image;
};

class LoadedModules {
public:
    static constexpr std::size_t kMaxModules = 4096;

    // Every ELF image that a file mapping at offset 0 or the vDSO holds and
    // that has code. The running program comes first.
    void collect(const MemoryMaps& maps);

    std::size_t count() const { return m_count; }
    const LoadedModule& at(std::size_t index) const { return m_modules[index]; }

    // The name a debugger looks the module up by: the file's path (without
    // the kernel's " (deleted)" mark), or "linux-vdso.so.1".
    static std::string_view moduleName(std::string_view mappingName);

private:
    LoadedModule m_modules[kMaxModules];
    std::size_t m_count = 0;
};

} // namespace platform::crashdump
