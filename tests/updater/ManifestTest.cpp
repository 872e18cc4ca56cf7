// Reading update.xml and deciding whether it offers another version.
#include "TestSupport.h"

#include "updater/InstalledVersion.h"
#include "updater/ParseManifest.h"
#include "updater/UpdaterGlobals.h"

#include <gtest/gtest.h>

using testsupport::TempFolder;
using testsupport::writeFile;

namespace {

// Sentinel put into g_strLastError before each test, so a case can show that parsing left the last
// error as it was rather than overwriting or clearing it.
constexpr const char* kUnchanged = "(unchanged)";

// Each test gets a fresh temporary program folder whose configure.ini records version 4.4.0, and
// the shared updater globals are reset, so no result carries over from one test to the next.
class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program folder is set first because installVersion and parse write into m_folder,
        // and the parser reads configure.ini from the program folder.
        SetProgramFolder(m_folder.path());
        installVersion("4.4.0");
        g_strLastError = kUnchanged;
        g_strServerVersion.clear();
    }

    void installVersion(const std::string& version)
    {
        // An empty version leaves out the version= line entirely, which is how the "" installed
        // case gets a configure.ini with no version; the updatexmlurl line is always written.
        writeFile(m_folder.file("configure.ini"),
                  "[LinkInfo]\nupdatexmlurl=http://127.0.0.1/update.xml\n" +
                      (version.empty() ? std::string() : "version=" + version + "\n"));
    }

    // Writes the text to update.xml in the program folder and parses that file; the parameterised
    // tests read its return value as whether another version is offered.
    bool parse(const std::string& xml)
    {
        writeFile(m_folder.file("update.xml"), xml);
        return ParseManifest(m_folder.file("update.xml"));
    }

    TempFolder m_folder{"fetchwell-manifest"};
};

// The comment comes first and the version attributes are in reverse order, yet the result is
// major.minor.small, 4.4.1. Both children of the first list are taken whatever their element
// names; the entry in the second list is not.
TEST_F(ManifestTest, PositionsNotNamesDecide)
{
    ASSERT_TRUE(parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<anything>
  <!-- the version comes first -->
  <v platform="x86" smallversion="1" minorversion="4" majorversion="4"/>
  <list>
    <f url="http://127.0.0.1/TolvanClient" name="TolvanClient" postfix="exe" status="1"
       storagelocation="root" md5="0123456789abcdef0123456789ABCDEF"/>
    <g name="plugins\看板.dll"/>
  </list>
  <list><ignored url="http://127.0.0.1/x" name="x"/></list>
</anything>)"));
    EXPECT_EQ(g_strServerVersion, "4.4.1");
    // Two entries: f and g from the first list; the element in the later list does not count.
    ASSERT_EQ(g_updateFiles.size(), 2u);
    const UpdateFileInfo& first = g_updateFiles[0];
    EXPECT_EQ(first.strUrl, "http://127.0.0.1/TolvanClient");
    EXPECT_EQ(first.strName, "TolvanClient");
    EXPECT_EQ(first.strPostfix, "exe");
    EXPECT_EQ(first.strStatus, "1");
    EXPECT_EQ(first.strStorageLocation, "root");
    EXPECT_EQ(first.strMd5, "0123456789abcdef0123456789ABCDEF");
    // Missing attributes read as empty text.
    const UpdateFileInfo& second = g_updateFiles[1];
    // The backslash and the non-ASCII characters come through unchanged, so names are stored as
    // written in the manifest.
    EXPECT_EQ(second.strName, "plugins\\看板.dll");
    EXPECT_EQ(second.strUrl, "");
    EXPECT_EQ(second.strMd5, "");
}

TEST_F(ManifestTest, EmptyFileListStillOffersTheVersion)
{
    // An empty file list still makes parse return true, because 5.0.0 differs from the installed
    // 4.4.0.
    EXPECT_TRUE(parse(R"(<r><v majorversion="5" minorversion="0" smallversion="0"/><files/></r>)"));
    EXPECT_EQ(g_strServerVersion, "5.0.0");
    EXPECT_TRUE(g_updateFiles.empty());
}

// One row: the installed version text written to configure.ini, the attribute text spliced into
// the version element, whether parse should return true, and the expected g_strServerVersion.
struct VersionCase {
    const char* installed;
    const char* manifestVersion;  // attributes of the version element
    bool offered;
    const char* serverVersion;
};

// gtest uses this overload to print a failing parameter as readable text.
void PrintTo(const VersionCase& value, std::ostream* out)
{
    *out << "installed \"" << value.installed << "\", manifest " << value.manifestVersion;
}

class VersionComparisonTest : public ManifestTest, public ::testing::WithParamInterface<VersionCase> {};

// The comparison is on text: "4.4.0" against "4.4.0" is equal, so nothing is offered. "4.4.00"
// against "4.4.0" is offered although the numbers are equal. An installed "" differs from "4.4.0"
// and is offered too.
TEST_P(VersionComparisonTest, AnyByteDifferenceIsANewVersion)
{
    installVersion(GetParam().installed);
    const bool offered = parse(std::string("<r><v ") + GetParam().manifestVersion +
                               "/><files><f name=\"a\" url=\"http://127.0.0.1/a\"/></files></r>");
    EXPECT_EQ(offered, GetParam().offered);
    EXPECT_EQ(g_strServerVersion, GetParam().serverVersion);
    // IsNewVersion must give the same answer as parse's return value after the same manifest.
    EXPECT_EQ(IsNewVersion(), GetParam().offered);
    // When nothing is offered, a fixed message is set and the file list stays empty, even though
    // the manifest listed file "a".
    if (!GetParam().offered) {
        EXPECT_EQ(g_strLastError, "当前版本为最新版本，无需更新");
        EXPECT_TRUE(g_updateFiles.empty());
    }
}

// In the last row the version element has no attributes. The three missing parts read as empty and
// join to "..", which equals the installed "..", so nothing is offered.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionComparisonTest,
    ::testing::Values(
        VersionCase{"4.4.0", R"(majorversion="4" minorversion="4" smallversion="0")", false, "4.4.0"},
        VersionCase{"4.4.1", R"(majorversion="4" minorversion="4" smallversion="0")", true, "4.4.0"},
        VersionCase{"4.4.0", R"(majorversion="4" minorversion="4" smallversion="00")", true, "4.4.00"},
        VersionCase{"", R"(majorversion="4" minorversion="4" smallversion="0")", true, "4.4.0"},
        VersionCase{"..", "", false, ".."}));

// One refused manifest: the test name, the XML text, and the g_strLastError expected after
// parsing.
struct BrokenManifest {
    const char* name;
    const char* xml;
    const char* lastError;  // kUnchanged: the last error stays as it was
};

// Test names show the case, not its bytes.
void PrintTo(const BrokenManifest& value, std::ostream* out) { *out << value.name; }

class BrokenManifestTest : public ManifestTest, public ::testing::WithParamInterface<BrokenManifest> {};

// Every case must return false and leave no files queued. Structural gaps keep kUnchanged as the
// last error; bad names or versions put their own text there.
TEST_P(BrokenManifestTest, IsRefusedWithItsText)
{
    EXPECT_FALSE(parse(GetParam().xml));
    EXPECT_EQ(g_strLastError, GetParam().lastError);
    EXPECT_TRUE(g_updateFiles.empty());
}

// Only the first bad name is reported: the empty name comes before the traversal. "bin/a.dll" and
// "bin\a.dll" count as the same file. The &#10; entity becomes a real line break inside
// smallversion, and that version is refused. The lambda names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Manifests, BrokenManifestTest,
    ::testing::Values(
        BrokenManifest{"NoRoot", "<?xml version=\"1.0\"?>\n<!-- nothing else -->\n", kUnchanged},
        BrokenManifest{"RootWithoutChildren", "<root/>", kUnchanged},
        BrokenManifest{"RootWithTextOnly", "<root>text</root>", kUnchanged},
        BrokenManifest{"NoFileList", R"(<r><v majorversion="9" minorversion="9" smallversion="9"/></r>)", kUnchanged},
        BrokenManifest{"EscapingName",
                       R"(<r><v majorversion="9" minorversion="0" smallversion="0"/><l>
                          <f name="a.dll" url="http://127.0.0.1/a"/><f name="..\..\etc\passwd" url="http://127.0.0.1/p"/>
                          </l></r>)",
                       "更新文件名无效：..\\..\\etc\\passwd"},
        BrokenManifest{"EmptyNameThenTraversal",
                       R"(<r><v majorversion="9" minorversion="0" smallversion="0"/><l>
                          <f name="" url="http://127.0.0.1/e"/><f name="../../outside.txt" url="http://127.0.0.1/o"/>
                          </l></r>)",
                       "更新文件名无效：（空）"},
        BrokenManifest{"FileThatIsAnotherNamesFolder",
                       R"(<r><v majorversion="9" minorversion="0" smallversion="0"/><l>
                          <f name="plugins"/><f name="plugins/a.dll"/></l></r>)",
                       "更新文件名无效：plugins"},
        BrokenManifest{"SameFileTwice",
                       R"(<r><v majorversion="9" minorversion="0" smallversion="0"/><l>
                          <f name="bin/a.dll"/><f name="bin\a.dll"/></l></r>)",
                       "更新文件名无效：bin\\a.dll"},
        BrokenManifest{"VersionWithLineBreak",
                       R"(<r><v majorversion="9" minorversion="0" smallversion="0&#10;updatexmlurl=x"/><l/></r>)",
                       "更新版本号无效：9.0.0\nupdatexmlurl=x"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text alone, without a file or an installed version: what a caller
// outside the run (a fuzz target) relies on.
TEST(ManifestTextTest, IsReadWithoutFilesOrSettings)
{
    using Status = ManifestContent::Status;
    // The lines end in CR LF, and the second f element has no attributes. Its name reads as empty,
    // so FindManifestProblem reports it even though the status is Read.
    const ManifestContent read = ReadManifestText(
        "<r>\r\n<v majorversion=\"1\" minorversion=\"2\" smallversion=\"3\"/>\r\n<l><f name=\"a\"/><f/></l></r>");
    EXPECT_EQ(read.status, Status::Read);
    EXPECT_EQ(read.strVersion, "1.2.3");
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(FindManifestProblem(read), "更新文件名无效：（空）");

    // A version but no list gives NoFileList, neither gives NoVersion, and empty text gives
    // Malformed.
    EXPECT_EQ(ReadManifestText("<r><v/></r>").status, Status::NoFileList);
    EXPECT_EQ(ReadManifestText("<r/>").status, Status::NoVersion);
    EXPECT_EQ(ReadManifestText("").status, Status::Malformed);
    // CR LF and a lone CR each end one line, as in a file.
    const ManifestContent malformed = ReadManifestText("<r>\r\n\r<v>\r\n</r>");
    EXPECT_EQ(malformed.status, Status::Malformed);
    EXPECT_TRUE(malformed.strError.ends_with("错误行为：4")) << malformed.strError;
}

TEST_F(ManifestTest, MalformedXmlReportsTheLibraryTextAndLine)
{
    EXPECT_FALSE(parse("<root>\n  <v majorversion=\"4\"/>\n  <files>\n    <file name=\"a\" </files>\n</root>\n"));
    const std::string suffix = "错误行为：4";
    ASSERT_GT(g_strLastError.size(), suffix.size());
    EXPECT_EQ(g_strLastError.substr(g_strLastError.size() - suffix.size()), suffix) << g_strLastError;
}

} // namespace
