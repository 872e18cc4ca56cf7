#pragma once
// Appends a minidump's pieces to an open file through a fixed buffer and
// hands back where each piece landed (its RVA). Pieces of the process's own
// memory are written straight from memory; parts that cannot be read are
// written as zeros, so a piece always has the size that was recorded for it.
//
// A failed write (a full disk) marks the file as failed; later pieces are
// not written and the caller stops updating the header, so the file stays a
// valid dump of the streams it completed. Async-signal-safe.

#include "platform/crashdump/MinidumpFormat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::crashdump {

class DumpFile {
public:
    void start(int fd);
    bool failed() const { return m_failed; }
    format::Rva position() const { return format::Rva(m_position); }

    format::Rva append(const void* data, std::size_t size);
    template <typename Record>
    format::Rva appendRecord(const Record& record)
    {
        return append(&record, sizeof record);
    }
    void appendZeros(std::size_t size);
    void align(std::size_t alignment);
    // Memory of this process, unreadable pages as zeros.
    format::LocationDescriptor appendMemory(std::uint64_t address, std::size_t size);
    // A minidump string: byte length, UTF-16LE, a 16-bit zero. Bytes that
    // are not UTF-8 become U+FFFD.
    format::Rva appendString(std::string_view utf8);

    // Overwrites bytes already appended (the header and directory).
    bool rewrite(format::Rva at, const void* data, std::size_t size);
    bool flush();

private:
    bool writeOut(const void* data, std::size_t size);

    int m_fd = -1;
    std::uint64_t m_position = 0;
    bool m_failed = false;
    std::size_t m_buffered = 0;
    char m_buffer[1 << 16];
};

} // namespace platform::crashdump
