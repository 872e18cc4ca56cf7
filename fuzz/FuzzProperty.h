#pragma once
// What the fuzz targets share. A property that does not hold ends the run
// like a crash (abort), so libFuzzer keeps the input that broke it; the
// message names the property and shows the texts involved.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// The bytes as a C-like literal, for the report.
inline std::string visible(std::string_view bytes)
{
    std::string out = "\"";
    for (const unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out + "\"";
}

inline std::string visible(std::u16string_view units)
{
    std::string out = "u\"";
    for (const char16_t unit : units) {
        char escaped[8];
        if (unit >= 0x20 && unit < 0x7F && unit != u'"' && unit != u'\\') {
            out += char(unit);
        } else {
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(unit));
            out += escaped;
        }
    }
    return out + "\"";
}

// Ends the run when `holds` is false. `details` tells what was compared.
inline void require(bool holds, const char* property, const std::string& details = {})
{
    if (holds)
        return;
    std::fprintf(stderr, "\nproperty failed: %s\n%s\n", property, details.c_str());
    std::abort();
}

} // namespace fuzz
