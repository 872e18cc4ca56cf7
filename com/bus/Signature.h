#pragma once
// D-Bus type signatures: one complete type ("i", "as", "a(si)", "a{sv}") and
// the checks the runtime makes on signatures it reads from other programs.

#include <string_view>

namespace com::bus {

// The length of the complete type starting at `signature[0]`; 0 when there is
// none there (malformed, or nested deeper than D-Bus allows).
std::size_t completeTypeLength(std::string_view signature);

// True when the text is exactly one complete type.
bool isSingleCompleteType(std::string_view signature);

// A basic (fixed or string-like) type code: y b n q i u x t d s o g h.
bool isBasicTypeCode(char code);

} // namespace com::bus
