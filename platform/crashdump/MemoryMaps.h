#pragma once
// The process's memory mappings as /proc/self/maps lists them, read into a
// fixed table without allocating (async-signal-safe). The writer finds the
// stacks of the threads and the loaded ELF files in it.
//
// Objects of this class are large (the table and the names live inside); the
// writer keeps one in the memory it set aside when it was armed.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::crashdump {

struct Mapping {
    enum Permission : std::uint8_t { kRead = 1, kWrite = 2, kExecute = 4, kPrivate = 8 };

    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;  // in the file
    std::uint64_t inode = 0;
    std::uint64_t device = 0;  // major << 32 | minor
    std::uint32_t nameOffset = 0;
    std::uint16_t nameLength = 0;
    std::uint8_t permissions = 0;

    bool readable() const { return permissions & kRead; }
    bool executable() const { return permissions & kExecute; }
    bool sameFileAs(const Mapping& other) const { return inode == other.inode && device == other.device; }
};

// Parses one line of the maps file (without its line end). `name` is the
// path or pseudo name ("[stack]", "[vdso]") or empty; it keeps a " (deleted)"
// suffix. False when the line is not of the expected form.
bool parseMapsLine(std::string_view line, Mapping& mapping, std::string_view& name);

class MemoryMaps {
public:
    static constexpr std::size_t kMaxMappings = 16384;
    static constexpr std::size_t kNamesCapacity = 1 << 18;

    // Reads /proc/self/maps afresh. False when it could not be read at all;
    // a table that filled up keeps the mappings that fitted.
    bool load();

    std::size_t count() const { return m_count; }
    const Mapping& at(std::size_t index) const { return m_table[index]; }
    std::string_view name(const Mapping& mapping) const
    {
        return {m_names + mapping.nameOffset, mapping.nameLength};
    }
    // The mapping that contains the address, or nullptr.
    const Mapping* find(std::uint64_t address) const;
    // The first mapping that starts above the address, or nullptr.
    const Mapping* findAbove(std::uint64_t address) const;

private:
    void add(const Mapping& mapping, std::string_view name);
    std::size_t firstEndingAbove(std::uint64_t address) const;

    Mapping m_table[kMaxMappings];
    char m_names[kNamesCapacity];
    char m_readBuffer[1 << 16];
    std::size_t m_count = 0;
    std::size_t m_namesUsed = 0;
};

} // namespace platform::crashdump
