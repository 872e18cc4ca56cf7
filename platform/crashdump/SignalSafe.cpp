/*
 * Wraps the few system services the dump writer needs in forms that take no locks and allocate
 * nothing. Process and thread ids, tgkill, the clock and sleep go through raw system calls. Memory
 * is read through process_vm_readv so an unreadable address gives false instead of a fault.
 * FixedText assembles text in a caller's buffer, and parseHex and parseDecimal read numbers out of
 * /proc text.
 */
#include "platform/crashdump/SignalSafe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace platform::crashdump {

pid_t currentThreadId() { return pid_t(::syscall(SYS_gettid)); }

pid_t currentProcessId() { return pid_t(::syscall(SYS_getpid)); }

bool signalThread(pid_t process, pid_t thread, int signalNumber)
{
    return ::syscall(SYS_tgkill, process, thread, signalNumber) == 0;
}

std::int64_t monotonicMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250000000 ns give 5250 ms.
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMilliseconds(int milliseconds)
{
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the time left back into wait, so an
    // interrupted sleep resumes with only the remainder.
    timespec wait {milliseconds / 1000, long(milliseconds % 1000) * 1000000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

bool readOwnMemory(void* destination, std::uint64_t address, std::size_t size)
{
    if (size == 0)
        return true;
    iovec local {destination, size};
    iovec remote {reinterpret_cast<void*>(address), size};
    // A partial copy counts as failure, because the call must return exactly size bytes.
    return ::process_vm_readv(currentProcessId(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

std::size_t readSmallFile(const char* path, char* buffer, std::size_t capacity)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t total = 0;
    // Stops when the buffer is full or at end of file. No terminator is added, so callers use the
    // returned length.
    while (total < capacity) {
        const ssize_t got = ::read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += std::size_t(got);
    }
    ::close(fd);
    return total;
}

FixedText::FixedText(char* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity)
{
    if (m_capacity > 0)
        m_buffer[0] = '\0';
    else
        m_overflowed = true;
}

FixedText& FixedText::append(std::string_view text)
{
    for (char c : text)
        append(c);
    return *this;
}

FixedText& FixedText::append(char c)
{
    // One byte is kept for the terminator: a capacity of 4 holds 3 characters. Since the size
    // never shrinks, every later character is refused too, so the text ends at the first one that
    // did not fit.
    if (m_size + 1 >= m_capacity) {
        m_overflowed = true;
        return *this;
    }
    m_buffer[m_size++] = c;
    m_buffer[m_size] = '\0';
    return *this;
}

FixedText& FixedText::appendDecimal(std::int64_t value, int minDigits)
{
    // Negating in unsigned arithmetic keeps INT64_MIN representable, since its magnitude does not
    // fit in int64_t.
    std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // Digits are collected lowest first and emitted in reverse. -42 with minDigits 4 gives
    // "-0042". Padding stops at the 24-byte buffer.
    while (count < minDigits && count < int(sizeof digits))
        digits[count++] = '0';
    if (value < 0)
        append('-');
    while (count > 0)
        append(digits[--count]);
    return *this;
}

namespace {

int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // Letters beyond the base are rejected: in base 10, 'a' yields 10, which is not below 10, so
    // it gives -1.
    return value < base ? value : -1;
}

bool parseNumber(std::string_view text, std::size_t& position, std::uint64_t& value, int base)
{
    std::size_t at = position;
    std::uint64_t result = 0;
    for (; at < text.size(); ++at) {
        const int digit = digitValue(text[at], base);
        if (digit < 0)
            break;
        // Checks before multiplying that result * base + digit stays within UINT64_MAX. On
        // overflow, position and value are left untouched.
        if (result > (UINT64_MAX - std::uint64_t(digit)) / std::uint64_t(base))
            return false;
        result = result * std::uint64_t(base) + std::uint64_t(digit);
    }
    if (at == position)
        return false;
    position = at;
    value = result;
    return true;
}

} // namespace

bool parseHex(std::string_view text, std::size_t& position, std::uint64_t& value)
{
    return parseNumber(text, position, value, 16);
}

bool parseDecimal(std::string_view text, std::size_t& position, std::uint64_t& value)
{
    return parseNumber(text, position, value, 10);
}

} // namespace platform::crashdump
