#pragma once
// Small tools the crash dump writer uses while a fault signal is being
// handled. Everything here is async-signal-safe: plain system calls, no
// allocation, no locks, nothing that touches errno-dependent library state
// beyond the call itself.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

namespace platform::crashdump {

pid_t currentThreadId();
pid_t currentProcessId();
// tgkill: true when the signal was queued.
bool signalThread(pid_t process, pid_t thread, int signalNumber);

std::int64_t monotonicMilliseconds();
void sleepMilliseconds(int milliseconds);

// Copies memory of this process without ever faulting: false when any part
// of [address, address + size) is not readable.
bool readOwnMemory(void* destination, std::uint64_t address, std::size_t size);

// Reads up to `capacity` bytes of a small file (under /proc); the number of
// bytes read, 0 on failure.
std::size_t readSmallFile(const char* path, char* buffer, std::size_t capacity);

// Text built in a caller's fixed buffer, always zero-terminated. Anything
// that does not fit marks it as overflowed instead of being cut silently.
class FixedText {
public:
    FixedText(char* buffer, std::size_t capacity);
    FixedText& append(std::string_view text);
    FixedText& append(char c);
    // At least minDigits digits, zero-padded; a minus sign before them.
    FixedText& appendDecimal(std::int64_t value, int minDigits = 1);
    const char* c_str() const { return m_buffer; }
    std::size_t size() const { return m_size; }
    bool overflowed() const { return m_overflowed; }

private:
    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_size = 0;
    bool m_overflowed = false;
};

// Reads a hexadecimal or decimal number at text[position], moving position
// past it; false when there is no digit there or the number does not fit.
bool parseHex(std::string_view text, std::size_t& position, std::uint64_t& value);
bool parseDecimal(std::string_view text, std::size_t& position, std::uint64_t& value);

} // namespace platform::crashdump
