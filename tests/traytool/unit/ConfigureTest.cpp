/*
 * Checks CConfigure against real INI files in a temporary folder. The tests cover creating a
 * missing installation file, where the user identity lives, and the fact that every read goes back
 * to the file. They also cover case-insensitive groups and keys, value text with commas and
 * quotes, exchange with platform::readProfileString and writeProfileString, and UTF-8 conversion.
 * Each test gets a fresh folder; bin exists from SetUp, and the user folder exists only where a
 * test creates it.
 */
#include "traytool/core/Configure.h"

#include "TestSupport.h"

#include "platform/Profile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class ConfigureTest : public ::testing::Test {
protected:
    QString installFile() const { return QString::fromStdString(m_folder.file("bin/configure.ini")); }
    QString userFile() const { return QString::fromStdString(m_folder.file("user/SiteSystem/configure.ini")); }
    // Only bin is made, because whether the user folder exists is itself under test.
    void SetUp() override { QDir().mkpath(QString::fromStdString(m_folder.file("bin"))); }

    testsupport::TempFolder m_folder{"configure-test"};
};

TEST_F(ConfigureTest, NewInstallationFileGetsItsSixEmptyKeysAndForgetsTheIdentity)
{
    QDir().mkpath(QString::fromStdString(m_folder.file("user/SiteSystem")));
    writeFile(userFile().toStdString(), "[LinkInfo]\nusername=U1\ncompId=C1\n");

    // No installation file exists yet, so this construction creates it, and the stored U1/C1
    // identity reads back empty below.
    CConfigure config(installFile(), userFile());

    QSettings install(installFile(), QSettings::IniFormat);
    EXPECT_EQ(install.childGroups(), QStringList{"LinkInfo"});
    install.beginGroup("LinkInfo");
    QStringList keys = install.childKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"IP", "Port", "Url", "expUrl", "logoutUrl", "pushUrl"}));
    // Every one of the six keys must exist with an empty value, not be missing.
    for (const QString& key : keys)
        EXPECT_EQ(install.value(key).toString(), "") << key.toStdString();
    EXPECT_EQ(config.getUsername(), "");
    EXPECT_EQ(config.getCompId(), "");

    // An existing installation file is left alone, and so is the identity.
    config.setUsername("U2");
    CConfigure again(installFile(), userFile());
    EXPECT_EQ(again.getUsername(), "U2");
}

TEST_F(ConfigureTest, AnInstallationFileThatCannotBeCreatedLeavesTheIdentityAlone)
{
    // No file can be created where a plain file stands in for the program
    // folder (a read-only folder, also for root).
    writeFile(m_folder.file("locked"), "");
    // The path lies under a plain file, so neither the folder nor the file can ever be created.
    const QString install = QString::fromStdString(m_folder.file("locked/configure.ini"));
    QDir().mkpath(QString::fromStdString(m_folder.file("user/SiteSystem")));

    // The start-up stores the identity; the push client's store comes later.
    CConfigure startup(install, userFile());
    startup.setUsername("U200");
    startup.setCompId("C100");
    // The installation file is still missing, yet this second construction must not wipe what
    // startup stored.
    CConfigure later(install, userFile());
    EXPECT_FALSE(QFile::exists(install));
    EXPECT_EQ(later.getUsername(), "U200");
    EXPECT_EQ(later.getCompId(), "C100");
}

TEST_F(ConfigureTest, TheFirstWriteCreatesTheMissingUserFolder)
{
    writeFile(installFile().toStdString(), "[LinkInfo]\nPort=40008\n");
    CConfigure config(installFile(), userFile());
    EXPECT_FALSE(QFile::exists(userFile()));  // its folder does not exist yet
    EXPECT_EQ(config.getUsername(), "");

    // The setter must create user/SiteSystem itself, as the file check below shows.
    config.setUsername("U200");
    config.setCompId("C100");
    EXPECT_EQ(config.getUsername(), "U200");
    EXPECT_EQ(config.getCompId(), "C100");
    EXPECT_NE(readFile(userFile().toStdString()).find("username=U200"), std::string::npos);
    // With the folder there, a new store creates the file at once.
    QFile::remove(userFile());
    CConfigure(installFile(), userFile());
    EXPECT_TRUE(QFile::exists(userFile()));
}

TEST_F(ConfigureTest, EveryReadSeesTheFileAsItIsNow)
{
    writeFile(installFile().toStdString(), "[LinkInfo]\nversion=4.4.0\n");
    CConfigure config(installFile(), userFile());
    EXPECT_EQ(config.getVersion(), "4.4.0");
    // Another process rewrites the file (the updater after an update).
    writeFile(installFile().toStdString(), "[LinkInfo]\nversion=4.5.10\ngrabUrl=http://127.0.0.1/grab\n");
    // There is no cached copy: the same object sees the rewritten version and the new grabUrl
    // without being rebuilt.
    EXPECT_EQ(config.getVersion(), "4.5.10");
    EXPECT_EQ(config.getGrabUrl(), "http://127.0.0.1/grab");
    // Another store object's write is seen by this one.
    CConfigure(installFile(), userFile()).setPushUrl("push.example.test");
    EXPECT_EQ(config.getPushUrl(), "push.example.test");
}

TEST_F(ConfigureTest, KeysAndGroupMatchWithoutRegardToCase)
{
    // Group and keys are spelled in lowercase, uppercase and mixed case, and the getters use their
    // own spellings.
    writeFile(installFile().toStdString(),
              "[linkinfo]\nPORT=40010\nVersion=4.4.1\nlogouturl=http://127.0.0.1/out\n");
    CConfigure config(installFile(), userFile());
    EXPECT_EQ(config.getPort(), "40010");
    EXPECT_EQ(config.getVersion(), "4.4.1");
    EXPECT_EQ(config.getLogoutUrl(), "http://127.0.0.1/out");

    // A write replaces the key under its existing spelling.
    config.setPort("40011");
    const std::string text = readFile(installFile().toStdString());
    EXPECT_NE(text.find("PORT=40011"), std::string::npos) << text;
    EXPECT_EQ(text.find("Port="), std::string::npos) << text;
    // The group keeps its lowercase spelling and no second [LinkInfo] group appears.
    EXPECT_EQ(text.find("[LinkInfo]"), std::string::npos) << text;
}

TEST_F(ConfigureTest, ValuesReadAsTheyStandInTheFile)
{
    // The commas must stay inside the value rather than splitting it, and the surrounding double
    // quotes are dropped on read.
    writeFile(installFile().toStdString(),
              "[LinkInfo]\ntaskTakeUrl=http://127.0.0.1/task?a=1,b=2\nsuccGrabUrl=\"http://127.0.0.1/ok\"\n");
    CConfigure config(installFile(), userFile());
    EXPECT_EQ(config.getTaskTakeUrl(), "http://127.0.0.1/task?a=1,b=2");
    EXPECT_EQ(config.getSuccGrabUrl(), "http://127.0.0.1/ok");
    EXPECT_EQ(config.getExpUrl(), "");  // missing key
}

TEST_F(ConfigureTest, TheUpdaterAndTheTrayToolReadEachOthersWrites)
{
    const std::string install = installFile().toStdString();
    CConfigure config(installFile(), userFile());
    // The tray tool's writes, read as the updater reads them.
    config.setPushUrl("push.example.test");
    config.setPort("40008");
    config.setExpUrl("http://127.0.0.1/login?from=tray,relogin;x=1");
    // Reading with "linkinfo" and "PORT" still finds Port=40008, so profile lookups ignore case
    // too.
    EXPECT_EQ(platform::readProfileString(install, "LinkInfo", "pushUrl"), "push.example.test");
    EXPECT_EQ(platform::readProfileString(install, "linkinfo", "PORT"), "40008");
    EXPECT_EQ(platform::readProfileString(install, "LinkInfo", "expUrl"),
              "http://127.0.0.1/login?from=tray,relogin;x=1");
    // IP exists with an empty value, so the "none" default is not used and "" comes back.
    EXPECT_EQ(platform::readProfileString(install, "LinkInfo", "IP", "none"), "");

    // The updater's writes, read by the tray tool.
    ASSERT_TRUE(platform::writeProfileString(install, "LinkInfo", "version", "4.5.0"));
    ASSERT_TRUE(platform::writeProfileString(install, "LinkInfo", "grabUrl", "http://127.0.0.1/grab?a=1,b=2;c"));
    // Written as PUSHURL, the key is still the one getPushUrl reads below.
    ASSERT_TRUE(platform::writeProfileString(install, "LinkInfo", "PUSHURL", "push2.example.test"));
    EXPECT_EQ(config.getVersion(), "4.5.0");
    EXPECT_EQ(config.getGrabUrl(), "http://127.0.0.1/grab?a=1,b=2;c");
    EXPECT_EQ(config.getPushUrl(), "push2.example.test");
    // Keys the updater did not write keep the tray tool's values, so the updater's writes touched
    // nothing else.
    EXPECT_EQ(config.getPort(), "40008");
    EXPECT_EQ(config.getExpUrl(), "http://127.0.0.1/login?from=tray,relogin;x=1");
}

TEST(ConfigureUtf8, ConvertsBothWays)
{
    // The non-ASCII path segment makes toUtf8String produce multibyte UTF-8 matching the literal,
    // and fromUtf8String must restore the identical QString.
    const QString address = QString::fromUtf8("http://127.0.0.1/站点?x=1");
    const std::string bytes = CConfigure::toUtf8String(address);
    EXPECT_EQ(bytes, "http://127.0.0.1/站点?x=1");
    EXPECT_EQ(CConfigure::fromUtf8String(bytes), address);
}

} // namespace
