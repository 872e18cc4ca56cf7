/*
 * Checks D-Bus signatures by measuring the complete type at the start of a string. typeLength
 * recurses into array elements, dictionary entries and structure members, counts array and
 * structure nesting separately against the limit, and returns 0 for anything malformed.
 * isSingleCompleteType accepts a signature only when one type covers all of it and it keeps within
 * the 255-byte limit.
 */
#include "com/bus/Signature.h"

#include <string_view>

namespace com::bus {
namespace {

// D-Bus allows 32 nested arrays and 32 nested structures.
constexpr int kMaxNesting = 32;

std::size_t typeLength(std::string_view signature, int arrays, int structures)
{
    if (signature.empty())
        return 0;
    const char code = signature.front();
    // Basic types and variants each take one character.
    if (isBasicTypeCode(code) || code == 'v')
        return 1;
    if (code == 'a') {
        if (arrays >= kMaxNesting)
            return 0;
        if (signature.size() > 1 && signature[1] == '{') {
            // a{KV}: a basic key and one complete value
            if (signature.size() < 5 || !isBasicTypeCode(signature[2]))
                return 0;
            // A dictionary entry counts as a structure level as well as an array level.
            const std::size_t value = typeLength(signature.substr(3), arrays + 1, structures + 1);
            // For "a{sv}", value is 1 and signature[4] is '}', so the length is 4 + 1 = 5.
            if (value == 0 || signature.size() <= 3 + value || signature[3 + value] != '}')
                return 0;
            return 4 + value;
        }
        const std::size_t element = typeLength(signature.substr(1), arrays + 1, structures);
        return element == 0 ? 0 : 1 + element;
    }
    if (code == '(') {
        if (structures >= kMaxNesting)
            return 0;
        std::size_t position = 1;
        int members = 0;
        while (position < signature.size() && signature[position] != ')') {
            const std::size_t member = typeLength(signature.substr(position), arrays, structures + 1);
            if (member == 0)
                return 0;
            position += member;
            ++members;
        }
        // A missing ')' or an empty "()" is rejected; for "(si)" the position ends at 3 and the
        // length is 4.
        if (position >= signature.size() || members == 0)
            return 0;
        return position + 1;
    }
    return 0;
}

} // namespace

bool isBasicTypeCode(char code)
{
    return std::string_view("ybnqiuxtdsogh").find(code) != std::string_view::npos;
}

std::size_t completeTypeLength(std::string_view signature) { return typeLength(signature, 0, 0); }

bool isSingleCompleteType(std::string_view signature)
{
    // An empty signature is refused outright, so a zero length never counts as a match.
    return signature.size() <= 255 && !signature.empty() && completeTypeLength(signature) == signature.size();
}

} // namespace com::bus
