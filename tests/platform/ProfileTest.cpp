/*
 * Tests readProfileString and writeProfileString, which read and write INI files, against the tray
 * tool's settings reader and writer. The tray tool's side is driven through the
 * qsettings_probe_helper program, with values hex-encoded on its command line and in its output.
 * Both sides must read each other's files and write the same line for every tricky value.
 * Hand-written files must follow the lookup rules checked below. Writes must keep unrelated lines,
 * wait for Qt's lock file and replace the file while keeping its mode. The fixture unsets LC_ALL
 * and LANG, and one test switches to a GBK locale through GbkLocaleScope.
 */
#include "platform/Profile.h"

#include "LocaleScope.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QString>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <thread>

using namespace platform;
using testsupport::GbkLocaleScope;
using testsupport::ScopedEnvironment;
using testsupport::TempFolder;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The probe is built beside the test program, in testDir.
std::string probeProgram() { return testsupport::testDir() + "/qsettings_probe_helper"; }

// What the tray tool's settings reader makes of the keys ("Group/key"):
// the text, or nothing when the key is missing or does not read as one text.
std::vector<std::optional<std::string>> qtRead(const std::string& file, const std::vector<std::string>& keys)
{
    // The file comes first, then the "get" command, then one argument per key.
    QStringList args{QString::fromStdString(file), "get"};
    for (const auto& key : keys)
        args << QString::fromStdString(key);
    const auto result = testsupport::runProgram(probeProgram(), args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::optional<std::string>> values;
    // The probe prints one line per key. "QString <hex>" marks a text value, and any other first
    // word makes that key's entry std::nullopt. Hex decoding keeps newlines and NULs intact.
    for (const QString& line : QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts)) {
        const auto parts = line.split(' ');
        if (parts[0] == "QString")
            values.push_back(QByteArray::fromHex(parts.value(1).toLatin1()).toStdString());
        else
            values.push_back(std::nullopt);
    }
    EXPECT_EQ(values.size(), keys.size());
    // EXPECT_EQ only records a mismatch. The resize still guarantees one entry per key, so callers
    // can index by key position.
    values.resize(keys.size());
    return values;
}

std::optional<std::string> qtRead(const std::string& file, const std::string& key)
{
    return qtRead(file, std::vector{key}).front();
}

// Stores texts the way the tray tool does.
void qtWrite(const std::string& file, const std::vector<std::pair<std::string, std::string>>& values)
{
    QStringList args{QString::fromStdString(file), "set"};
    for (const auto& [key, value] : values)
        args << QString::fromStdString(key) << QString(QByteArray::fromStdString(value).toHex());
    const auto result = testsupport::runProgram(probeProgram(), args);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
}

std::string lineOf(const std::string& content, const std::string& start)
{
    // Prefixing "\n" makes the match start a line. Callers pass "k1=" with the '=', so it cannot
    // match "k10=". For example, "[G]\nk1=x\nk10=y\n" with "k1=" gives "k1=x". Any trailing '\r'
    // stays part of the result.
    const auto at = content.find("\n" + start);
    if (at == std::string::npos)
        return {};
    return content.substr(at + 1, content.find('\n', at + 1) - at - 1);
}

// Values whose spelling in the file matters, written by either side.
const std::vector<std::string> kTrickyValues = {
    "4.4.0",
    "http://127.0.0.1:8080/update/update.xml",
    "http://h/p?a=1&b=2;c=3,d=\"4\"",
    "a;b",
    "a,b",
    "a=b",
    "\"quoted\"",
    "say \"hi\"",
    "  leading and trailing  ",
    "C:\\dir\\file",
    "tab\there, new\nline",
    "@at the start",
    "Tolvan站长管理工具 é",
    "",
};

class ProfileTest : public ::testing::Test {
protected:
    TempFolder m_folder{"tolvan-profile"};
    // Every test gets its own folder, so m_file starts out missing.
    std::string m_file = m_folder.file("configure.ini");
    // std::nullopt unsets the variable, so neither LC_ALL nor LANG picks the locale for these
    // tests.
    ScopedEnvironment m_lcAll{"LC_ALL", std::nullopt};
    ScopedEnvironment m_lang{"LANG", std::nullopt};
};

TEST_F(ProfileTest, QtReadsWhatTheProfileFunctionsWriteAndWritesItTheSameWay)
{
    const std::string qtFile = m_folder.file("qt.ini");
    std::vector<std::pair<std::string, std::string>> qtValues;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i) {
        const std::string key = "k" + std::to_string(i);
        // Each value goes under its own key, so one key's spelling cannot disturb another's.
        ASSERT_TRUE(writeProfileString(m_file, "LinkInfo", key, kTrickyValues[i]));
        qtValues.push_back({"LinkInfo/" + key, kTrickyValues[i]});
        keys.push_back("LinkInfo/" + key);
    }
    const auto read = qtRead(m_file, keys);
    // Qt writes the same values to a separate file, giving a line to compare against for every
    // key.
    qtWrite(qtFile, qtValues);
    const std::string ours = readFile(m_file);
    const std::string theirs = readFile(qtFile);
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i) {
        const std::string key = "k" + std::to_string(i) + "=";
        EXPECT_EQ(read[i], kTrickyValues[i]) << key;
        // This guards the comparison on the next line, which would also pass if neither file had
        // the key.
        EXPECT_FALSE(lineOf(ours, key).empty()) << key;
        EXPECT_EQ(lineOf(ours, key), lineOf(theirs, key));
    }
}

TEST_F(ProfileTest, ReadsWhatQtWrites)
{
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i)
        values.push_back({"LinkInfo/k" + std::to_string(i), kTrickyValues[i]});
    // The length 3 keeps the NUL and the '1' after it. Splitting the literal stops "\0" followed
    // by "1" from being read as the single escape "\01".
    values.push_back({"LinkInfo/with nul", std::string("a\0" "1", 3)});
    qtWrite(m_file, values);
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i)
        EXPECT_EQ(readProfileString(m_file, "LinkInfo", "k" + std::to_string(i), "default"), kTrickyValues[i]);
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "with nul"), std::string("a\0" "1", 3));
}

TEST_F(ProfileTest, QtReadsAByteOrderMarkInsideAValue)
{
    // Qt's reader drops a raw U+FEFF where a run of plain text starts.
    const std::string bom = "\xEF\xBB\xBF";
    // The mark sits at the very start, after a tab, in the middle of a word and before a digit.
    // Our own reader returns each one unchanged, and Qt must as well.
    const std::vector<std::string> values = {bom + "start", "tab\t" + bom + "after", "mid" + bom + "dle", bom + "a1"};
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < values.size(); ++i) {
        keys.push_back("LinkInfo/k" + std::to_string(i));
        ASSERT_TRUE(writeProfileString(m_file, "LinkInfo", "k" + std::to_string(i), values[i]));
        EXPECT_EQ(readProfileString(m_file, "LinkInfo", "k" + std::to_string(i)), values[i]);
    }
    const auto read = qtRead(m_file, keys);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(read[i], values[i]) << i;
}

TEST_F(ProfileTest, NamesAgreeWithQtsSpelling)
{
    qtWrite(m_file, {{"Sec tion/key with space", "1"}, {"LinkInfo/键", "2"}, {"LinkInfo/a;b", "3"}});
    EXPECT_EQ(readProfileString(m_file, "Sec tion", "key with space"), "1");
    // The section "linkinfo" matches Qt's "LinkInfo" because section names compare without regard
    // to case.
    EXPECT_EQ(readProfileString(m_file, "linkinfo", "键"), "2");
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "a;b"), "3");

    ASSERT_TRUE(writeProfileString(m_file, "New Group", "new key", "4"));
    ASSERT_TRUE(writeProfileString(m_file, "LinkInfo", "名字", "5"));
    // Names with a space or CJK characters written by us must reach Qt under the same names, next
    // to the key Qt wrote itself.
    EXPECT_EQ(qtRead(m_file, std::vector<std::string>{"New Group/new key", "LinkInfo/名字", "LinkInfo/键"}),
              (std::vector<std::optional<std::string>>{"4", "5", "2"}));
}

TEST_F(ProfileTest, ReadsHandWrittenFilesAsWindowsDoes)
{
    // The file starts with a UTF-8 byte order mark, uses CRLF, and has a comment line. It also has
    // blanks around a value and a section header with blanks inside its brackets.
    writeFile(m_file,
              "\xEF\xBB\xBF; installed by hand\r\n"
              "[title]\r\n"
              "title = Tolvan站长管理工具 \r\n"
              "[ URL ]\r\n"
              "url=http://site/login.aspx;jsessionid=1,2\r\n"
              ";url=commented out\r\n"
              "quoted=\"  kept blanks  \"\r\n"
              "path=C:\\dir\\file\r\n"
              "empty=\r\n"
              "dup=first\r\n"
              "dup=second\r\n"
              "[other]\r\n"
              "only=here\r\n"
              "[url]\r\n"
              "late=second section of the same name\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Blanks are trimmed from names and values. Sections and keys match without regard to case,
    // and "[ URL ]" answers to "url". Surrounding quotes are removed but the blanks inside them
    // stay, and backslashes are literal. The first "dup" wins. Only the first section named "url"
    // is searched, so "late" gives the default. A commented-out line is not a key, even when asked
    // for as ";url".
    const Case cases[] = {
        {"title", "title", "Tolvan站长管理工具"},
        {"TITLE", "Title", "Tolvan站长管理工具"},
        {"url", "url", "http://site/login.aspx;jsessionid=1,2"},
        {"url", "quoted", "  kept blanks  "},
        {"url", "path", "C:\\dir\\file"},
        {"url", "empty", ""},
        {"url", "dup", "first"},
        {"url", "only", "default"},
        {"url", "late", "default"},
        {"missing", "url", "default"},
        {"url", ";url", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readProfileString(m_file, c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
    // A missing file gives the default, or an empty text when no default is passed.
    EXPECT_EQ(readProfileString(m_folder.file("none.ini"), "url", "url", "default"), "default");
    EXPECT_EQ(readProfileString(m_folder.file("none.ini"), "url", "url"), "");
}

TEST_F(ProfileTest, WritesKeepEveryOtherLineAndTheKeysPlace)
{
    writeFile(m_file,
              "; settings\r\n"
              "[LinkInfo]\r\n"
              "Version=4.4.0\r\n"
              "updatexmlurl=http://127.0.0.1/update.xml\r\n"
              "Version=stale duplicate\r\n"
              "\r\n"
              "[Other]\r\n"
              "x=1");
    // "version" under "linkinfo" rewrites the first "Version" line in place, keeping its spelling,
    // and the stale duplicate is dropped. "pushUrl" is appended after the section's last key,
    // before the blank line. The unterminated "x=1" gains a CRLF, as the new blank line and
    // "[New]" section do. "a;b" is written in quotes.
    ASSERT_TRUE(writeProfileString(m_file, "linkinfo", "version", "4.4.1"));
    ASSERT_TRUE(writeProfileString(m_file, "LinkInfo", "pushUrl", "push.example"));
    ASSERT_TRUE(writeProfileString(m_file, "Other", "y", "2"));
    ASSERT_TRUE(writeProfileString(m_file, "New", "z", "a;b"));
    EXPECT_EQ(readFile(m_file),
              "; settings\r\n"
              "[LinkInfo]\r\n"
              "Version=4.4.1\r\n"
              "updatexmlurl=http://127.0.0.1/update.xml\r\n"
              "pushUrl=push.example\r\n"
              "\r\n"
              "[Other]\r\n"
              "x=1\r\n"
              "y=2\r\n"
              "\r\n"
              "[New]\r\n"
              "z=\"a;b\"\r\n");
    // The tray tool's reader, which minds case, still finds the key it had.
    EXPECT_EQ(qtRead(m_file, "LinkInfo/Version"), "4.4.1");
    // Our lookup ignores case, so "VERSION" finds the line still spelled "Version".
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "VERSION"), "4.4.1");
}

TEST_F(ProfileTest, SeesTheTrayToolsWritesAndTheTrayToolSeesOurs)
{
    qtWrite(m_file, {{"LinkInfo/logoutUrl", ""}, {"LinkInfo/pushUrl", ""}, {"LinkInfo/Port", ""}});
    // The second Qt write must leave the empty keys from the first write in place, alongside the
    // new ones.
    qtWrite(m_file, {{"LinkInfo/version", "4.4.0"}, {"LinkInfo/updatexmlurl", "http://127.0.0.1/u.xml?a=1"}});
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "version"), "4.4.0");
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "updatexmlurl"), "http://127.0.0.1/u.xml?a=1");
    ASSERT_TRUE(writeProfileString(m_file, "LinkInfo", "version", "4.4.1"));
    // Qt writes after our write, yet it must keep our version value.
    qtWrite(m_file, {{"LinkInfo/Port", "40008"}});
    EXPECT_EQ(qtRead(m_file, "LinkInfo/version"), "4.4.1");
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "port"), "40008");
}

TEST_F(ProfileTest, ConcurrentWritesOfBothKindsLoseNothing)
{
    writeFile(m_file, "[LinkInfo]\nversion=\n");
    // The probe writes pushUrl 100 times in the "repeat" mode. The test waits for its first write
    // so that both writers run at once.
    testsupport::RunningProgram trayTool(probeProgram(), {QString::fromStdString(m_file), "repeat",
                                                          "LinkInfo/pushUrl", "host", "100"});
    ASSERT_TRUE(trayTool.started());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !readProfileString(m_file, "LinkInfo", "pushUrl").empty(); }));
    // Each of our values is one byte longer than the one before, so the Qt
    // writer always notices that the file changed.
    std::string version;
    // Each of our 100 writes appends one '1' to version, so the value grows from "1" to a hundred
    // ones.
    for (int round = 0; round < 100; ++round) {
        version += "1";
        ASSERT_TRUE(writeProfileString(m_file, "LinkInfo", "version", version));
    }
    ASSERT_TRUE(trayTool.waitForExit(60000));
    EXPECT_EQ(trayTool.exitCode(), 0);
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "version"), version);
    // Both last values survive: ours for version and the probe's last write, "host099", for
    // pushUrl.
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "pushUrl"), "host099");
    EXPECT_EQ(qtRead(m_file, "LinkInfo/version"), version);
}

TEST_F(ProfileTest, AWriteWaitsForQtsLockFile)
{
    writeFile(m_file, "[LinkInfo]\nversion=1\n");
    QLockFile qtLock(QString::fromStdString(m_file + ".lock"));
    // Qt's lock file is m_file plus ".lock". Holding it must keep our write from touching the
    // file.
    ASSERT_TRUE(qtLock.tryLock(0));
    auto write = std::async(std::launch::async, [&] { return writeProfileString(m_file, "LinkInfo", "version", "2"); });
    // After 300 ms the write is still pending and the file is unchanged.
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(readFile(m_file), "[LinkInfo]\nversion=1\n");
    qtLock.unlock();
    // Once Qt's lock file is released, the write completes. The file keeps its LF line endings,
    // unlike the CRLF file above.
    EXPECT_TRUE(write.get());
    EXPECT_EQ(readFile(m_file), "[LinkInfo]\nversion=2\n");
}

TEST_F(ProfileTest, WritesReplaceTheFileWholeAndKeepItsMode)
{
    writeFile(m_file, "[LinkInfo]\nversion=1\n");
    ASSERT_EQ(chmod(m_file.c_str(), 0640), 0);
    ASSERT_TRUE(writeProfileString(m_file, "LinkInfo", "version", "2"));
    struct stat info {};
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
    // The mask 07777 also covers the setuid, setgid and sticky bits, so the whole 0640 mode must
    // survive the replacement.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A link to the file stays a link; the file it points at changes.
    const std::string link = m_folder.file("link.ini");
    ASSERT_EQ(symlink(m_file.c_str(), link.c_str()), 0);
    // The write goes through the link. lstat shows the link is still a link, and the value appears
    // in the file it points at.
    ASSERT_TRUE(writeProfileString(link, "LinkInfo", "version", "3"));
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "version"), "3");

    // Nothing but the two files is left behind (QLockFile removes its lock).
    EXPECT_EQ(QDir(QString::fromStdString(m_folder.path())).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST_F(ProfileTest, AWriteCreatesTheFileButNoFolder)
{
    const std::string created = m_folder.file("new.ini");
    // A missing file is created with a section header and the key, using LF line endings.
    ASSERT_TRUE(writeProfileString(created, "LinkInfo", "version", "1"));
    EXPECT_EQ(readFile(created), "[LinkInfo]\nversion=1\n");

    // A failed write says why in errno, whatever errno held before.
    const std::string inMissingFolder = m_folder.file("missing/configure.ini");
    errno = 0;
    // The write fails with ENOENT, and the missing folder is not created.
    EXPECT_FALSE(writeProfileString(inMissingFolder, "LinkInfo", "version", "1"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(m_folder.file("missing"))));
    errno = 0;
    // An empty section name is rejected with EINVAL.
    EXPECT_FALSE(writeProfileString(created, "", "version", "1"));
    EXPECT_EQ(errno, EINVAL);
    // errno is preset to another code, so the check proves the write sets EINVAL itself for a key
    // of only a blank, not leaving an earlier code behind.
    errno = ENOENT;
    EXPECT_FALSE(writeProfileString(created, "LinkInfo", " ", "1"));
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(ProfileTest, ReadsFitTheBuffer)
{
    const std::string longAscii(300, 'x');
    std::string longChinese;
    for (int i = 0; i < 100; ++i)
        longChinese += "站";  // 3 bytes each: 259 falls inside the 87th
    ASSERT_TRUE(writeProfileString(m_file, "LinkInfo", "ascii", longAscii));
    ASSERT_TRUE(writeProfileString(m_file, "LinkInfo", "chinese", longChinese));
    // With the default buffer, results are cut to 259 bytes. Passing a size of 5 yields "xxxx",
    // one byte less than the size.
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "ascii"), longAscii.substr(0, 259));
    // 86 characters of 3 bytes make 258. Byte 259 would split the 87th character, so the result
    // stops at 258.
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "chinese"), longChinese.substr(0, 258));
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "ascii", {}, 5), "xxxx");
    // A default value is cut to the same length as a value read from the file.
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "missing", longAscii), longAscii.substr(0, 259));
    // Qt reads all 300 bytes, so only the returned text is cut, not the stored one.
    EXPECT_EQ(qtRead(m_file, "LinkInfo/ascii"), longAscii);
}

TEST_F(ProfileTest, UnderAChineseLocaleValuesAreGbkAndTheFileStaysUtf8)
{
    GbkLocaleScope gbk;
    // GTEST_SKIP ends the test here when the locale can be neither found nor generated.
    if (!gbk.available())
        GTEST_SKIP() << GbkLocaleScope::kSkipMessage;
    const std::string titleGbk = "Tolvan\xD5\xBE\xB3\xA4\xB9\xDC\xC0\xED\xB9\xA4\xBE\xDF";
    const std::string titleUtf8 = "Tolvan站长管理工具";
    ASSERT_TRUE(writeProfileString(m_file, "title", "title", titleGbk));
    // titleGbk goes in as the locale's encoding, and Qt reads titleUtf8 back, so the file stays
    // UTF-8.
    EXPECT_EQ(qtRead(m_file, "title/title"), titleUtf8);
    qtWrite(m_file, {{"LinkInfo/username", "站长"}});
    // Qt writes UTF-8, and our read returns the locale's encoding.
    EXPECT_EQ(readProfileString(m_file, "LinkInfo", "username"), "\xD5\xBE\xB3\xA4");
    EXPECT_EQ(readProfileString(m_file, "title", "title"), titleGbk);

    // A file saved in the ANSI code page reads as it stands.
    writeFile(m_folder.file("gbk.ini"), "[title]\ntitle=" + titleGbk + "\n");
    // This file holds titleGbk as raw bytes rather than UTF-8, and the read returns those bytes
    // unchanged.
    EXPECT_EQ(readProfileString(m_folder.file("gbk.ini"), "title", "title"), titleGbk);
}

} // namespace
