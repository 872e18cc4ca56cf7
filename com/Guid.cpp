/*
 * Converts GUIDs to and from their 38-character braced text. guidToString formats upper-case hex.
 * guidFromString checks the length, the braces and the hyphen positions before reading each hex
 * field. The char16_t Automation wrappers narrow or widen text through these two.
 */
#include "com/Guid.h"

#include <cstdio>

namespace com {
namespace {

// Two braces, 32 hex digits and four hyphens.
constexpr std::size_t kGuidTextLength = 38;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `position`; false on anything else.
bool readHex(std::string_view text, std::size_t position, int digits, unsigned long long& value)
{
    // Callers must make sure position + digits lies inside text; guidFromString does so by fixing
    // the length first.
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hexDigit(text[position + std::size_t(i)]);
        if (digit < 0)
            return false;
        value = value * 16 + unsigned(digit);
    }
    return true;
}

} // namespace

std::string guidToString(const GUID& guid)
{
    char text[kGuidTextLength + 1];
    // Data4 prints as 2 and then 6 bytes, giving the 8-4-4-4-12 digit groups.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(guid.Data1),
                  unsigned(guid.Data2), unsigned(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::optional<GUID> guidFromString(std::string_view text)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}' || text[9] != '-'
        || text[14] != '-' || text[19] != '-' || text[24] != '-')
        return std::nullopt;
    GUID guid;
    unsigned long long value = 0;
    if (!readHex(text, 1, 8, value))
        return std::nullopt;
    guid.Data1 = DWORD(value);
    if (!readHex(text, 10, 4, value))
        return std::nullopt;
    guid.Data2 = WORD(value);
    if (!readHex(text, 15, 4, value))
        return std::nullopt;
    guid.Data3 = WORD(value);
    // The start of each Data4 byte's two digits: two before the fourth hyphen at 24, six after it.
    const std::size_t bytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!readHex(text, bytePositions[i], 2, value))
            return std::nullopt;
        guid.Data4[i] = BYTE(value);
    }
    return guid;
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid)
{
    if (!text || !clsid)
        return E_INVALIDARG;
    std::string narrow;
    for (const char16_t* c = text; *c; ++c) {
        // Non-ASCII characters are rejected, and reading stops once the text is longer than 38,
        // before the whole string is copied; guidFromString rejects any other length.
        if (*c > 0x7F || narrow.size() > kGuidTextLength)
            return CO_E_CLASSSTRING;
        narrow += char(*c);
    }
    const auto guid = guidFromString(narrow);
    if (!guid)
        return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

int StringFromGUID2(const GUID& guid, char16_t* buffer, int size)
{
    // Needs room for 38 characters and the NUL; the return value on success is then always 39.
    if (!buffer || size < int(kGuidTextLength + 1))
        return 0;
    const std::string text = guidToString(guid);
    for (std::size_t i = 0; i < text.size(); ++i)
        buffer[i] = char16_t(text[i]);
    buffer[text.size()] = u'\0';
    return int(text.size() + 1);
}

} // namespace com
