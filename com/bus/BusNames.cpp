/*
 * Checks D-Bus name forms with plain ASCII tests. Bus names and interface names share one
 * dotted-element scanner, which differs per caller only in whether '-' is allowed and whether an
 * element may start with a digit. Object paths and member names each have their own loop.
 */
#include "com/bus/BusNames.h"

#include <algorithm>

namespace com::bus {
namespace {

constexpr std::size_t kMaxNameLength = 255;

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Dot-separated elements of letters, digits, '_' and (when allowed) '-'.
// `digitFirst`: an element may start with a digit (unique names).
bool isDottedName(std::string_view name, bool dashAllowed, bool digitFirst)
{
    if (name.empty() || name.size() > kMaxNameLength)
        return false;
    int elements = 0;
    std::size_t start = 0;
    // For example, "org.tolvan" gives two elements and passes, "org" has only one and fails, and
    // "a.b." ends with an empty element and fails.
    while (true) {
        // find returns npos when no dot is left, and min clamps that to the size, so the last
        // element runs to the end of the name.
        const std::size_t end = std::min(name.find('.', start), name.size());
        const std::string_view element = name.substr(start, end - start);
        if (element.empty() || (!digitFirst && isDigit(element.front())))
            return false;
        for (char c : element)
            if (!isAsciiLetter(c) && !isDigit(c) && c != '_' && !(dashAllowed && c == '-'))
                return false;
        ++elements;
        if (end == name.size())
            break;
        start = end + 1;
    }
    return elements >= 2;
}

} // namespace

bool isWellKnownBusName(std::string_view name) { return isDottedName(name, true, false); }

bool isUniqueBusName(std::string_view name)
{
    // The ':' is stripped and digitFirst is set, so elements such as "1" in ":1.42" may start with
    // a digit.
    return name.size() > 1 && name.front() == ':' && isDottedName(name.substr(1), true, true);
}

bool isInterfaceName(std::string_view name) { return isDottedName(name, false, false); }

bool isObjectPath(std::string_view path)
{
    // A lone "/" is valid. A trailing '/' or a "//" would make an empty element, and both are
    // rejected.
    if (path.empty() || path.front() != '/')
        return false;
    if (path.size() == 1)
        return true;
    if (path.back() == '/')
        return false;
    char previous = '/';
    for (char c : path.substr(1)) {
        if (c == '/' && previous == '/')
            return false;
        if (c != '/' && !isAsciiLetter(c) && !isDigit(c) && c != '_')
            return false;
        previous = c;
    }
    return true;
}

bool isMemberName(std::string_view name)
{
    // Unlike bus names, a member name has no dots and no '-'.
    if (name.empty() || name.size() > kMaxNameLength || isDigit(name.front()))
        return false;
    for (char c : name)
        if (!isAsciiLetter(c) && !isDigit(c) && c != '_')
            return false;
    return true;
}

} // namespace com::bus
