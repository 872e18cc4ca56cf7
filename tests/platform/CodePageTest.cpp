/*
 * Checks the platform code-page conversions: the ANSI functions follow the environment's locale,
 * while the GBK and UTF-8 functions give the same result under any locale. Each test starts with
 * LC_ALL, LC_CTYPE and LANG unset by the fixture, then sets LANG itself or enters a GBK locale
 * through GbkLocaleScope, and skips the GBK checks when that locale is not installed. The cases
 * cover round trips of one Chinese title, characters a target can't hold, bad input bytes, empty
 * and long texts, UTF-8 validation and truncation on character boundaries.
 */
#include "platform/CodePage.h"

#include "LocaleScope.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace platform;
using testsupport::GbkLocaleScope;
using testsupport::ScopedEnvironment;

namespace {

// One title in three encodings; the tests expect every conversion between these three to be exact,
// in both directions.
const std::string kTitleUtf8 = "Tolvan站长管理工具";
const std::string kTitleGbk = "Tolvan\xD5\xBE\xB3\xA4\xB9\xDC\xC0\xED\xB9\xA4\xBE\xDF";
const std::u16string kTitle = u"Tolvan站长管理工具";

// Every test chooses its locale environment itself.
class CodePageTest : public ::testing::Test {
protected:
    // Each variable is unset for the test's duration, so the host's locale settings can't leak in;
    // LC_ALL and LC_CTYPE take precedence over LANG, so a leftover value would override the LANG a
    // test sets.
    ScopedEnvironment m_lcAll{"LC_ALL", std::nullopt};
    ScopedEnvironment m_lcCtype{"LC_CTYPE", std::nullopt};
    ScopedEnvironment m_lang{"LANG", std::nullopt};
};

TEST_F(CodePageTest, AnsiCodePageFollowsTheEnvironmentsLocaleWithoutChangingTheProcesssOwn)
{
    // Saved so the last check can show that working out the ANSI code page left the process locale
    // as it was.
    const std::string processLocale = std::setlocale(LC_ALL, nullptr);
    struct Case {
        std::optional<std::string> lang;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "UTF-8"},       // nothing set: the C locale, taken as UTF-8
        {"C", "UTF-8"},
        {"POSIX", "UTF-8"},
        {"C.UTF-8", "UTF-8"},
        {"xx_YY.NOSUCH", "UTF-8"},     // a locale that is not installed
    };
    for (const auto& c : cases) {
        // Scoped to one iteration, so each case sets LANG afresh and the previous value is back
        // before the next case.
        ScopedEnvironment lang("LANG", c.lang);
        EXPECT_EQ(ansiCodePageName(), c.expected) << c.lang.value_or("(unset)");
    }
    {
        // The inner block ends the GBK scope before the final check, so the process locale is
        // compared only after that scope is gone.
        GbkLocaleScope gbk;
        if (gbk.available()) {
            EXPECT_EQ(ansiCodePageName(), "GBK");
        }
    }
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
}

TEST_F(CodePageTest, UnderAPlainLocaleAnsiIsUtf8SoChineseSurvives)
{
    ScopedEnvironment lang("LANG", std::string("C"));
    // Under LANG=C the ANSI side is UTF-8, so the UTF-8 title passes through every ANSI conversion
    // unchanged.
    EXPECT_EQ(ansiToUtf16(kTitleUtf8), kTitle);
    EXPECT_EQ(utf16ToAnsi(kTitle), kTitleUtf8);
    EXPECT_EQ(ansiToUtf8(kTitleUtf8), kTitleUtf8);
    EXPECT_EQ(utf8ToAnsi(kTitleUtf8), kTitleUtf8);
}

TEST_F(CodePageTest, UnderAChineseLocaleAnsiIsGbk)
{
    GbkLocaleScope gbk;
    if (!gbk.available())
        GTEST_SKIP() << GbkLocaleScope::kSkipMessage;
    EXPECT_EQ(ansiToUtf16(kTitleGbk), kTitle);
    EXPECT_EQ(utf16ToAnsi(kTitle), kTitleGbk);
    EXPECT_EQ(ansiToUtf8(kTitleGbk), kTitleUtf8);
    EXPECT_EQ(utf8ToAnsi(kTitleUtf8), kTitleGbk);
    // The euro sign has a one-byte form here, 0x80, as the gbkToUtf16 check below also shows,
    // while the Vietnamese letter has none and becomes '?'.
    EXPECT_EQ(utf8ToAnsi("€ ệ"), "\x80 ?");
}

TEST_F(CodePageTest, GbkConversionsNeedNoLocale)
{
    ScopedEnvironment lang("LANG", std::string("C"));
    // LANG=C would make ANSI mean UTF-8, so getting the GBK bytes here shows these two functions
    // use GBK regardless of locale.
    EXPECT_EQ(utf16ToGbk(kTitle), kTitleGbk);
    EXPECT_EQ(gbkToUtf16(kTitleGbk), kTitle);
    EXPECT_EQ(gbkToUtf16("\x80"), u"€");  // code page 936's euro sign
}

TEST_F(CodePageTest, CharactersTheTargetCannotHoldBecomeTheDefaultCharacter)
{
    struct Case {
        std::u16string text;
        std::string gbk;
    };
    // The emoji's surrogate pair yields one '?', not two, and each lone surrogate, wherever it
    // sits, also yields exactly one '?'.
    const Case cases[] = {
        {u"a\u1EC7b", "a?b"},                      // Vietnamese letter, not in GBK
        {u"\uD55C\uAD6D", "??"},                   // Hangul
        {u"x\U0001F600y", "x?y"},                  // a surrogate pair is one character
        {u"x\xD800y", "x?y"},                      // unpaired high surrogate
        {u"x\xDC00", "x?"},                        // unpaired low surrogate at the end
        {u"站\xD83D", "\xD5\xBE?"},                // high surrogate cut off at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16ToGbk(c.text), c.gbk);

    // In UTF-8 the lone surrogate becomes U+FFFD, whose three-byte form is EF BF BD; the emoji
    // round-trips through its four-byte form.
    EXPECT_EQ(utf16ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // UTF-8 holds every character
    EXPECT_EQ(utf16ToUtf8(u"x\U0001F600y"), "x\xF0\x9F\x98\x80y");
    EXPECT_EQ(utf8ToUtf16("x\xF0\x9F\x98\x80y"), u"x\U0001F600y");
}

TEST_F(CodePageTest, InvalidInputBytesBecomeReplacementCharacters)
{
    struct Case {
        std::string input;
        std::u16string expected;
    };
    // A lead byte followed by an invalid trail yields one U+FFFD and the space after it is kept as
    // its own character; a stray 0xFF and a lead byte cut off at the end yield one each.
    const Case gbkCases[] = {
        {"\x81\x20z", u"\uFFFD z"},  // a lead byte without a valid trail byte
        {"a\xFF" "b", u"a\uFFFDb"},
        {"a\xD5", u"a\uFFFD"},       // cut off at the end
    };
    for (const auto& c : gbkCases)
        EXPECT_EQ(gbkToUtf16(c.input), c.expected);

    // Replacement counts differ by case: the overlong pair gives one U+FFFD per byte, the encoded
    // surrogate three, while a truncated three-byte sequence gives just one.
    const Case utf8Cases[] = {
        {"a\xC3(b", u"a\uFFFD(b"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xE7\xAB", u"\uFFFD"},                 // cut off at the end
    };
    for (const auto& c : utf8Cases)
        EXPECT_EQ(utf8ToUtf16(c.input), c.expected);
}

TEST_F(CodePageTest, EmptyAndLongTexts)
{
    EXPECT_EQ(ansiToUtf16(""), u"");
    EXPECT_EQ(utf16ToAnsi(u""), "");
    EXPECT_EQ(gbkToUtf16(""), u"");
    EXPECT_EQ(utf16ToGbk(u""), "");
    EXPECT_EQ(utf8ToUtf16(""), u"");
    EXPECT_EQ(utf16ToUtf8(u""), "");

    // 20,000 repetitions make 40,000 UTF-16 units: 60,000 bytes in GBK (two per Chinese character,
    // one per 'a') and 80,000 in UTF-8.
    std::u16string longText;
    for (int i = 0; i < 20000; ++i)
        longText += u"站a";
    EXPECT_EQ(gbkToUtf16(utf16ToGbk(longText)), longText);
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(longText)), longText);
    // Built with an explicit length so the NUL stays inside the string; the conversion must carry
    // it through instead of stopping at it.
    const std::string embeddedNul("a\0b", 3);
    EXPECT_EQ(utf8ToUtf16(embeddedNul), std::u16string(u"a\0b", 3));
}

TEST_F(CodePageTest, Utf8Validation)
{
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8(kTitleUtf8));
    EXPECT_TRUE(isValidUtf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
    // Each is rejected by a different rule: a truncated lead byte, an overlong form, an encoded
    // surrogate, a value above U+10FFFF, a lone continuation byte and a byte UTF-8 never uses.
    for (const std::string bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xFF"})
        EXPECT_FALSE(isValidUtf8(bad)) << testing::PrintToString(bad);
    EXPECT_FALSE(isValidUtf8(kTitleGbk));
}

TEST_F(CodePageTest, TruncationKeepsWholeCharacters)
{
    ScopedEnvironment lang("LANG", std::string("C"));
    EXPECT_EQ(truncateAnsi("abc", 5), "abc");
    EXPECT_EQ(truncateAnsi("abc", 2), "ab");
    // Under LANG=C each Chinese character is three UTF-8 bytes: a limit of 4 or 5 keeps only the
    // first, 6 keeps both.
    EXPECT_EQ(truncateAnsi("站长", 4), "站");
    EXPECT_EQ(truncateAnsi("站长", 5), "站");
    EXPECT_EQ(truncateAnsi("站长", 6), "站长");
    EXPECT_EQ(truncateAnsi("a\xFF" "bc", 3), "a\xFF" "b");  // invalid bytes count as one byte each
    EXPECT_EQ(truncateAnsi("abc", 0), "");

    GbkLocaleScope gbk;
    if (!gbk.available())
        GTEST_SKIP() << GbkLocaleScope::kSkipMessage;
    // In GBK 'Tolvan' takes 6 bytes and each following character 2, so a 9-byte limit would split
    // the second character and keeps 8, while 10 ends on a boundary.
    EXPECT_EQ(truncateAnsi(kTitleGbk, 9), kTitleGbk.substr(0, 8));
    EXPECT_EQ(truncateAnsi(kTitleGbk, 10), kTitleGbk.substr(0, 10));
}

} // namespace
