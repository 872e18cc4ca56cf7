#pragma once
// How large an array the client converts between page script, VARIANTs and
// the bus: at most kMaxArrayElements elements and kMaxArrayBytes bytes (the
// elements themselves plus the characters of string elements), whichever
// comes first. A larger value counts as one that cannot be converted; the
// check is made before anything is allocated.
//
// Pages can describe huge arrays in a few bytes (a two-dimensional array is
// as wide as its first row for every row, and an empty row costs three
// characters), and servers send what they like, so every conversion that
// makes an array from outside input counts against these limits.

#include <cstddef>
#include <cstdint>

namespace com {

inline constexpr std::uint64_t kMaxArrayBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxArrayElements = 16ull * 1024 * 1024;

// What one conversion (one call's arguments, or one reply) has used so far:
// `take` books more when it still fits and says whether it did; a refused
// take books nothing.
class ArrayBudget {
public:
    bool take(std::uint64_t elements, std::uint64_t bytes)
    {
        if (elements > kMaxArrayElements - m_elements || bytes > kMaxArrayBytes - m_bytes)
            return false;
        m_elements += elements;
        m_bytes += bytes;
        return true;
    }

private:
    std::uint64_t m_elements = 0;
    std::uint64_t m_bytes = 0;
};

// The bytes a string of `characters` UTF-16 units takes as a BSTR.
inline std::uint64_t bstrBytes(std::uint64_t characters) { return 4 + 2 * characters + 2; }

} // namespace com
