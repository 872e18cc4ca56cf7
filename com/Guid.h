#pragma once
// GUIDs: the 128-bit identifiers of classes (CLSID) and interfaces (IID).
// Their text form is the registry's: 38 characters, braced, upper-case hex
// digits, "{00024500-0000-0000-C000-000000000046}".

#include "com/ComTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace com {

struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};

    friend bool operator==(const GUID&, const GUID&) = default;
};

using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;
using REFIID = const IID&;

inline constexpr IID IID_NULL{};
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeInfo{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IBindCtx{0x0000000E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMoniker{0x0000000F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IRunningObjectTable{0x00000010, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumMoniker{0x00000102, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The braced text form (upper-case digits).
std::string guidToString(const GUID& guid);
// Reads the braced form, digits in either case; nothing for any other text.
std::optional<GUID> guidFromString(std::string_view text);

// The Automation calls: CLSIDFromString gives CO_E_CLASSSTRING for a text
// that is not a braced GUID; StringFromGUID2 writes the braced form with its
// NUL and returns the characters written (39), or 0 when `size` is too small.
HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid);
int StringFromGUID2(const GUID& guid, char16_t* buffer, int size);

} // namespace com
