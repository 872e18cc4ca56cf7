#include "platform/Paths.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using testsupport::ScopedEnvironment;
using testsupport::TempFolder;

namespace {

namespace fs = std::filesystem;

// The temporary folder of a user whose HOME and cache folder lie in a fresh
// folder; TMPDIR unset unless a case sets it.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.set("HOME", m_root.file("home"));
        m_environment.unset("XDG_CACHE_HOME");
        m_environment.unset("TMPDIR");
    }

    TempFolder m_root{"paths-test"};
    ScopedEnvironment m_environment;
};

TEST_F(TempFolderTest, TmpdirWinsAndEndsInOneSeparator)
{
    struct Case {
        const char* tmpdir;
        const char* expected;
    };
    for (const Case& c : {Case{"/var/tmp/x", "/var/tmp/x/"}, Case{"/var/tmp/x//", "/var/tmp/x/"}, Case{"/", "/"}}) {
        ScopedEnvironment tmpdir("TMPDIR", std::string(c.tmpdir));
        EXPECT_EQ(platform::tempFolder(), c.expected) << c.tmpdir;
    }
}

TEST_F(TempFolderTest, WithoutTmpdirTheUsersOwnFolderIsMadePrivate)
{
    EXPECT_EQ(platform::tempFolder(), m_root.file("home") + "/.cache/tmp/");

    ScopedEnvironment cache("XDG_CACHE_HOME", m_root.file("cache"));
    EXPECT_EQ(platform::tempFolder(), m_root.file("cache") + "/tmp/");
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
    fs::permissions(m_root.file("cache/tmp"), fs::perms::all);
    EXPECT_EQ(platform::tempFolder(), "/tmp/");

    // A link planted to somewhere else.
    fs::remove(m_root.file("cache/tmp"));
    fs::create_directories(m_root.file("elsewhere"));
    fs::create_directory_symlink(m_root.file("elsewhere"), m_root.file("cache/tmp"));
    EXPECT_EQ(platform::tempFolder(), "/tmp/");

    // Not a folder at all.
    fs::remove(m_root.file("cache/tmp"));
    testsupport::writeFile(m_root.file("cache/tmp"), "");
    EXPECT_EQ(platform::tempFolder(), "/tmp/");
}

} // namespace
