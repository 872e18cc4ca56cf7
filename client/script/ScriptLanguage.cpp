/*
 * Implements the script language's ToString, ToNumber, ToInt32 and ToBoolean on values copied from
 * a page. The Script* entry points switch on the value's kind. For numbers and strings they hand
 * off to NumberToScriptText, ScriptTextToNumber and NumberToInt32, which work on plain doubles and
 * UTF-16 text. Arrays go through textOf, which appends into one growing string under a length cap,
 * and ScriptToNumber reads an array as the number of that text. No state is kept between calls.
 */
#include "client/script/ScriptLanguage.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Arrays nested deeper than this (the engine never copies so deep) join as
// empty text.
constexpr int kMaxDepth = 100;

// Widens each byte to one UTF-16 unit; it is only given ASCII text from to_string and to_chars.
std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The language's white space and line terminators.
bool isScriptSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int digitValue(char16_t c)
{
    if (isDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    // 99 is above every radix used, so any other character makes radixNumber return NaN.
    return 99;
}

// 0x, 0o, 0b literals (no sign, at least one digit).
double radixNumber(std::u16string_view digits, int radix)
{
    if (digits.empty())
        return kNaN;
    double value = 0;
    for (char16_t c : digits) {
        const int digit = digitValue(c);
        if (digit >= radix)
            return kNaN;
        // Accumulated in a double: "ff" in radix 16 gives 15 * 16 + 15 = 255.
        value = value * radix + digit;
    }
    return value;
}

// [+-] (digits [. digits] | . digits) [(e|E) [+-] digits]
double decimalNumber(std::u16string_view text)
{
    std::size_t i = 0;
    // The sign is noted here and applied at the end, because the text handed to from_chars starts
    // after it and from_chars rejects a leading plus.
    const bool negative = i < text.size() && text[i] == u'-';
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Only the exact word is accepted after an optional sign: "+Infinity" and "-Infinity" pass,
    // while "infinity" is NaN.
    if (text.substr(i) == u"Infinity")
        return negative ? -kInfinity : kInfinity;
    const std::size_t start = i;
    std::size_t integerDigits = 0, significantInteger = 0, fractionDigits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        ++integerDigits;
        // Integer digits are counted from the first non-zero one, so "00120" gives 3; this rough
        // magnitude decides the overflow case below.
        if (significantInteger || text[i] != u'0')
            ++significantInteger;
    }
    if (i < text.size() && text[i] == u'.')
        for (++i; i < text.size() && isDigit(text[i]); ++i)
            ++fractionDigits;
    // A lone "." or a sign with no digits is NaN, and so is an exponent with no mantissa such as
    // "e5".
    if (integerDigits + fractionDigits == 0)
        return kNaN;
    long long exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        const bool negativeExponent = i < text.size() && text[i] == u'-';
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (i == text.size() || !isDigit(text[i]))
            return kNaN;
        for (; i < text.size() && isDigit(text[i]); ++i)
            exponent = std::min<long long>(exponent * 10 + (text[i] - u'0'), 1'000'000'000);
        if (negativeExponent)
            exponent = -exponent;
    }
    // Any trailing character makes the whole text NaN, so "12px" is NaN.
    if (i != text.size())
        return kNaN;
    // Narrowing is exact, since every unit from start onward has been checked to be a digit,
    // point, sign or e.
    const std::string narrow(text.begin() + std::ptrdiff_t(start), text.end());
    double value = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (error == std::errc::result_out_of_range)
        // Too large or too small for a double: by its magnitude.
        value = static_cast<long long>(significantInteger) + exponent > 0 ? kInfinity : 0.0;
    else if (error != std::errc() || end != narrow.data() + narrow.size())
        return kNaN;
    return negative ? -value : value;
}

// Appends the value's text to out and returns false as soon as out would pass maxLength, leaving
// out partly written. Arrays write their elements straight into out instead of building a piece.
// Undefined and null elements, and those nested beyond kMaxDepth, write nothing between their
// commas, so [1,null,2] gives "1,,2".
bool textOf(const CefRefPtr<CefV8Value>& value, std::u16string& out, std::size_t maxLength, int depth)
{
    std::u16string piece;
    if (!value || value->IsUndefined())
        piece = u"undefined";
    else if (value->IsNull())
        piece = u"null";
    else if (value->IsBool())
        piece = value->GetBoolValue() ? u"true" : u"false";
    else if (value->IsInt())
        piece = ascii(std::to_string(value->GetIntValue()));
    else if (value->IsDouble())
        piece = NumberToScriptText(value->GetDoubleValue());
    else if (value->IsString())
        piece = value->GetStringValue().ToString16();
    else if (value->IsFunction())
        piece = u"function () { [native code] }";
    else if (value->IsArray()) {
        const int length = value->GetArrayLength();
        for (int i = 0; i < length; ++i) {
            if (i > 0) {
                if (out.size() + 1 > maxLength)
                    return false;
                out += u',';
            }
            const CefRefPtr<CefV8Value> element = value->GetValue(i);
            if (element && !element->IsUndefined() && !element->IsNull() && depth < kMaxDepth
                && !textOf(element, out, maxLength, depth + 1))
                return false;
        }
        return true;
    } else
        piece = u"[object Object]";
    if (out.size() + piece.size() > maxLength)
        return false;
    out += piece;
    return true;
}

} // namespace

// Builds the language's number text from the shortest round-trip digits that to_chars gives in
// scientific form.
std::u16string NumberToScriptText(double value)
{
    if (std::isnan(value))
        return u"NaN";
    // This also catches -0, which prints as "0".
    if (value == 0)
        return u"0";
    if (std::isinf(value))
        return value > 0 ? u"Infinity" : u"-Infinity";
    if (value < 0)
        return u"-" + NumberToScriptText(-value);
    // The shortest digits that read back as the value, and their exponent.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, std::size_t(end - buffer));
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    // from_chars does not take a leading '+', so it is skipped; a '-' is parsed together with the
    // digits.
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), scientific.data() + scientific.size(), exponent);
    const int k = int(digits.size());
    const int n = exponent + 1;  // the value is 0.digits x 10^n
    std::string text;
    // Take 123.45: to_chars gives "1.2345e+02", so digits is "12345", k = 5 and n = 3, and the
    // second branch makes "123.45". 1e21 has n = 22 and takes the exponent branch to "1e+21".
    if (k <= n && n <= 21) {
        text = digits + std::string(std::size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        text = digits.substr(0, std::size_t(n)) + "." + digits.substr(std::size_t(n));
    } else if (-6 < n && n <= 0) {
        text = "0." + std::string(std::size_t(-n), '0') + digits;
    } else {
        const int shown = n - 1;
        text = digits.substr(0, 1);
        if (k > 1)
            text += "." + digits.substr(1);
        text += shown < 0 ? "e-" : "e+";
        text += std::to_string(std::abs(shown));
    }
    return ascii(text);
}

double ScriptTextToNumber(std::u16string_view text)
{
    while (!text.empty() && isScriptSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isScriptSpace(text.back()))
        text.remove_suffix(1);
    // Empty or all-blank text is 0, not NaN.
    if (text.empty())
        return 0;
    // Requiring size > 2 means at least one digit follows the prefix, so "0x" alone falls through
    // to decimalNumber and is NaN. A signed prefix such as "-0x1" also reaches decimalNumber and
    // is NaN.
    if (text.size() > 2 && text[0] == u'0') {
        switch (text[1]) {
        case u'x': case u'X': return radixNumber(text.substr(2), 16);
        case u'o': case u'O': return radixNumber(text.substr(2), 8);
        case u'b': case u'B': return radixNumber(text.substr(2), 2);
        default: break;
        }
    }
    return decimalNumber(text);
}

// 4294967297 wraps to 1; -1 becomes 4294967295 after the modulo and maps back to -1; 2147483648
// becomes -2147483648.
int NumberToInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double whole = std::trunc(value);
    double modulo = std::fmod(whole, 4294967296.0);
    // fmod keeps the sign of its dividend, so negatives are shifted into [0, 2^32).
    if (modulo < 0)
        modulo += 4294967296.0;
    return modulo >= 2147483648.0 ? int(modulo - 4294967296.0) : int(modulo);
}

std::optional<std::u16string> ScriptToText(const CefRefPtr<CefV8Value>& value, std::size_t maxLength)
{
    std::u16string text;
    // Partial text from a refused conversion is dropped.
    if (!textOf(value, text, maxLength, 0))
        return std::nullopt;
    return text;
}

double ScriptToNumber(const CefRefPtr<CefV8Value>& value)
{
    if (!value || value->IsUndefined())
        return kNaN;
    if (value->IsNull())
        return 0;
    if (value->IsBool())
        return value->GetBoolValue() ? 1 : 0;
    if (value->IsDouble())
        return value->GetDoubleValue();
    if (value->IsString())
        return ScriptTextToNumber(value->GetStringValue().ToString16());
    // An array reads as the number of its text, so [5] is 5 and [] is 0; an array whose text
    // passes 4096 units is NaN.
    if (value->IsArray()) {
        // Its text, which is short for every array that reads as a number.
        constexpr std::size_t kLongestNumberText = 4096;
        const std::optional<std::u16string> text = ScriptToText(value, kLongestNumberText);
        return text ? ScriptTextToNumber(*text) : kNaN;
    }
    return kNaN;
}

int ScriptToInt32(const CefRefPtr<CefV8Value>& value)
{
    if (value && value->IsInt())
        return value->GetIntValue();
    return NumberToInt32(ScriptToNumber(value));
}

bool ScriptToBoolean(const CefRefPtr<CefV8Value>& value)
{
    if (!value || value->IsUndefined() || value->IsNull())
        return false;
    if (value->IsBool())
        return value->GetBoolValue();
    if (value->IsDouble()) {
        const double number = value->GetDoubleValue();
        return number != 0 && !std::isnan(number);
    }
    if (value->IsString())
        return !value->GetStringValue().empty();
    // Every remaining value is true, objects and arrays included, even empty ones.
    return true;
}
