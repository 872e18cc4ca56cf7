// Printing: window.print() and CefFrame::Print ask the client's print
// handler, print into a PDF file that keeps the page's text, and hold back
// a navigation the page starts right after print() until the print ended.
#include "EngineWorld.h"

#include <filesystem>

namespace enginetest {
namespace {

namespace fs = std::filesystem;

std::string pdfText(const std::string& path)
{
    return testsupport::runProgram("/usr/bin/pdftotext", {QString::fromStdString(path), "-"}, 30000).out;
}

bool written(const std::string& path)
{
    return testsupport::waitUntil([&] { return fs::exists(path) && fs::file_size(path) > 0; }, kPageTimeout);
}

class Printing : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/bin/pdftotext"))
            GTEST_SKIP() << "pdftotext is missing";
        world().client->printOptions = CefPrintOptions{true, CefString(pdf)};
        world().client->printRequests = 0;
        testsupport::HttpResponse next;
        next.body = testsupport::htmlPage("<h1>Next page 0815</h1><script>external.Report('next', 'loaded');</script>");
        world().server->route("/print-next", next);
    }
    void TearDown() override { world().client->printOptions.reset(); }

    testsupport::TempFolder output{"tolvan-engine-print"};
    const std::string pdf = output.file("page.pdf");
};

TEST_F(Printing, FramePrintPrintsThePageIntoThePdfFile)
{
    testsupport::HttpResponse page;
    page.body = testsupport::htmlPage("<h1>Label 4711 for printing</h1>");
    world().server->route("/print-frame", page);
    ASSERT_TRUE(loadPage(world().server->url("/print-frame")));
    world().browser->GetMainFrame()->Print();
    ASSERT_TRUE(written(pdf));
    EXPECT_NE(pdfText(pdf).find("Label 4711 for printing"), std::string::npos);
    EXPECT_EQ(world().client->printRequests, 1);
}

TEST_F(Printing, APageThatPrintsAndLeavesLeavesOnceItsPageIsPrinted)
{
    testsupport::HttpResponse page;
    page.body = testsupport::htmlPage("<h1>Waybill 4711</h1><script>window.print();"
                                      "external.Report('after print', 'yes'); location.href = '/print-next';</script>");
    world().server->route("/print-and-leave", page);
    // The page leaves before its own load has ended: no load end to wait for.
    world().client->clearRecords();
    world().browser->GetMainFrame()->LoadURL(world().server->url("/print-and-leave"));
    ASSERT_TRUE(waitForReport("next"));
    ASSERT_TRUE(written(pdf));
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Waybill 4711"), std::string::npos) << text;
    EXPECT_EQ(text.find("0815"), std::string::npos) << text;
    EXPECT_EQ(reportsOf("after print"), std::vector<std::string>{"yes"});
    EXPECT_EQ(world().client->printRequests, 1);
}

} // namespace
} // namespace enginetest
