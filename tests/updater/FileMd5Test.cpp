// Which manifest md5 texts are checked, and how a file is compared with one.
#include "updater/FileMd5.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// md5("new a")
const std::string kNewA = "49746909ac6ede6a7a85f557a212a066";

TEST(FileMd5Test, OnlyThirtyTwoHexDigitsAreAChecksum)
{
    // Lowercase and uppercase forms of the same 32 digits both pass, so letter case is not
    // checked.
    for (const std::string& text : {kNewA, std::string("49746909AC6EDE6A7A85F557A212A066")})
        EXPECT_TRUE(IsMd5Text(text)) << text;
    // Each rejected text fails in one way: empty, 31 digits, 33 digits, a non-hex g, a word, or a
    // leading blank.
    for (const std::string& text : {std::string(), kNewA.substr(1), kNewA + "0", "g" + kNewA.substr(1),
                                   std::string("none"), " " + kNewA.substr(1)})
        EXPECT_FALSE(IsMd5Text(text)) << text;
}

TEST(FileMd5Test, AFileMatchesItsChecksumInEitherCase)
{
    testsupport::TempFolder folder("fetchwell-md5");
    const std::string path = folder.file("a.dll");
    testsupport::writeFile(path, "new a");
    // FileMd5 gives lowercase hex, so the uppercase match below shows that the comparison ignores
    // case.
    ASSERT_EQ(FileMd5(path), kNewA);
    EXPECT_TRUE(FileMatchesMd5(path, kNewA));
    EXPECT_TRUE(FileMatchesMd5(path, "49746909AC6EDE6A7A85F557A212A066"));
    EXPECT_FALSE(FileMatchesMd5(path, "00000000000000000000000000000000"));
    // A missing file counts as a mismatch.
    EXPECT_FALSE(FileMatchesMd5(folder.file("missing"), kNewA));
}

} // namespace
