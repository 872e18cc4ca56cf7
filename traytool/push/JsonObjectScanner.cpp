#include "traytool/push/JsonObjectScanner.h"

namespace push {
namespace {

// The four whitespace bytes JSON allows between tokens.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// m_nUtf8Low and m_nUtf8High are not cleared; string() sets both before each multi-byte character.
void JsonObjectScanner::reset()
{
    m_state = State::Start;
    m_containers.clear();
    m_bKey = false;
    m_nCount = 0;
    m_pLiteral = nullptr;
    m_nUtf8Left = 0;
}

JsonObjectScanner::Step JsonObjectScanner::fail()
{
    m_state = State::Failed;
    return Step::Invalid;
}

// With kMaxDepth brackets already open, one more fails the scan.
JsonObjectScanner::Step JsonObjectScanner::openContainer(char bracket)
{
    if (int(m_containers.size()) >= kMaxDepth)
        return fail();
    m_containers.push_back(bracket);
    m_state = bracket == '{' ? State::KeyOrClose : State::ValueOrClose;
    return Step::More;
}

// The caller passes the opener that matches the closer, so "{]" fails here.
JsonObjectScanner::Step JsonObjectScanner::closeContainer(char bracket)
{
    if (m_containers.empty() || m_containers.back() != bracket)
        return fail();
    m_containers.pop_back();
    return endValue();
}

// Closing the outermost container is the only way to reach Complete.
JsonObjectScanner::Step JsonObjectScanner::endValue()
{
    if (m_containers.empty()) {
        m_state = State::Done;
        return Step::Complete;
    }
    m_state = State::AfterValue;
    return Step::More;
}

JsonObjectScanner::Step JsonObjectScanner::beginValue(unsigned char c)
{
    switch (c) {
    case '{': return openContainer('{');
    case '[': return openContainer('[');
    case '"':
        m_bKey = false;
        m_state = State::String;
        return Step::More;
    case '-': m_state = State::NumberSign; return Step::More;
    case '0': m_state = State::NumberZero; return Step::More;
    // A number may start with '.', as in .5, as long as a digit follows.
    case '.': m_state = State::NumberBarePoint; return Step::More;
    case 't': m_pLiteral = "true"; break;
    case 'f': m_pLiteral = "false"; break;
    case 'n': m_pLiteral = "null"; break;
    default:
        if (c >= '1' && c <= '9') {
            m_state = State::NumberInteger;
            return Step::More;
        }
        return fail();
    }
    // The first letter already matched, so comparison resumes at index 1: for "true", the next
    // byte must be 'r'.
    m_nCount = 1;
    m_state = State::Literal;
    return Step::More;
}

JsonObjectScanner::Step JsonObjectScanner::afterValue(unsigned char c)
{
    if (isBlank(c))
        return Step::More;
    if (c == ',') {
        // After a comma, only Key or Value is entered, and neither takes a closer, so "[1,]" and
        // {"a":1,} fail.
        m_state = m_containers.back() == '{' ? State::Key : State::Value;
        return Step::More;
    }
    if (c == '}' || c == ']')
        return closeContainer(c == '}' ? '{' : '[');
    return fail();
}

JsonObjectScanner::Step JsonObjectScanner::string(unsigned char c)
{
    if (c == '"') {
        if (m_bKey) {
            m_state = State::Colon;
            return Step::More;
        }
        return endValue();
    }
    if (c == '\\') {
        m_state = State::Escape;
        return Step::More;
    }
    // NUL is the only control byte refused; other control bytes pass inside a string.
    if (c == 0)
        return fail();
    if (c < 0x80)
        return Step::More;
    // The lead byte of a multi-byte character: how many bytes follow, and
    // the range of the first of them (no overlong forms, no surrogates,
    // nothing beyond U+10FFFF).
    m_nUtf8Low = 0x80;
    // Example ranges for the first tail byte: E0 needs A0–BF, ED needs 80–9F, F0 needs 90–BF and
    // F4 needs 80–8F. Lead bytes 80–C1 and F5–FF fail.
    m_nUtf8High = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        m_nUtf8Left = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        m_nUtf8Left = 2;
        if (c == 0xE0)
            m_nUtf8Low = 0xA0;
        else if (c == 0xED)
            m_nUtf8High = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        m_nUtf8Left = 3;
        if (c == 0xF0)
            m_nUtf8Low = 0x90;
        else if (c == 0xF4)
            m_nUtf8High = 0x8F;
    } else {
        return fail();
    }
    m_state = State::Utf8Tail;
    return Step::More;
}

JsonObjectScanner::Step JsonObjectScanner::utf8Tail(unsigned char c)
{
    // Example: E4 B8 AD. E4 leaves 2 bytes, B8 leaves 1, and AD returns to String. Only the first
    // tail byte uses a narrowed range.
    if (c < m_nUtf8Low || c > m_nUtf8High)
        return fail();
    m_nUtf8Low = 0x80;
    m_nUtf8High = 0xBF;
    if (--m_nUtf8Left == 0)
        m_state = State::String;
    return Step::More;
}

JsonObjectScanner::Step JsonObjectScanner::endNumber(unsigned char c)
{
    // The number ended before this byte, which follows it.
    m_state = State::AfterValue;
    return afterValue(c);
}

JsonObjectScanner::Step JsonObjectScanner::numberTail(unsigned char c)
{
    // A digit after a leading zero falls through to endNumber, where afterValue rejects it, so
    // "01" fails.
    if (isDigit(c) && m_state != State::NumberZero) {
        if (m_state == State::NumberPoint)
            m_state = State::NumberFraction;
        return Step::More;
    }
    if (c == '.' && (m_state == State::NumberZero || m_state == State::NumberInteger)) {
        m_state = State::NumberPoint;
        return Step::More;
    }
    // 'e' is also taken right after the point, so "1.e5" passes here.
    if (c == 'e' || c == 'E') {
        m_state = State::NumberExponent;
        return Step::More;
    }
    // The number ends only when the next byte is seen; a container is always open, so that byte is
    // a blank, a comma or a closer.
    return endNumber(c);
}

JsonObjectScanner::Step JsonObjectScanner::feed(unsigned char c)
{
    switch (m_state) {
    case State::Start:
        // The first byte must be '{'; a leading blank fails.
        return c == '{' ? openContainer('{') : fail();
    case State::KeyOrClose:
        // A blank here returns More through the Key case without leaving KeyOrClose, so "{ }"
        // still closes.
        if (c == '}')
            return closeContainer('{');
        [[fallthrough]];
    case State::Key:
        if (isBlank(c))
            return Step::More;
        if (c != '"')
            return fail();
        m_bKey = true;
        m_state = State::String;
        return Step::More;
    case State::Colon:
        if (isBlank(c))
            return Step::More;
        if (c != ':')
            return fail();
        m_state = State::Value;
        return Step::More;
    case State::ValueOrClose:
        if (c == ']')
            return closeContainer('[');
        [[fallthrough]];
    case State::Value:
        return isBlank(c) ? Step::More : beginValue(c);
    case State::AfterValue:
        return afterValue(c);
    case State::String:
        return string(c);
    case State::Utf8Tail:
        return utf8Tail(c);
    case State::Escape:
        if (c == 'u') {
            m_nCount = 0;
            m_state = State::UnicodeEscape;
            return Step::More;
        }
        // Any other byte stands for itself (the reader takes it as one
        // character, also beyond ASCII).
        if (c == 0)
            return fail();
        m_state = State::String;
        return Step::More;
    case State::UnicodeEscape:
        if (!isHexDigit(c))
            return fail();
        // The fourth digit returns to String; the value of the escape is not checked.
        if (++m_nCount == 4)
            m_state = State::String;
        return Step::More;
    case State::NumberSign:
        if (c == '0') {
            m_state = State::NumberZero;
            return Step::More;
        }
        if (c >= '1' && c <= '9') {
            m_state = State::NumberInteger;
            return Step::More;
        }
        if (c == '.') {
            m_state = State::NumberBarePoint;
            return Step::More;
        }
        return fail();
    case State::NumberZero:
    case State::NumberInteger:
    case State::NumberPoint:
    case State::NumberFraction:
        return numberTail(c);
    case State::NumberBarePoint:
        if (!isDigit(c))
            return fail();
        m_state = State::NumberFraction;
        return Step::More;
    case State::NumberExponent:
        // A sign is allowed only directly after 'e' or 'E'.
        if (c == '+' || c == '-') {
            m_state = State::NumberExponentSign;
            return Step::More;
        }
        [[fallthrough]];
    case State::NumberExponentSign:
        if (!isDigit(c))
            return fail();
        m_state = State::NumberExponentDigits;
        return Step::More;
    case State::NumberExponentDigits:
        return isDigit(c) ? Step::More : endNumber(c);
    case State::Literal:
        if (c != static_cast<unsigned char>(m_pLiteral[m_nCount]))
            return fail();
        // Example: after "nul", the final 'l' moves m_nCount to 4, where "null" ends, and the
        // value is complete.
        if (m_pLiteral[++m_nCount] == '\0')
            return endValue();
        return Step::More;
    case State::Done:
    // Further input after the end is Invalid too; only reset starts a new scan.
    case State::Failed:
        return fail();
    }
    return fail();
}

} // namespace push
