// The real client printing pages under Xvfb: window.print() opens the print
// dialog "打印" (answered from outside) or, with chrome.ini's [Print]
// silent=1, prints without it; the PDF carries the page's text.
#include "ClientProcess.h"
#include "DesktopSession.h"

#include "shared/WindowTitles.h"

#include "platform/Windows.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const std::string kTitle(tolvan::kClientWindowTitle);

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string pdfText(const std::string& path)
{
    return testsupport::runProgram("/usr/bin/pdftotext", {q(path), "-"}, 30000).out;
}

// Prints at once, then leaves for another page: the printout must be of
// this page, and the script goes on after print().
const char* kLabelScript = "report('printing'); window.print(); report('after print');"
                           "location.href = '/next.html';";

class ClientPrinting : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/bin/pdftotext"))
            GTEST_SKIP() << "pdftotext is missing";
        ASSERT_TRUE(site.running());
        ASSERT_FALSE(display.display().empty()) << display.failure();
        useDisplay(environment, display);
        site.addPage("label.html", reportingPage(kLabelScript, "<h1>Waybill 4711 Tolvan</h1>"));
        site.addPage("next.html", reportingPage("report('next page');", "<h1>Another page 0815</h1>"));
    }

    void start()
    {
        client = startClient(installation, environment, {"-" + q(site.url("/label.html"))});
        ASSERT_TRUE(waitForWindow(kTitle)) << "the client's window did not appear";
        ASSERT_TRUE(site.waitForLog("page: printing"));
    }

    void expectPrintedLabel(const std::string& pdf)
    {
        ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; },
                                           std::chrono::seconds(30)));
        const std::string text = pdfText(pdf);
        EXPECT_NE(text.find("Waybill 4711 Tolvan"), std::string::npos) << text;
        EXPECT_EQ(text.find("0815"), std::string::npos) << text;
        // The page went on, to its next page, once printing had ended.
        EXPECT_TRUE(site.waitForLog("page: after print"));
        EXPECT_TRUE(site.waitForLog("page: next page"));
    }

    DemoSite site;
    ClientInstallation installation{site};
    ClientEnvironment environment;
    testsupport::PrivateDisplay display;
    testsupport::TempFolder output{"tolvan-print"};
    std::unique_ptr<testsupport::RunningProgram> client;
};

TEST_F(ClientPrinting, WindowPrintOpensThePrintDialogAndPrintsThePageIntoTheChosenPdf)
{
    start();
    const std::string pdf = output.file("运单.pdf");
    auto answer = tolvanctl({"answer", "打印", q(pdf), "--wait", "60000"});
    ASSERT_EQ(answer.exitCode, 0) << answer.err;
    expectPrintedLabel(pdf);

    // Cancel prints nothing; the page goes on.
    sendAddress(platform::findWindow(kTitle), site.url("/label.html"));
    ASSERT_TRUE(site.waitForLog("page: printing"));
    ASSERT_EQ(tolvanctl({"press", "打印", "cancel", "--wait", "60000"}).exitCode, 0);
    EXPECT_TRUE(site.waitForLog("page: next page"));
    EXPECT_EQ(fs::directory_iterator(output.path())->path().filename().string(), "运单.pdf");
}

TEST_F(ClientPrinting, ASilentSitePrintsWithoutTheDialog)
{
    const std::string pdf = output.file("label.pdf");
    testsupport::writeFile(installation.file("chrome.ini"),
                           testsupport::readFile(installation.file("chrome.ini")) + "[Print]\nsilent=1\nprinter=" + pdf + "\n");
    start();
    expectPrintedLabel(pdf);
    EXPECT_FALSE(platform::findWindow("打印"));
}

} // namespace
