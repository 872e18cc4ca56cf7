/*
 * Tests the platform path helpers against a fresh HOME. They cover the temporary folder chosen
 * from TMPDIR, XDG_CACHE_HOME or HOME, and its fallback to "/tmp/". They also cover the program's
 * folder resolved through links, the roaming-data and documents folders derived from XDG settings,
 * and the host name. Fixture tests change variables through the m_environment member, so their
 * changes are undone when the test ends. A ScopedEnvironment declared inside a loop applies one
 * case's value and restores it before the next round.
 */
#include "platform/HostName.h"
#include "platform/Paths.h"

#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ScopedEnvironment;
using testsupport::TempFolder;

namespace {

namespace fs = std::filesystem;

// The temporary folder of a user whose HOME and cache folder lie in a fresh
// folder; TMPDIR unset unless a case sets it.
class TempFolderTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every case starts with HOME inside its own
    // m_root. XDG_CACHE_HOME and TMPDIR are unset so that tempFolder takes its default branch.
    void SetUp() override
    {
        m_environment.set("HOME", m_root.file("home"));
        m_environment.unset("XDG_CACHE_HOME");
        m_environment.unset("TMPDIR");
    }

    // Declared before m_environment, so the environment is restored before m_root is destroyed.
    TempFolder m_root{"paths-test"};
    ScopedEnvironment m_environment;
};

TEST_F(TempFolderTest, TmpdirWinsAndEndsInOneSeparator)
{
    struct Case {
        const char* tmpdir;
        const char* expected;
    };
    // A doubled trailing separator collapses to one ("/var/tmp/x//" gives "/var/tmp/x/"), and "/"
    // stays "/" instead of gaining a second one.
    for (const Case& c : {Case{"/var/tmp/x", "/var/tmp/x/"}, Case{"/var/tmp/x//", "/var/tmp/x/"}, Case{"/", "/"}}) {
        ScopedEnvironment tmpdir("TMPDIR", std::string(c.tmpdir));
        EXPECT_EQ(platform::tempFolder(), c.expected) << c.tmpdir;
    }
}

TEST_F(TempFolderTest, WithoutTmpdirTheUsersOwnFolderIsMadePrivate)
{
    // With XDG_CACHE_HOME unset, the folder is HOME/.cache/tmp/, ending in one separator like the
    // TMPDIR results.
    EXPECT_EQ(platform::tempFolder(), m_root.file("home") + "/.cache/tmp/");

    ScopedEnvironment cache("XDG_CACHE_HOME", m_root.file("cache"));
    EXPECT_EQ(platform::tempFolder(), m_root.file("cache") + "/tmp/");
    // tempFolder creates the folder and restricts it to its owner. Masking with 0777 drops the
    // file-type bits, so only the permission bits are compared.
    struct stat info {};
    ASSERT_EQ(stat(m_root.file("cache/tmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TempFolderTest, AFolderOthersCouldReachFallsBackToTmp)
{
    ScopedEnvironment cache("XDG_CACHE_HOME", m_root.file("cache"));
    fs::create_directories(m_root.file("cache"));

    // Writable by everyone.
    fs::create_directories(m_root.file("cache/tmp"));
    // fs::perms::all is 0777, which makes the folder writable by everyone, so tempFolder must
    // refuse it.
    fs::permissions(m_root.file("cache/tmp"), fs::perms::all);
    EXPECT_EQ(platform::tempFolder(), "/tmp/");

    // A link planted to somewhere else.
    fs::remove(m_root.file("cache/tmp"));
    fs::create_directories(m_root.file("elsewhere"));
    // The link's target is a real folder of this user, yet the link in place of cache/tmp is still
    // refused.
    fs::create_directory_symlink(m_root.file("elsewhere"), m_root.file("cache/tmp"));
    EXPECT_EQ(platform::tempFolder(), "/tmp/");

    // Not a folder at all.
    fs::remove(m_root.file("cache/tmp"));
    testsupport::writeFile(m_root.file("cache/tmp"), "");
    EXPECT_EQ(platform::tempFolder(), "/tmp/");
}

// The program's own folder is where its real file lies, also when it was
// started through a link, so it finds the files installed beside it.
TEST(ProgramFolder, IsTheRealExecutablesFolderAlsoThroughALink)
{
    testsupport::TempFolder links;
    // The helper is started three ways: by its own path, through a link to the file, and through a
    // linked folder. fs::canonical resolves every link, so all three must report the same real
    // path and folder.
    fs::create_symlink(platformtest::helperPath(), links.file("linked-helper"));
    fs::create_directory_symlink(testsupport::testDir(), links.file("linked-folder"));
    const std::string real = fs::canonical(platformtest::helperPath()).string();
    for (const std::string& started : {platformtest::helperPath(), links.file("linked-helper"),
                                       links.file("linked-folder") + "/" + platformtest::kHelper}) {
        const auto result = testsupport::runProgram(started, {"describe"});
        const QJsonObject description = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
        EXPECT_EQ(description.value("path").toString().toStdString(), real) << started;
        EXPECT_EQ(description.value("folder").toString().toStdString(), fs::path(real).parent_path().string())
            << started;
    }
    // The test process itself must agree with the canonical target of /proc/self/exe.
    EXPECT_EQ(platform::programFolder(), fs::canonical("/proc/self/exe").parent_path().string());
}

// The same fresh HOME, without XDG_CONFIG_HOME unless a case sets it.
class UserFolderTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The base SetUp runs first, so HOME is set and the cache and TMPDIR variables are unset
        // before XDG_CONFIG_HOME is cleared too.
        m_environment.unset("XDG_CONFIG_HOME");
    }
};

TEST_F(UserFolderTest, RoamingAppDataIsXdgConfigHomeElseDotConfig)
{
    struct Case {
        std::optional<std::string> configHome;
        std::string expected;
    };
    const std::string home = m_root.file("home");
    // An absolute value is used with its trailing separators stripped. An unset, empty or relative
    // value falls back to HOME/.config.
    for (const Case& c : {Case{"/etc/xdg-test", "/etc/xdg-test"}, Case{"/etc/xdg-test//", "/etc/xdg-test"},
                          Case{std::nullopt, home + "/.config"}, Case{"", home + "/.config"},
                          Case{"relative/config", home + "/.config"}}) {
        ScopedEnvironment config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(platform::roamingAppDataFolder(), c.expected) << c.configHome.value_or("(unset)");
        // roamingAppDataFolder only computes the path, unlike documentsFolder below, which creates
        // its folder.
        EXPECT_FALSE(fs::exists(c.expected)) << "the lookup creates nothing";
    }
}

TEST_F(UserFolderTest, DocumentsComeFromUserDirsAndAreCreated)
{
    struct Case {
        std::optional<std::string> line;  // in user-dirs.dirs; no file when absent
        std::string expected;
    };
    const std::string home = m_root.file("home");
    // "$HOME" is expanded and an absolute path loses its trailing '/'. A relative value, a file
    // without XDG_DOCUMENTS_DIR, or no file at all each give HOME/Documents.
    for (const Case& c : {Case{"XDG_DOCUMENTS_DIR=\"$HOME/文档\"", home + "/文档"},
                          Case{"XDG_DOCUMENTS_DIR=\"" + m_root.file("elsewhere/docs/") + "\"",
                               m_root.file("elsewhere/docs")},
                          Case{"XDG_DOCUMENTS_DIR=\"relative\"", home + "/Documents"},
                          Case{"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", home + "/Documents"},
                          Case{std::nullopt, home + "/Documents"}}) {
        SCOPED_TRACE(c.line.value_or("(no user-dirs.dirs)"));
        // HOME is wiped each round so that a folder made by the previous case cannot satisfy the
        // is_directory check.
        fs::remove_all(home);
        fs::create_directories(home + "/.config");
        if (c.line)
            testsupport::writeFile(home + "/.config/user-dirs.dirs", "# written by a test\n" + *c.line + "\n");
        EXPECT_EQ(platform::documentsFolder(), c.expected);
        // documentsFolder creates the folder it returns, including the fallback HOME/Documents.
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
}

TEST(HostName, IsTheSystemsHostName)
{
    char name[256] = {};
    // The buffer is zeroed and one byte less than its size is passed, so the name stays
    // NUL-terminated even if gethostname truncates it.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    EXPECT_FALSE(platform::hostName().empty());
    EXPECT_EQ(platform::hostName(), name);
}

} // namespace
