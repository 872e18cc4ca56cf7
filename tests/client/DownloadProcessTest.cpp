// The real client saving downloads from 127.0.0.1 under Xvfb: the save
// dialog "存为" answered from outside (tolvanctl), the file written whole or
// not at all, and the user told how each download ended.
#include "ClientProcess.h"
#include "DesktopSession.h"
#include "DumpInspection.h"
#include "HttpServer.h"
#include "PrivateSessionBus.h"

#include "shared/WindowTitles.h"

#include "platform/SaveFileDialog.h"
#include "platform/Windows.h"

#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::filesIn;

const std::string kTitle(tolvan::kClientWindowTitle);
// Within the 30 s tolvanctl() gives the program, so it says what it missed.
constexpr int kAnswerWaitMs = 25000;

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(generator() & 0xFF);
    return bytes;
}

testsupport::HttpResponse attachment(const std::string& bytes, long long dropAfter = -1, int pieceDelayMs = 0)
{
    testsupport::HttpResponse response;
    response.contentType = "application/octet-stream";
    response.headers = {{"Content-Disposition", "attachment; filename=\"export.xls\""}};
    response.body = bytes;
    response.dropAfter = dropAfter;
    if (pieceDelayMs > 0) {
        response.pieceSize = 64 * 1024;
        response.pieceDelayMs = pieceDelayMs;
    }
    return response;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

class ClientDownloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.running());
        ASSERT_TRUE(files.listening());
        ASSERT_FALSE(display.display().empty()) << display.failure();
        useDisplay(environment, display);
        environment.set("HOME", home.path());
        fs::create_directories(documents());
        fs::create_directories(elsewhere.path());
    }

    void start()
    {
        client = startClient(installation, environment);
        window = waitForWindow(kTitle);
        ASSERT_TRUE(window) << "the client's window did not appear";
        ASSERT_TRUE(site.waitForLog("GET /login 200")) << "the first page did not load";
    }

    // Asks the client for a download; its save dialog appears.
    void request(const std::string& path) { ASSERT_TRUE(sendAddress(window, files.url(path))); }

    // Answers the save dialog with a path.
    void saveAs(const std::string& path)
    {
        auto result = tolvanctl({"answer", "存为", q(path), "--wait", QString::number(kAnswerWaitMs)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("\"result\":1"), std::string::npos) << result.out;
        waitUntilGone("存为");
    }

    void press(const std::string& title, const char* button)
    {
        auto result = tolvanctl({"press", q(title), button, "--wait", QString::number(kAnswerWaitMs)});
        ASSERT_EQ(result.exitCode, 0) << title << ": " << result.err;
        waitUntilGone(title);
    }

    // An answered window closes a moment later; until then a search for its
    // title would find it instead of the next one.
    static void waitUntilGone(const std::string& title)
    {
        EXPECT_TRUE(testsupport::waitUntil([&] { return !platform::findWindow(title); })) << title << " stays";
    }

    std::string documents() const { return home.file("Documents"); }

    DemoSite site;
    testsupport::HttpServer files;
    ClientInstallation installation{site};
    ClientEnvironment environment;
    testsupport::PrivateDisplay display;
    testsupport::TempFolder home{"tolvan-home"};
    testsupport::TempFolder elsewhere{"tolvan-saved"};
    std::unique_ptr<testsupport::RunningProgram> client;
    platform::WindowHandle window;
};

TEST_F(ClientDownloads, SavedWholeWhereTheUserChoosesAfterTheQuestionsAndNothingOnCancel)
{
    // The client and the recorder meet on the test's own bus.
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    NotificationRecorder notifications(bus.address());
    ASSERT_TRUE(notifications.ready());

    const std::string big = randomBytes(5 * 1024 * 1024 + 17, 1);
    const std::string smaller = randomBytes(700 * 1024, 2);
    files.route("/big.bin", attachment(big));
    files.route("/smaller.bin", attachment(smaller));
    files.route("/empty.bin", attachment(""));
    start();

    // The dialog opens in the documents folder; the file is saved byte-exact
    // and the desktop's notification names it.
    const std::string target = elsewhere.file("列表.xls");
    request("/big.bin");
    saveAs(target);
    auto saved = notifications.waitFor("下载完成");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("body").toString(), q("已保存到 " + target));
    EXPECT_TRUE(testsupport::readFile(target) == big);
    EXPECT_EQ(filesIn(elsewhere.path()), std::vector<std::string>{"列表.xls"});

    // Cancel saves nothing and creates no file.
    request("/smaller.bin");
    press("存为", "cancel");
    ASSERT_TRUE(files.requestCount("/smaller.bin") >= 1);
    EXPECT_TRUE(filesIn(documents()).empty());
    EXPECT_EQ(filesIn(elsewhere.path()), std::vector<std::string>{"列表.xls"});

    // Choosing the existing file asks first; Cancel there goes back to the
    // dialog, OK replaces the file whole.
    request("/smaller.bin");
    saveAs(target);
    press(platform::kOverwriteQuestionCaption, "cancel");
    saveAs(target);
    press(platform::kOverwriteQuestionCaption, "ok");
    ASSERT_TRUE(notifications.waitFor("下载完成"));
    EXPECT_TRUE(testsupport::readFile(target) == smaller);
    EXPECT_EQ(filesIn(elsewhere.path()), std::vector<std::string>{"列表.xls"});

    // A download of zero bytes gives an empty file.
    request("/empty.bin");
    saveAs(documents() + "/empty.xls");
    ASSERT_TRUE(notifications.waitFor("下载完成"));
    EXPECT_TRUE(fs::exists(documents() + "/empty.xls"));
    EXPECT_EQ(fs::file_size(documents() + "/empty.xls"), 0u);
    EXPECT_TRUE(platform::isWindow(window));
}

// Without a notification service the user is told in a box.
TEST_F(ClientDownloads, BrokenTransfersAndUnwritableFoldersLeaveTheOldFileAndAreTold)
{
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.file("no-bus"));
    const std::string whole = randomBytes(4 * 1024 * 1024, 3);
    files.route("/broken.bin", attachment(whole, 1536 * 1024));
    files.route("/whole.bin", attachment(whole));

    // As root the client would write anywhere: without the right to
    // override file permissions it meets the read-only folder as a user does.
    const std::string readOnly = elsewhere.file("read-only");
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() == 0) {
        ASSERT_TRUE(fs::exists("/usr/bin/setpriv"));
        client = std::make_unique<testsupport::RunningProgram>(
            "/usr/bin/setpriv",
            QStringList{"--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-dac_override,-dac_read_search",
                        q(installation.file("TolvanClient"))},
            environment.workFolder());
        window = waitForWindow(kTitle);
        ASSERT_TRUE(window);
        ASSERT_TRUE(site.waitForLog("GET /login 200"));
    } else {
        start();
    }

    // The server breaks off midway: the file that was there stays as it was,
    // no temporary file is left, and the user is told which file failed.
    const std::string target = elsewhere.file("waybills.xls");
    testsupport::writeFile(target, "the earlier export");
    request("/broken.bin");
    saveAs(target);
    press(platform::kOverwriteQuestionCaption, "ok");
    press("下载失败", "ok");
    EXPECT_EQ(testsupport::readFile(target), "the earlier export");
    EXPECT_EQ(filesIn(elsewhere.path()), (std::vector<std::string>{"read-only", "waybills.xls"}));

    // A file the folder does not take is told, not passed off as saved.
    request("/whole.bin");
    saveAs(readOnly + "/label.xls");
    press("下载失败", "ok");
    EXPECT_TRUE(filesIn(readOnly).empty());
    EXPECT_FALSE(platform::findWindow("下载完成"));

    // The client goes on saving.
    request("/whole.bin");
    saveAs(elsewhere.file("again.xls"));
    press("下载完成", "ok");
    EXPECT_TRUE(testsupport::readFile(elsewhere.file("again.xls")) == whole);
}

TEST_F(ClientDownloads, ALongDownloadShowsItsProgressAndCanBeCancelled)
{
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.file("no-bus"));
    // 6 MB at 64 KB every 40 ms: about four seconds.
    files.route("/slow.bin", attachment(randomBytes(6 * 1024 * 1024, 4), -1, 40));
    start();

    request("/slow.bin");
    saveAs(documents() + "/slow.xls");
    const std::string progress = "正在下载 slow.xls";
    ASSERT_TRUE(testsupport::waitUntil([&] { return platform::isWindowVisible(platform::findWindow(progress)); },
                                       std::chrono::seconds(20)));
    press(progress, "cancel");
    // Nothing is saved and nothing is left behind; a cancel is no failure.
    EXPECT_TRUE(testsupport::waitUntil([&] { return filesIn(documents()).empty(); }, std::chrono::seconds(20)))
        << "left: " << testing::PrintToString(filesIn(documents()));
    EXPECT_FALSE(platform::findWindow("下载失败"));
    EXPECT_FALSE(platform::findWindow("下载完成"));
}

} // namespace
