#pragma once
// Follows one JSON object byte by byte and tells, after each byte, whether
// the object is complete, still incomplete (a prefix of some valid object:
// wait for more bytes) or can no longer become one (invalid).
//
// The grammar is JSON's (RFC 8259) as leniently as the push client's field
// reader (QJsonDocument) reads it, so that nothing called invalid here would
// have been read as an object there: a number may begin or end with its
// decimal point (.5, 1.), any single byte may be escaped (\x reads as x),
// and control characters may stand in strings, except the zero byte, which
// ends a received text. Strings must be UTF-8 otherwise and \u takes four hex
// digits, as there. What values mean (a number's range) is the reader's business.
// Objects nested deeper than kMaxDepth are invalid, so the state stays small
// whatever a peer sends.
//
// Plain code without Qt: a fuzz target drives it directly.

#include <cstdint>
#include <vector>

namespace push {

class JsonObjectScanner {
public:
    static constexpr int kMaxDepth = 256;

    enum class Step { More, Complete, Invalid };

    // Starts a new object: the next byte must be its '{'.
    void reset();
    // The next byte of the object. After Complete or Invalid, reset() first.
    Step feed(unsigned char c);

private:
    enum class State : std::uint8_t {
        Start,         // the object's '{'
        KeyOrClose,    // after '{': a key or '}'
        Key,           // after ',' in an object
        Colon,         // after a key
        Value,         // after ':' or ',' in an array
        ValueOrClose,  // after '[': a value or ']'
        AfterValue,    // ',' or the container's closing bracket
        String,
        Utf8Tail,      // continuation bytes of a multi-byte character
        Escape,        // after '\'
        UnicodeEscape, // the four hex digits of \uXXXX
        NumberSign,    // after '-'
        NumberZero,    // a leading '0'
        NumberInteger,
        NumberBarePoint, // a '.' with no digit before it: a digit must follow
        NumberPoint,   // a '.' after digits
        NumberFraction,
        NumberExponent, // after 'e' or 'E'
        NumberExponentSign,
        NumberExponentDigits,
        Literal,       // true, false, null
        Done,
        Failed,
    };

    Step fail();
    Step beginValue(unsigned char c);
    Step endValue();
    Step openContainer(char bracket);
    Step closeContainer(char bracket);
    Step afterValue(unsigned char c);
    Step string(unsigned char c);
    Step utf8Tail(unsigned char c);
    Step numberTail(unsigned char c);
    Step endNumber(unsigned char c);

    State m_state = State::Start;
    std::vector<char> m_containers;  // '{' or '[', innermost last
    bool m_bKey = false;             // the string being read is a key
    int m_nCount = 0;                // hex digits read, or literal characters matched
    const char* m_pLiteral = nullptr;
    int m_nUtf8Left = 0;             // continuation bytes still due
    unsigned char m_nUtf8Low = 0x80; // the range of the next continuation byte
    unsigned char m_nUtf8High = 0xBF;
};

} // namespace push
