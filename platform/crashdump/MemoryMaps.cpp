/*
 * Reads /proc/self/maps in 64 KiB chunks, parses each complete line into a Mapping and appends it
 * to a fixed table. The names live in one shared character pool. Lookups binary-search the table
 * by end address, which works because the kernel lists mappings in ascending address order. load
 * rebuilds the table from empty and must run before the lookups give results.
 */
#include "platform/crashdump/MemoryMaps.h"

#include "platform/crashdump/SignalSafe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::crashdump {
namespace {

bool expect(std::string_view text, std::size_t& position, char c)
{
    if (position >= text.size() || text[position] != c)
        return false;
    ++position;
    return true;
}

void skipBlanks(std::string_view text, std::size_t& position)
{
    while (position < text.size() && text[position] == ' ')
        ++position;
}

} // namespace

// "55d0c8a4e000-55d0c8a50000 r-xp 00002000 08:01 1234567    /usr/bin/foo"
bool parseMapsLine(std::string_view line, Mapping& mapping, std::string_view& name)
{
    std::size_t at = 0;
    std::uint64_t major = 0, minor = 0;
    // Each field must be followed by exactly the expected separator; the permissions are four
    // characters read by position.
    if (!parseHex(line, at, mapping.start) || !expect(line, at, '-') || !parseHex(line, at, mapping.end)
        || !expect(line, at, ' ') || at + 4 > line.size())
        return false;
    const std::string_view permissions = line.substr(at, 4);
    mapping.permissions = 0;
    if (permissions[0] == 'r')
        mapping.permissions |= Mapping::kRead;
    if (permissions[1] == 'w')
        mapping.permissions |= Mapping::kWrite;
    if (permissions[2] == 'x')
        mapping.permissions |= Mapping::kExecute;
    if (permissions[3] == 'p')
        mapping.permissions |= Mapping::kPrivate;
    at += 4;
    if (!expect(line, at, ' ') || !parseHex(line, at, mapping.offset) || !expect(line, at, ' ')
        || !parseHex(line, at, major) || !expect(line, at, ':') || !parseHex(line, at, minor)
        || !expect(line, at, ' ') || !parseDecimal(line, at, mapping.inode))
        return false;
    // Packed as major << 32 | minor, so sameFileAs compares devices with a single equality.
    mapping.device = major << 32 | minor;
    // The inode must end the line or be followed by a blank; any other character makes the line
    // invalid.
    if (at < line.size() && line[at] != ' ')
        return false;
    skipBlanks(line, at);
    name = line.substr(at);
    // An empty or inverted address range is rejected.
    return mapping.start < mapping.end;
}

bool MemoryMaps::load()
{
    m_count = 0;
    m_namesUsed = 0;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t filled = 0;
    bool readAny = false;
    while (true) {
        const ssize_t got = ::read(fd, m_readBuffer + filled, sizeof m_readBuffer - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        readAny = true;
        filled += std::size_t(got);
        // Lines are split on '\n'; the bytes after the last newline are a partial line, kept for
        // the next read.
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < filled; ++i) {
            if (m_readBuffer[i] != '\n')
                continue;
            Mapping mapping;
            std::string_view name;
            if (parseMapsLine({m_readBuffer + lineStart, i - lineStart}, mapping, name))
                add(mapping, name);
            lineStart = i + 1;
        }
        // A full buffer with no newline leaves no room to read more, so its content is discarded
        // to make progress.
        if (lineStart == 0 && filled == sizeof m_readBuffer)
            lineStart = filled;  // a line longer than the buffer: dropped
        // The unfinished tail moves to the front so the next read can complete it.
        std::memmove(m_readBuffer, m_readBuffer + lineStart, filled - lineStart);
        filled -= lineStart;
    }
    ::close(fd);
    // True when anything was read, even if no line parsed.
    return readAny;
}

void MemoryMaps::add(const Mapping& mapping, std::string_view name)
{
    // Past kMaxMappings, later mappings are dropped; the table stays sorted because drops happen
    // only at its end.
    if (m_count == kMaxMappings)
        return;
    Mapping& entry = m_table[m_count++] = mapping;
    // An empty name, or one too long for nameLength, leaves the entry with the default empty name.
    if (name.empty() || name.size() > UINT16_MAX)
        return;
    // Consecutive mappings of one file share its name.
    if (m_count > 1) {
        const Mapping& previous = m_table[m_count - 2];
        // Consecutive mappings with the same name reuse its bytes, so a library's several segments
        // store its name once.
        if (this->name(previous) == name) {
            entry.nameOffset = previous.nameOffset;
            entry.nameLength = previous.nameLength;
            return;
        }
    }
    // When the pool is full, the mapping stays in the table without a name.
    if (m_namesUsed + name.size() > kNamesCapacity)
        return;
    std::memcpy(m_names + m_namesUsed, name.data(), name.size());
    entry.nameOffset = std::uint32_t(m_namesUsed);
    entry.nameLength = std::uint16_t(name.size());
    m_namesUsed += name.size();
}

std::size_t MemoryMaps::firstEndingAbove(std::uint64_t address) const
{
    // Finds the first mapping whose end is above the address. With [0x1000,0x2000) and
    // [0x3000,0x4000), 0x2800 gives index 1 and 0x1800 gives index 0.
    std::size_t low = 0, high = m_count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (m_table[middle].end <= address)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

const Mapping* MemoryMaps::find(std::uint64_t address) const
{
    const std::size_t index = firstEndingAbove(address);
    // For 0x2800, index 1 starts at 0x3000, above the address, so no mapping contains it.
    return index < m_count && m_table[index].start <= address ? &m_table[index] : nullptr;
}

const Mapping* MemoryMaps::findAbove(std::uint64_t address) const
{
    std::size_t index = firstEndingAbove(address);
    // If the found mapping contains the address, the next one is the first to start above it; for
    // 0x2800, index 1 already lies above.
    if (index < m_count && m_table[index].start <= address)
        ++index;
    return index < m_count ? &m_table[index] : nullptr;
}

} // namespace platform::crashdump
