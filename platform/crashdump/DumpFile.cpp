/*
 * Writes a minidump front to back through a 64 KiB buffer while tracking the logical file offset,
 * so each append returns the RVA where its bytes begin even before they reach the disk. Buffered
 * bytes go out in flush. appendMemory and rewrite call flush first, so their direct and positioned
 * writes land after, or over, bytes that are really in the file. A failed write, or a piece that
 * would end past the 32-bit RVA limit, sets m_failed; after that, appends only report positions
 * and write nothing.
 */
#include "platform/crashdump/DumpFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::crashdump {
namespace {

// RVAs are 32-bit, so no piece may end past UINT32_MAX; append and appendMemory refuse such a
// piece instead of letting offsets wrap.
constexpr std::uint64_t kLargestRva = UINT32_MAX;
constexpr std::uint64_t kPageSize = 4096;

// Decodes one UTF-8 sequence at text[at]; moves `at` past it. Invalid bytes
// decode one at a time to U+FFFD.
char32_t decodeUtf8(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return lead;
    // The lead byte sets how many continuation bytes follow. C0, C1, F5 and above, and a stray
    // continuation byte all leave -1 and decode as U+FFFD.
    int extra = -1;
    if (lead >= 0xc2 && lead < 0xe0)
        extra = 1;
    else if (lead >= 0xe0 && lead < 0xf0)
        extra = 2;
    else if (lead >= 0xf0 && lead < 0xf5)
        extra = 3;
    // On an invalid or truncated sequence only the lead is consumed, and the bytes after it are
    // decoded afresh: E2 82 'A' gives U+FFFD, U+FFFD, 'A'.
    if (extra < 0 || at + std::size_t(extra) > text.size())
        return 0xfffd;
    // Worked: E2 82 AC keeps 0xE2 & 0x0F = 2, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C
    // = 0x20AC.
    char32_t value = lead & (0x3f >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto next = static_cast<unsigned char>(text[at + std::size_t(i)]);
        if ((next & 0xc0) != 0x80)
            return 0xfffd;
        value = value << 6 | (next & 0x3f);
    }
    const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and UTF-16
    // surrogate code points.
    if (value < smallest[extra] || value > 0x10ffff || (value >= 0xd800 && value < 0xe000))
        return 0xfffd;
    // The continuation bytes are consumed only on success.
    at += std::size_t(extra);
    return value;
}

} // namespace

void DumpFile::start(int fd)
{
    m_fd = fd;
    m_position = 0;
    // A negative descriptor starts the file as failed, so every later call writes nothing but
    // still returns positions.
    m_failed = fd < 0;
    m_buffered = 0;
}

bool DumpFile::writeOut(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, size);
        // Interrupted writes are retried. A write of zero bytes counts as failure, so the loop
        // cannot spin.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

bool DumpFile::flush()
{
    if (!m_failed && m_buffered > 0 && !writeOut(m_buffer, m_buffered))
        m_failed = true;
    // Buffered bytes are dropped even on failure, because a failed file writes nothing more.
    m_buffered = 0;
    return !m_failed;
}

format::Rva DumpFile::append(const void* data, std::size_t size)
{
    // The RVA is taken before the checks, so a refused append still returns where it would have
    // landed.
    const format::Rva at = position();
    if (m_failed || m_position + size > kLargestRva) {
        m_failed = true;
        return at;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (m_buffered == sizeof m_buffer && !flush())
            return at;
        const std::size_t part = size < sizeof m_buffer - m_buffered ? size : sizeof m_buffer - m_buffered;
        // A null data pointer appends zeros; appendZeros and align depend on this.
        if (bytes) {
            std::memcpy(m_buffer + m_buffered, bytes, part);
            bytes += part;
        } else {
            std::memset(m_buffer + m_buffered, 0, part);
        }
        m_buffered += part;
        m_position += part;
        size -= part;
    }
    return at;
}

void DumpFile::appendZeros(std::size_t size) { append(nullptr, size); }

void DumpFile::align(std::size_t alignment)
{
    // Example: position 13 with alignment 8 gives misalignment 5, so three zero bytes follow.
    const std::size_t misalignment = std::size_t(m_position % alignment);
    if (misalignment)
        appendZeros(alignment - misalignment);
}

format::LocationDescriptor DumpFile::appendMemory(std::uint64_t address, std::size_t size)
{
    format::LocationDescriptor location {std::uint32_t(size), position()};
    // Flushing first puts the buffered bytes in the file before memory is written to it directly
    // with write().
    if (m_failed || m_position + size > kLargestRva || !flush()) {
        m_failed = true;
        return location;
    }
    while (size > 0) {
        // The kernel reads the memory for write(), so an unmapped page makes the call return
        // EFAULT instead of faulting in the handler.
        const ssize_t written = ::write(m_fd, reinterpret_cast<const void*>(address), size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written > 0) {
            address += std::uint64_t(written);
            size -= std::size_t(written);
            m_position += std::uint64_t(written);
            continue;
        }
        if (written < 0 && errno != EFAULT) {
            m_failed = true;
            return location;
        }
        // An unreadable page: zeros up to the next page.
        std::size_t gap = std::size_t(kPageSize - address % kPageSize);
        // Example: address 0x70001234 with 0x3000 bytes left gives 0xDCC zeros, and the copy
        // resumes at the page boundary 0x70002000.
        if (gap > size)
            gap = size;
        appendZeros(gap);
        if (!flush())
            return location;
        address += gap;
        size -= gap;
    }
    return location;
}

format::Rva DumpFile::appendString(std::string_view utf8)
{
    // A first pass counts UTF-16 units (two for code points above U+FFFF), because the byte length
    // is stored in the head before the characters.
    std::uint32_t units = 0;
    for (std::size_t at = 0; at < utf8.size();)
        units += decodeUtf8(utf8, at) > 0xffff ? 2 : 1;
    const format::Rva at = appendRecord(format::StringHead {units * 2});
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t value = decodeUtf8(utf8, i);
        if (value > 0xffff) {
            // Worked: U+1F600 minus 0x10000 is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and
            // 0xDC00 + 0x200 = 0xDE00.
            const std::uint16_t pair[2] = {std::uint16_t(0xd800 + ((value - 0x10000) >> 10)),
                                           std::uint16_t(0xdc00 + ((value - 0x10000) & 0x3ff))};
            append(pair, sizeof pair);
        } else {
            const auto unit = std::uint16_t(value);
            append(&unit, sizeof unit);
        }
    }
    // The terminating zero is not counted in the head's byte length.
    appendZeros(2);
    return at;
}

bool DumpFile::rewrite(format::Rva at, const void* data, std::size_t size)
{
    // The flush puts the bytes being overwritten into the file first. pwrite leaves the file
    // offset unchanged, so later appends continue at the end.
    if (!flush())
        return false;
    const auto* bytes = static_cast<const char*>(data);
    std::uint64_t offset = at;
    while (size > 0) {
        const ssize_t written = ::pwrite(m_fd, bytes, size, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_failed = true;
            return false;
        }
        bytes += written;
        offset += std::uint64_t(written);
        size -= std::size_t(written);
    }
    return true;
}

} // namespace platform::crashdump
