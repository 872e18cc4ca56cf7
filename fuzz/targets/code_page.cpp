// The code-page conversions: UTF-8, UTF-16, GBK and the ANSI code page of
// the environment (UTF-8 and, when the machine can make the locale, GBK).
//
// Properties:
//  - isValidUtf8 agrees with a decoder written here from the UTF-8 rules;
//  - valid UTF-8 survives UTF-8 -> UTF-16 -> UTF-8 unchanged, and every
//    UTF-8 the layer makes is valid;
//  - UTF-16 survives UTF-16 -> UTF-8 -> UTF-16, unpaired surrogates becoming
//    U+FFFD;
//  - GBK that decodes without a replacement character encodes back to the
//    same bytes, and whatever GBK the layer makes decodes without one;
//  - truncateAnsi gives the longest start of at most n bytes that does not
//    cut a character: a prefix, whole when it fits, and valid UTF-8 when the
//    text was.

#include "FuzzProperty.h"
#include "LocaleScope.h"
#include "platform/CodePage.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace platform;

bool referenceValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = text[i];
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const unsigned char next = text[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::u16string withSurrogatesReplaced(std::u16string_view text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += unit;
            out += text[++i];
        } else {
            out += high || low ? u'\uFFFD' : unit;
        }
    }
    return out;
}

void checkUtf8(const std::string& text)
{
    const bool valid = isValidUtf8(text);
    fuzz::require(valid == referenceValidUtf8(text), "isValidUtf8 follows the UTF-8 rules", fuzz::visible(text));
    const std::string back = utf16ToUtf8(utf8ToUtf16(text));
    fuzz::require(isValidUtf8(back), "UTF-8 made from UTF-16 is valid", fuzz::visible(back));
    if (valid)
        fuzz::require(back == text, "valid UTF-8 survives UTF-16", fuzz::visible(text) + " -> " + fuzz::visible(back));
}

void checkUtf16(const std::u16string& text)
{
    const std::string utf8 = utf16ToUtf8(text);
    fuzz::require(isValidUtf8(utf8), "UTF-8 made from any UTF-16 is valid", fuzz::visible(text));
    const std::u16string back = utf8ToUtf16(utf8);
    fuzz::require(back == withSurrogatesReplaced(text), "UTF-16 survives UTF-8 but for unpaired surrogates",
                  fuzz::visible(text) + " -> " + fuzz::visible(back));
}

void checkGbk(const std::string& bytes, const std::u16string& text)
{
    const std::u16string decoded = gbkToUtf16(bytes);
    if (decoded.find(u'\uFFFD') == std::u16string::npos)
        fuzz::require(utf16ToGbk(decoded) == bytes, "GBK decoded whole encodes back to its bytes",
                      fuzz::visible(bytes));
    const std::string encoded = utf16ToGbk(text);
    fuzz::require(gbkToUtf16(encoded).find(u'\uFFFD') == std::u16string::npos, "GBK made from UTF-16 decodes whole",
                  fuzz::visible(text) + " -> " + fuzz::visible(encoded));
}

void checkTruncation(const std::string& text, std::size_t limit)
{
    const std::string cut = truncateAnsi(text, limit);
    fuzz::require(cut.size() <= limit && text.compare(0, cut.size(), cut) == 0, "truncateAnsi gives a short prefix",
                  fuzz::visible(text) + " / " + std::to_string(limit) + " -> " + fuzz::visible(cut));
    if (text.size() <= limit)
        fuzz::require(cut == text, "a text that fits is not cut");
    // Decoding the cut text gives the decoded whole's start (nothing split).
    const std::u16string whole = ansiToUtf16(text);
    const std::u16string start = ansiToUtf16(cut);
    if (ansiCodePageName() == "UTF-8" && isValidUtf8(text)) {
        fuzz::require(isValidUtf8(cut), "valid UTF-8 is cut between characters", fuzz::visible(cut));
        fuzz::require(whole.compare(0, start.size(), start) == 0, "the cut text decodes as the whole's start");
        fuzz::require(cut.size() + 3 >= std::min(limit, text.size()), "at most one character is dropped");
    }
}

std::unique_ptr<testsupport::GbkLocaleScope> gbkLocale;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Makes (once) and checks the Chinese locale; its scope is entered per input.
    gbkLocale = std::make_unique<testsupport::GbkLocaleScope>();
    if (!gbkLocale->available())
        std::fprintf(stderr, "code_page: %s; the ANSI code page is tried as UTF-8 only\n",
                     testsupport::GbkLocaleScope::kSkipMessage);
    gbkLocale.reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool underGbk = input.ConsumeBool();
    const std::size_t limit = input.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);

    checkUtf8(bytes);
    checkUtf16(units);
    checkGbk(bytes, units);

    std::unique_ptr<testsupport::GbkLocaleScope> scope;
    if (underGbk)
        scope = std::make_unique<testsupport::GbkLocaleScope>();
    checkTruncation(bytes, limit);
    if (scope && scope->available()) {
        fuzz::require(ansiCodePageName() == "GBK", "the Chinese locale's code page is GBK", ansiCodePageName());
        fuzz::require(ansiToUtf16(bytes) == gbkToUtf16(bytes), "ANSI is GBK under the Chinese locale");
    }
    return 0;
}
