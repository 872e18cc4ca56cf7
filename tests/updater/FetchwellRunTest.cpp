// Real runs of the built Fetchwell in a temporary installation against the
// demo update server, with stand-in TolvanClient and MerivoSiteSystem
// programs and its message boxes answered through tolvanctl.
#include "UpdateInstallation.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::testDir;
using testsupport::waitUntil;
using Strings = std::vector<std::string>;

namespace {

const std::string kStart = "开始检查更新";

std::string md5Of(const std::string& content)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Md5).toHex().toStdString();
}

// The installation before the update, and what version 4.4.1 brings: a new
// client program, two changed files, and a new file in a new folder.
class FetchwellRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_site.install("plugins/a.dll", "old a");
        m_site.install("httproot/page.txt", "old page");
        m_site.install("Image/horn.gif", "old horn");  // not in the update
    }

    std::vector<UpdateInstallation::PublishedFile> newVersionFiles() const
    {
        return {{"TolvanClient", UpdateInstallation::newerStandinProgram()},
                {"plugins\\a.dll", "new a", md5Of("new a")},
                {"httproot/page.txt", "new page"},
                {"skins/dark/style.qss", "new style"}};
    }

    void expectOldInstallation()
    {
        EXPECT_EQ(readFile(m_site.app("TolvanClient")), UpdateInstallation::standinProgram());
        EXPECT_EQ(readFile(m_site.app("plugins/a.dll")), "old a");
        EXPECT_EQ(readFile(m_site.app("httproot/page.txt")), "old page");
        EXPECT_EQ(readFile(m_site.app("Image/horn.gif")), "old horn");
        EXPECT_FALSE(fs::exists(m_site.app("skins")));
        EXPECT_EQ(m_site.installedVersion(), "4.4.0");
        EXPECT_EQ(m_site.backupFiles(), Strings{});
        EXPECT_FALSE(fs::exists(m_site.app("update/replace.journal")));
    }

    void expectNewInstallation()
    {
        EXPECT_EQ(readFile(m_site.app("TolvanClient")), UpdateInstallation::newerStandinProgram());
        EXPECT_EQ(fs::status(m_site.app("TolvanClient")).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
        EXPECT_EQ(readFile(m_site.app("plugins/a.dll")), "new a");
        EXPECT_EQ(readFile(m_site.app("httproot/page.txt")), "new page");
        EXPECT_EQ(readFile(m_site.app("skins/dark/style.qss")), "new style");
        EXPECT_EQ(readFile(m_site.app("Image/horn.gif")), "old horn");
        EXPECT_EQ(m_site.installedVersion(), "4.4.1");
        EXPECT_EQ(m_site.backupFiles(), Strings{});
        EXPECT_FALSE(fs::exists(m_site.app("update/replace.journal")));
        // The rest of configure.ini is the tray tool's and stays.
        EXPECT_NE(readFile(m_site.app("configure.ini")).find("pushUrl=127.0.0.1\n"), std::string::npos);
    }

    // The client started again after the run (a start after the two the
    // test made), without arguments, and still running.
    bool clientRestarted() const
    {
        const auto starts = m_site.starts();
        return starts.size() == 3 && starts[2].program == "TolvanClient" && starts[2].arguments.empty() &&
               UpdateInstallation::isRunning(starts[2].pid);
    }

    bool siteProgramsRunning() const
    {
        const auto starts = m_site.starts();
        return starts.size() >= 2 && UpdateInstallation::isRunning(starts[0].pid) &&
               UpdateInstallation::isRunning(starts[1].pid);
    }

    bool siteProgramsStopped() const
    {
        const auto starts = m_site.starts();
        return starts.size() >= 2 && !UpdateInstallation::isRunning(starts[0].pid) &&
               !UpdateInstallation::isRunning(starts[1].pid);
    }

    UpdateInstallation m_site;
};

struct CheckOnlyCase {
    const char* name;
    const char* manifest;  // nullptr: none on the server (404)
    const char* logged;
};

// Test names show the case, not its bytes.
void PrintTo(const CheckOnlyCase& value, std::ostream* out) { *out << value.name; }

class FetchwellCheckOnlyTest : public FetchwellRunTest, public ::testing::WithParamInterface<CheckOnlyCase> {};

// Runs that end at the check: logged, no box, nothing stopped or downloaded.
TEST_P(FetchwellCheckOnlyTest, EndsWithOneLogEntryAndTouchesNothing)
{
    if (GetParam().manifest)
        m_site.publishRawManifest(GetParam().manifest);
    m_site.startSitePrograms();

    ASSERT_TRUE(m_site.runFetchwell({}));

    EXPECT_EQ(m_site.logMessages(), (Strings{kStart, GetParam().logged}));
    EXPECT_EQ(m_site.requestedPaths(), Strings{"/update.xml"});
    EXPECT_TRUE(siteProgramsRunning());
    EXPECT_EQ(m_site.starts().size(), 2u);
    expectOldInstallation();
    EXPECT_FALSE(fs::exists(m_site.appFolder() + "/../outside.txt"));
    EXPECT_FALSE(fs::exists(m_site.appFolder() + "/../../outside.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, FetchwellCheckOnlyTest,
    ::testing::Values(
        CheckOnlyCase{"ManifestNotFound", nullptr, ""},
        CheckOnlyCase{"SameVersion",
                      R"(<u><v majorversion="4" minorversion="4" smallversion="0"/><f><x name="plugins/a.dll"/></f></u>)",
                      "当前版本为最新版本，无需更新"},
        CheckOnlyCase{"NameLeavingTheFolder",
                      R"(<u><v majorversion="4" minorversion="4" smallversion="1"/><f>
                           <x name="plugins/a.dll" url="http://127.0.0.1:1/a"/>
                           <x name="..\outside.txt" url="http://127.0.0.1:1/o"/></f></u>)",
                      "更新文件名无效：..\\outside.txt"},
        // An empty or missing name is refused like any other bad one, and
        // never lets the names after it pass unchecked.
        CheckOnlyCase{"EmptyNameThenTraversal",
                      R"(<u><v majorversion="4" minorversion="4" smallversion="1"/><f>
                           <x name="" url="http://127.0.0.1:1/e"/>
                           <x name="../../outside.txt" url="http://127.0.0.1:1/o"/></f></u>)",
                      "更新文件名无效：（空）"},
        CheckOnlyCase{"MissingNameThenTraversal",
                      R"(<u><v majorversion="4" minorversion="4" smallversion="1"/><f>
                           <x url="http://127.0.0.1:1/e"/>
                           <x name="../../outside.txt" url="http://127.0.0.1:1/o"/></f></u>)",
                      "更新文件名无效：（空）"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchwellRunTest, CancelAtTheUpdateQuestionStopsNothing)
{
    m_site.publish("4.4.1", newVersionFiles());
    m_site.startSitePrograms();

    ASSERT_TRUE(m_site.runFetchwell({"cancel"}));

    EXPECT_EQ(m_site.logMessages(), (Strings{kStart, "客户手动取消更新"}));
    EXPECT_EQ(m_site.requestedPaths(), Strings{"/update.xml"});
    EXPECT_TRUE(siteProgramsRunning());
    expectOldInstallation();
}

TEST_F(FetchwellRunTest, ASecondFetchwellLeavesTheInstallationToTheFirst)
{
    m_site.publish("4.4.1", newVersionFiles());
    m_site.startSitePrograms();

    // The first one waits at its question; a second one meanwhile ends at once.
    auto first = m_site.startFetchwell();
    ASSERT_TRUE(waitUntil([this] { return m_site.requestedPaths().size() == 1; }));
    ASSERT_TRUE(m_site.runFetchwell({}));
    ASSERT_TRUE(m_site.press("cancel"));
    ASSERT_TRUE(first->waitForExit(60000));

    const auto logged = m_site.logMessages();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "另一个更新程序正在运行，本次不检查更新"), 1) << logged.size();
    EXPECT_EQ(logged.back(), "客户手动取消更新");
    EXPECT_EQ(m_site.requestedPaths(), Strings{"/update.xml"});
    EXPECT_TRUE(siteProgramsRunning());
    expectOldInstallation();
}

class FetchwellFullUpdateTest : public FetchwellRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FetchwellFullUpdateTest, ReplacesEveryFileSavesTheVersionAndAsksAboutTheRestart)
{
    const bool restart = GetParam();
    // Left by an earlier run of another updater: must not block this one.
    m_site.install("plugins/a.dll.old", "stale backup");
    m_site.publish("4.4.1", newVersionFiles());
    m_site.startSitePrograms();

    ASSERT_TRUE(m_site.runFetchwell({"ok", restart ? "ok" : "cancel"}));

    expectNewInstallation();
    EXPECT_EQ(m_site.requestedPaths(), (Strings{"/update.xml", "/files/TolvanClient", "/files/plugins/a.dll",
                                                "/files/httproot/page.txt", "/files/skins/dark/style.qss"}));
    EXPECT_TRUE(siteProgramsStopped());
    if (restart) {
        EXPECT_TRUE(waitUntil([this] { return clientRestarted(); }));
        EXPECT_EQ(m_site.logMessages(), (Strings{kStart, "已成功更新到4.4.1"}));
    } else {
        EXPECT_EQ(m_site.starts().size(), 2u);
        EXPECT_EQ(m_site.logMessages(), (Strings{kStart, "更新成功，客户不需要立刻重启程序"}));
    }
}

INSTANTIATE_TEST_SUITE_P(RestartAnswer, FetchwellFullUpdateTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Restart" : "NoRestart"; });

TEST_F(FetchwellRunTest, EmptyFileListStillStopsSavesTheVersionAndRestarts)
{
    m_site.publish("4.4.1", {});
    m_site.startSitePrograms();

    ASSERT_TRUE(m_site.runFetchwell({"ok", "ok"}));

    EXPECT_EQ(m_site.requestedPaths(), Strings{"/update.xml"});
    EXPECT_TRUE(siteProgramsStopped());
    EXPECT_EQ(m_site.installedVersion(), "4.4.1");
    EXPECT_EQ(readFile(m_site.app("plugins/a.dll")), "old a");
    EXPECT_TRUE(waitUntil([this] { return clientRestarted(); }));
    EXPECT_EQ(m_site.logMessages(), (Strings{kStart, "已成功更新到4.4.1"}));
}

TEST_F(FetchwellRunTest, FilesWithBlanksOrChineseInTheirNamesAreUpdated)
{
    m_site.install("plugins/my plugin.dll", "old plugin");
    m_site.publish("4.4.1", {{"plugins/my plugin.dll", "new plugin"}, {"httproot/说明.txt", "new notes"}});
    m_site.startSitePrograms();

    ASSERT_TRUE(m_site.runFetchwell({"ok", "cancel"}));

    EXPECT_EQ(readFile(m_site.app("plugins/my plugin.dll")), "new plugin");
    EXPECT_EQ(readFile(m_site.app("httproot/说明.txt")), "new notes");
    EXPECT_EQ(m_site.installedVersion(), "4.4.1");
    EXPECT_EQ(m_site.requestedPaths(), (Strings{"/update.xml", "/files/plugins/my%20plugin.dll",
                                                "/files/httproot/%E8%AF%B4%E6%98%8E.txt"}));
    EXPECT_EQ(m_site.logMessages(), (Strings{kStart, "更新成功，客户不需要立刻重启程序"}));
}

TEST_F(FetchwellRunTest, TheDemoUpdateScriptPublishesAnUpdateFetchwellInstalls)
{
    // The script points configure.ini at the server itself.
    m_site.install("configure.ini", "[LinkInfo]\nversion=4.4.0\nupdatexmlurl=http://127.0.0.1:1/old.xml\n");
    const auto published = testsupport::runProgram(
        "bash", {QString::fromStdString(testsupport::sourceDir() + "/tools/demo/publish-demo-update.sh"),
                 QString::fromStdString(m_site.appFolder()), QString::fromStdString(m_site.servedFolder()), "--port",
                 QString::number(m_site.port()), "plugins/a.dll"});
    ASSERT_EQ(published.exitCode, 0) << published.err;
    m_site.install("plugins/a.dll", "changed after publishing");
    m_site.startSitePrograms();

    ASSERT_TRUE(m_site.runFetchwell({"ok", "cancel"}));

    EXPECT_EQ(m_site.installedVersion(), "4.4.1");
    EXPECT_EQ(readFile(m_site.app("plugins/a.dll")), "old a");
    EXPECT_EQ(readFile(m_site.app("TolvanClient")), UpdateInstallation::standinProgram());
    EXPECT_EQ(m_site.backupFiles(), Strings{});
    EXPECT_EQ(m_site.logMessages(), (Strings{kStart, "更新成功，客户不需要立刻重启程序"}));
    EXPECT_EQ(m_site.requestedPaths(),
              (Strings{"/update.xml", "/files/TolvanClient", "/files/MerivoSiteSystem", "/files/Fetchwell",
                       "/files/plugins/a.dll"}));
}

struct FailureCase {
    const char* name;
    const char* loggedPrefix;
};

// Test names show the case, not its bytes.
void PrintTo(const FailureCase& value, std::ostream* out) { *out << value.name; }

class FetchwellFailedUpdateTest : public FetchwellRunTest, public ::testing::WithParamInterface<FailureCase> {};

// An update that fails part-way leaves every file old, the version
// unchanged, and the client running again.
TEST_P(FetchwellFailedUpdateTest, LeavesTheOldInstallationAndRestartsTheClient)
{
    const std::string failure = GetParam().name;
    auto files = newVersionFiles();
    UpdateInstallation::Environment env;
    if (failure == "DownloadFailsInTheMiddle") {
        files[2].served = false;
        // A complete new file from an earlier run: never installed in place of
        // the failed download.
        m_site.install("update/httproot/page.txt", "new page");
    } else if (failure == "Md5Mismatch") {
        files[1].md5 = md5Of("something else");
    } else {
        // One rename fails: of a downloaded file over its installed name, or
        // the one that puts the rewritten configure.ini in place.
        const std::string path = failure == "VersionNotSaved" ? "configure.ini" : "httproot/page.txt";
        env = UpdateInstallation::fault("rename", m_site.app(path), "fail");
    }
    m_site.publish("4.4.1", files);
    m_site.startSitePrograms();

    ASSERT_TRUE(m_site.runFetchwell({"ok"}, env));

    expectOldInstallation();
    const auto messages = m_site.logMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], kStart);
    EXPECT_EQ(messages[1].rfind(GetParam().loggedPrefix, 0), 0u) << messages[1];
    EXPECT_TRUE(waitUntil([this] { return clientRestarted(); }));
    EXPECT_FALSE(fs::exists(m_site.app("update/replace.journal")));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FetchwellFailedUpdateTest,
    ::testing::Values(FailureCase{"DownloadFailsInTheMiddle", "更新失败，下载文件失败：http://127.0.0.1:"},
                      FailureCase{"Md5Mismatch", "更新失败，文件校验失败：plugins\\a.dll"},
                      FailureCase{"ReplacementFailsInTheMiddle", "更新失败，替换文件失败：httproot/page.txt"},
                      FailureCase{"VersionNotSaved", "版本号更新失败，失败原因为：Input/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

struct KillCase {
    const char* name;
    const char* call;  // the call after which Fetchwell is killed
    const char* path;
    bool committed;
};

// Test names show the case, not its bytes.
void PrintTo(const KillCase& value, std::ostream* out) { *out << value.name; }

class FetchwellKilledTest : public FetchwellRunTest, public ::testing::WithParamInterface<KillCase> {};

// Fetchwell killed with SIGKILL in the middle of the replacement: the next
// start restores the old installation (or finishes the new one) before its
// own check.
TEST_P(FetchwellKilledTest, NextStartResolvesTheInterruptedReplacement)
{
    m_site.publish("4.4.1", newVersionFiles());
    m_site.startSitePrograms();
    const std::string marker = m_site.served("fetchwell-paused");
    auto env = UpdateInstallation::fault(GetParam().call, m_site.app(GetParam().path), "pause");
    env["UPDATER_TEST_FAULT_MARKER"] = marker;
    auto fetchwell = m_site.startFetchwell(env);
    ASSERT_TRUE(m_site.press("ok"));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(marker); }, std::chrono::seconds(60)));
    fetchwell->kill();
    ASSERT_TRUE(fetchwell->waitForExit());
    fs::remove(marker);
    // Killed half-way: some files new, some old, the record left behind.
    ASSERT_TRUE(fs::exists(m_site.app("update/replace.journal")));
    ASSERT_FALSE(m_site.backupFiles().empty());

    if (GetParam().committed) {
        // Finished, then checked: the manifest's version is installed now.
        ASSERT_TRUE(m_site.runFetchwell({}));
        expectNewInstallation();
        EXPECT_EQ(m_site.logMessages(), (Strings{kStart, kStart, "上次更新未完成，已完成更新到4.4.1",
                                                 "当前版本为最新版本，无需更新"}));
    } else {
        // Restored, then checked: the update is offered again.
        ASSERT_TRUE(m_site.runFetchwell({"cancel"}));
        expectOldInstallation();
        EXPECT_EQ(m_site.logMessages(),
                  (Strings{kStart, kStart, "上次更新未完成，已恢复原有文件", "客户手动取消更新"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, FetchwellKilledTest,
    ::testing::Values(KillCase{"BetweenBackupAndInstall", "rename", "plugins/a.dll.old", false},
                      KillCase{"BeforeCommit", "rename", "plugins/a.dll", false},
                      KillCase{"AfterTheVersionWasWritten", "rename", "configure.ini", false},
                      KillCase{"WhileRemovingBackups", "unlink", "TolvanClient.old", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct UninstallableCase {
    const char* name;
    const char* logged;  // "<app>" stands for the program folder
};

// Test names show the case, not its bytes.
void PrintTo(const UninstallableCase& value, std::ostream* out) { *out << value.name; }

class FetchwellUninstallableTest : public FetchwellRunTest,
                                   public ::testing::WithParamInterface<UninstallableCase> {};

// An update the installation can never take, whatever is downloaded, is
// found before the question: one log entry, no box, nothing stopped,
// downloaded or touched, so the client is never restarted into the same
// question.
TEST_P(FetchwellUninstallableTest, IsRefusedBeforeTheQuestion)
{
    const std::string kind = GetParam().name;
    UpdateInstallation::Environment env;
    testsupport::TempFolder elsewhere{"fetchwell-elsewhere"};
    // On the shared-memory file system, not the one of /tmp.
    std::unique_ptr<testsupport::TempFolder> otherFileSystem;
    if (kind == "NameIsAnInstalledFolder") {
        m_site.install("skins/dark/style.qss/inside.txt", "kept");
    } else if (kind == "BackupNameIsAFolder") {
        m_site.install("plugins/a.dll.old/inside.txt", "kept");
    } else if (kind == "SymlinkedParentFolder") {
        // The folder's files live elsewhere; replacing them through the link
        // would write outside the program folder.
        fs::rename(m_site.app("plugins"), elsewhere.file("plugins"));
        fs::create_directory_symlink(elsewhere.file("plugins"), m_site.app("plugins"));
    } else if (kind == "UpdateFolderOnAnotherFileSystem") {
        otherFileSystem = std::make_unique<testsupport::TempFolder>("../dev/shm/fetchwell-update");
        struct stat program {};
        struct stat update {};
        ASSERT_EQ(::stat(m_site.appFolder().c_str(), &program), 0);
        ASSERT_EQ(::stat(otherFileSystem->path().c_str(), &update), 0);
        if (program.st_dev == update.st_dev)
            GTEST_SKIP() << "/dev/shm is on the file system of /tmp here";
        fs::create_directory_symlink(otherFileSystem->path(), m_site.app("update"));
    } else if (kind == "ProgramFolderReadOnly") {
        env = UpdateInstallation::fault("access", m_site.appFolder() + "/", "fail");
        env["UPDATER_TEST_FAULT_ERRNO"] = "EROFS";
    }
    m_site.publish("4.4.1", newVersionFiles());
    m_site.startSitePrograms();

    ASSERT_TRUE(m_site.runFetchwell({}, env));

    std::string logged = GetParam().logged;
    if (const auto app = logged.find("<app>"); app != std::string::npos)
        logged.replace(app, 5, m_site.appFolder());
    EXPECT_EQ(m_site.logMessages(), (Strings{kStart, "更新无法安装：" + logged}));
    EXPECT_EQ(m_site.requestedPaths(), Strings{"/update.xml"});
    EXPECT_TRUE(siteProgramsRunning());
    EXPECT_EQ(m_site.starts().size(), 2u);
    EXPECT_EQ(readFile(m_site.app("TolvanClient")), UpdateInstallation::standinProgram());
    EXPECT_EQ(readFile(m_site.app("plugins/a.dll")), "old a");
    EXPECT_EQ(m_site.installedVersion(), "4.4.0");
    EXPECT_FALSE(fs::exists(m_site.app("update/replace.journal")));
}

INSTANTIATE_TEST_SUITE_P(
    Installations, FetchwellUninstallableTest,
    ::testing::Values(
        UninstallableCase{"NameIsAnInstalledFolder", "skins/dark/style.qss（同名文件夹已存在）"},
        UninstallableCase{"BackupNameIsAFolder", "plugins/a.dll.old（同名文件夹已存在）"},
        UninstallableCase{"SymlinkedParentFolder", "plugins/a.dll（plugins 是符号链接）"},
        UninstallableCase{"UpdateFolderOnAnotherFileSystem", "TolvanClient（更新目录与程序目录不在同一文件系统）"},
        UninstallableCase{"ProgramFolderReadOnly", "<app>/（不可写：Read-only file system）"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StopFailureCase {
    const char* name;
    const char* program;  // the one that cannot be stopped
    const char* action;   // what its termination does: "fail" (refused) or "ignore" (it keeps running)
};

// Test names show the case, not its bytes.
void PrintTo(const StopFailureCase& value, std::ostream* out) { *out << value.name; }

class FetchwellStopFailureTest : public FetchwellRunTest, public ::testing::WithParamInterface<StopFailureCase> {};

// A program that cannot be stopped fails the update before anything is
// downloaded or touched (after at most the stop's bound, not never), and the
// client runs again.
TEST_P(FetchwellStopFailureTest, FailsBeforeAnyFileIsTouchedAndTheClientRuns)
{
    const std::string program = GetParam().program;
    m_site.publish("4.4.1", newVersionFiles());
    m_site.startSitePrograms();
    auto env = UpdateInstallation::fault("kill", m_site.app(program), GetParam().action);
    env["UPDATER_TEST_FAULT_ERRNO"] = "EPERM";

    ASSERT_TRUE(m_site.runFetchwell({"ok"}, env));

    EXPECT_EQ(m_site.logMessages(), (Strings{kStart, "更新失败，无法关闭程序：" + program}));
    EXPECT_EQ(m_site.requestedPaths(), Strings{"/update.xml"});
    expectOldInstallation();
    const auto starts = m_site.starts();
    ASSERT_GE(starts.size(), 2u);
    if (program == "TolvanClient") {
        // Still running, so not started again; the tray tool was not touched.
        EXPECT_TRUE(siteProgramsRunning());
        EXPECT_EQ(starts.size(), 2u);
    } else {
        EXPECT_FALSE(UpdateInstallation::isRunning(starts[0].pid));
        EXPECT_TRUE(UpdateInstallation::isRunning(starts[1].pid));
        EXPECT_TRUE(waitUntil([this] { return clientRestarted(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FetchwellStopFailureTest,
                         ::testing::Values(StopFailureCase{"ClientRefusesTermination", "TolvanClient", "fail"},
                                           StopFailureCase{"TrayToolOutlastsTheBound", "MerivoSiteSystem", "ignore"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A rollback that cannot restore a file leaves a half-replaced installation:
// nothing is started on top of it, the log says so, and the next Fetchwell
// restores it before its own check.
TEST_F(FetchwellRunTest, AFailedRestoreLeavesBothProgramsStoppedUntilTheNextRun)
{
    m_site.publish("4.4.1", newVersionFiles());
    m_site.startSitePrograms();
    // Every rename onto plugins/a.dll fails: the download's, then the restore
    // of its backup.
    auto env = UpdateInstallation::fault("rename", m_site.app("plugins/a.dll"), "fail");
    env["UPDATER_TEST_FAULT_COUNT"] = "0";

    ASSERT_TRUE(m_site.runFetchwell({"ok"}, env));

    EXPECT_EQ(m_site.logMessages(),
              (Strings{kStart, "更新失败，替换文件失败：plugins/a.dll（Input/output error）；"
                               "更新失败，恢复原有文件失败：plugins/a.dll（Input/output error）；"
                               "客户端和托盘程序保持关闭，再次运行Fetchwell可恢复原有文件"}));
    EXPECT_TRUE(siteProgramsStopped());
    EXPECT_EQ(m_site.starts().size(), 2u);
    EXPECT_FALSE(fs::exists(m_site.app("plugins/a.dll")));
    EXPECT_EQ(readFile(m_site.app("plugins/a.dll.old")), "old a");
    EXPECT_TRUE(fs::exists(m_site.app("update/replace.journal")));

    ASSERT_TRUE(m_site.runFetchwell({"cancel"}));
    expectOldInstallation();
    EXPECT_EQ(m_site.logMessages(), (Strings{kStart, m_site.logMessages()[1], kStart, "上次更新未完成，已恢复原有文件",
                                             "客户手动取消更新"}));
}

// Every folder of the installation whose entries the update changed (new
// nested folders and the folders holding them included) is flushed after its
// last change and before the record that commits the update, so a crash
// after the commit never loses a new file's folder.
TEST_F(FetchwellRunTest, EveryChangedFolderIsFlushedBeforeTheCommitRecord)
{
    m_site.publish("4.4.1", newVersionFiles());
    m_site.startSitePrograms();
    testsupport::TempFolder work{"fetchwell-trace"};
    const std::string tracePath = work.file("trace.txt");

    ASSERT_TRUE(m_site.runFetchwell(
        {"ok", "cancel"},
        {{"LD_PRELOAD", testDir() + "/libupdater_fault_preload.so"}, {"UPDATER_TEST_TRACE", tracePath}}));
    expectNewInstallation();

    struct Call {
        std::string name;
        std::string path;
    };
    std::vector<Call> calls;
    std::istringstream lines(readFile(tracePath));
    for (std::string line; std::getline(lines, line);) {
        const auto blank = line.find(' ');
        calls.push_back({line.substr(0, blank), fs::path(line.substr(blank + 1)).lexically_normal().string()});
    }
    const std::string app = fs::canonical(m_site.appFolder()).string();
    const std::string journal = app + "/update/replace.journal";
    std::size_t commit = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "rename" && calls[i].path == journal)
            commit = i;  // the last one: "committed"
    }
    ASSERT_LT(commit, calls.size());

    std::map<std::string, std::size_t> lastChange;  // folder → index
    for (std::size_t i = 0; i < commit; ++i) {
        const std::string& path = calls[i].path;
        if (calls[i].name != "fsync" && path.starts_with(app + "/") && !path.starts_with(app + "/update/"))
            lastChange[fs::path(path).parent_path().string()] = i;
    }
    EXPECT_TRUE(lastChange.count(app + "/skins")) << "the new folder skins/dark was not traced";
    for (const auto& [folder, changed] : lastChange) {
        bool flushed = false;
        for (std::size_t i = changed + 1; i < commit; ++i)
            flushed = flushed || (calls[i].name == "fsync" && calls[i].path == folder);
        EXPECT_TRUE(flushed) << folder;
    }
}

class FetchwellWithoutDisplayTest : public FetchwellRunTest, public ::testing::WithParamInterface<bool> {};

// Where nobody can see a box, the question counts as Cancel: logged, nothing
// stopped, and Fetchwell ends with 0 instead of aborting.
TEST_P(FetchwellWithoutDisplayTest, CountsTheQuestionAsCancelAndEnds)
{
    m_site.publish("4.4.1", newVersionFiles());
    m_site.startSitePrograms();
    UpdateInstallation::Environment env{
        {"QT_QPA_PLATFORM", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", std::nullopt},
        {"DISPLAY", std::nullopt}};
    if (GetParam()) {
        // A display that was named but is gone (no X server has it).
        int number = 4000;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
               fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            ++number;
        env["DISPLAY"] = ":" + std::to_string(number);
    }

    ASSERT_TRUE(m_site.runFetchwell({}, env));

    EXPECT_EQ(m_site.logMessages(), (Strings{kStart, "没有可用的显示，无法询问用户，按取消处理：发现新版本，是否进行升级",
                                             "客户手动取消更新"}));
    EXPECT_EQ(m_site.requestedPaths(), Strings{"/update.xml"});
    EXPECT_TRUE(siteProgramsRunning());
    expectOldInstallation();
}

INSTANTIATE_TEST_SUITE_P(Displays, FetchwellWithoutDisplayTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DisplayGone" : "NoDisplay"; });

} // namespace
