// Loads of the main frame: HTTP status, failed loads and the client's error
// page, title and console messages.
#include "EngineWorld.h"

#include <QTcpServer>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace enginetest {
namespace {

using testsupport::htmlPage;
using testsupport::HttpResponse;

TEST(LoadEvents, MainFrameReportsTheHttpStatus)
{
    for (int status : {200, 404, 500}) {
        SCOPED_TRACE(status);
        HttpResponse response;
        response.status = status;
        response.body = htmlPage("<h1>status " + std::to_string(status) + "</h1>");
        const std::string path = "/status/" + std::to_string(status);
        world().server->route(path, response);
        ASSERT_TRUE(loadPage(world().server->url(path)));
        ASSERT_EQ(world().client->loadEnds.size(), 1u);
        EXPECT_EQ(world().client->loadEnds[0].status, status);
        EXPECT_TRUE(world().client->loadErrors.empty());
    }
}

TEST(LoadEvents, RefusedConnectionShowsTheClientsErrorPage)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    world().client->errorPage = "<html><body><h1>Load Failed</h1><p id=t>own page</p></body></html>";
    ASSERT_TRUE(loadPage(url));
    world().client->errorPage.clear();
    ASSERT_EQ(world().client->loadErrors.size(), 1u);
    EXPECT_EQ(world().client->loadErrors[0].code, ERR_CONNECTION_REFUSED);
    EXPECT_EQ(world().client->loadErrors[0].url, url);

    // The client's page is shown under the failed address, and its load end
    // is no HTTP answer.
    ASSERT_TRUE(testsupport::waitUntil([] { return !world().client->loadEnds.empty(); }, kPageTimeout));
    EXPECT_EQ(world().client->loadEnds[0].status, 0);
    EXPECT_EQ(utf8(world().browser->GetMainFrame()->GetURL()), url);
    world().browser->GetMainFrame()->ExecuteJavaScript(
        "external.Report('error-page', document.getElementById('t').textContent)", "", 0);
    EXPECT_EQ(waitForReport("error-page"), "own page");
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

TEST(LoadEvents, TitleAndConsoleMessagesReachTheClient)
{
    testsupport::HttpResponse response;
    response.body = "<!doctype html><html><head><title>First title</title></head><body>\n"
                    "<script>\n"
                    "console.log('hello console');\n"
                    "document.title = '\xE7\xAB\x99\xE9\x95\xBF';\n"
                    "</script></body></html>";
    world().server->route("/titled", response);
    const std::string url = world().server->url("/titled");
    ASSERT_TRUE(loadPage(url));
    ASSERT_TRUE(testsupport::waitUntil([] { return world().client->titles.size() >= 2; }, kPageTimeout));
    EXPECT_EQ(world().client->titles.back(), "\xE7\xAB\x99\xE9\x95\xBF");
    bool found = false;
    for (const auto& message : world().client->console) {
        if (message.message == "hello console") {
            found = true;
            EXPECT_EQ(message.source, url);
            EXPECT_EQ(message.line, 3);
        }
    }
    EXPECT_TRUE(found);
}

// Navigations to an application scheme ask its factory; a refusing handler
// keeps the page where it is.
TEST(LoadEvents, RefusedSchemeNavigationKeepsThePage)
{
    testsupport::HttpResponse response;
    response.body = testsupport::htmlPage(
        "<a id=chat href=\"tencent://message/?uin=12345&Site=x\">chat</a>"
        "<script>external.Report('loaded', location.href);</script>");
    world().server->route("/chat", response);
    const std::string url = world().server->url("/chat");
    ASSERT_TRUE(loadPage(url));
    ASSERT_TRUE(waitForReport("loaded"));
    world().tencentRequests.clear();
    world().client->clearRecords();

    world().browser->GetMainFrame()->ExecuteJavaScript(
        "document.getElementById('chat').click();"
        "setTimeout(function () { external.Report('after-click', location.href); }, 500);",
        "", 0);
    EXPECT_EQ(waitForReport("after-click"), url);
    EXPECT_EQ(world().tencentRequests,
              std::vector<std::string>{"tencent://message/?uin=12345&Site=x"});
    // Again: every click asks again; the native load is refused the same way.
    world().browser->GetMainFrame()->LoadURL("tencent://message/?uin=2");
    ASSERT_TRUE(testsupport::waitUntil([] { return world().tencentRequests.size() == 2; }, kPageTimeout));
    EXPECT_EQ(world().tencentRequests[1], "tencent://message/?uin=2");
    world().browser->GetMainFrame()->ExecuteJavaScript(
        "external.Report('still', location.href)", "", 0);
    EXPECT_EQ(waitForReport("still"), url);
    EXPECT_TRUE(world().client->loadEnds.empty());
    EXPECT_TRUE(world().client->contexts.empty());
    EXPECT_TRUE(world().client->loadErrors.empty());
}

TEST(LoadEvents, AcceptingSchemeHandlerServesThePage)
{
    const std::string url = "tolvantest://pages/one";
    world().client->clearRecords();
    world().browser->GetMainFrame()->LoadURL(url);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !world().client->loadEnds.empty(); }, kPageTimeout));
    EXPECT_EQ(world().client->loadEnds[0].url, url);
    EXPECT_EQ(world().client->loadEnds[0].status, 200);
    world().browser->GetMainFrame()->ExecuteJavaScript(
        "external.Report('served', document.getElementById('served').textContent)", "", 0);
    EXPECT_EQ(waitForReport("served"), "served " + url);
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

// The client's load replaces one whose answer has begun to arrive. Coming
// from a page of another site, the replaced page commits in a new renderer
// process; Chromium drops a load that starts just then (more often on a busy
// machine), and the layer must issue it again. The client's load ends last,
// once.
TEST(LoadEvents, LoadThatReplacesAnotherReportsItsOwnEnd)
{
    testsupport::HttpResponse slow;
    slow.body = testsupport::htmlPage("<p>" + std::string(20000, 's') + "</p>");
    slow.pieceSize = 1000;
    slow.pieceDelayMs = 100;
    testsupport::HttpResponse fast;
    fast.body = testsupport::htmlPage("<p>fast</p>");
    world().server->route("/slow", slow);
    world().server->route("/fast", fast);
    const std::string slowUrl = world().server->url("/slow");
    const std::string fastUrl = world().server->url("/fast");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(loadPage("tolvantest://pages/elsewhere"));
        const int slowRequests = world().server->requestCount("/slow");
        world().client->clearRecords();
        world().browser->GetMainFrame()->LoadURL(slowUrl);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return world().server->requestCount("/slow") > slowRequests; }, kPageTimeout));
        ASSERT_TRUE(loadPage(fastUrl));
        ASSERT_FALSE(world().client->loadEnds.empty());
        EXPECT_EQ(world().client->loadEnds.back().url, fastUrl);
        EXPECT_EQ(world().client->loadEnds.back().status, 200);
        EXPECT_EQ(utf8(world().browser->GetMainFrame()->GetURL()), fastUrl);
        EXPECT_EQ(std::count_if(world().client->loadEnds.begin(), world().client->loadEnds.end(),
                                [&](const LoadEnd& end) { return end.url == fastUrl; }),
                  1);
        EXPECT_TRUE(world().client->loadErrors.empty());
    }
}

// The page shown finishes loading (its last image arrives) just when the
// client's next load is answered, as when a program hands the client an
// address while a page that reported to the site system still loads: the
// next load goes on, requested once.
TEST(LoadEvents, PageThatFinishesDuringTheClientsLoadLeavesThatLoadAlone)
{
    // The image waits until the next page is asked for (at most a minute).
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    testsupport::HttpServer& server = *world().server;
    testsupport::HttpResponse late;
    late.body = testsupport::htmlPage(
        "<img src=\"/late-image\"><script>external.Report('late script', location.href);</script>");
    server.route("/late", late);
    server.route("/late-image", [gate](const testsupport::HttpRequest&) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait_for(lock, kPageTimeout, [&] { return gate->open; });
        gate->open = false;
        testsupport::HttpResponse response;
        response.contentType = "image/gif";
        response.body = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
        return response;
    });
    server.route("/next", [gate](const testsupport::HttpRequest&) {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->opened.notify_all();
        testsupport::HttpResponse response;
        response.body = testsupport::htmlPage("<p>next</p>");
        return response;
    });
    const std::string nextUrl = server.url("/next");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        world().client->clearRecords();
        world().browser->GetMainFrame()->LoadURL(server.url("/late") + "?" + std::to_string(round));
        ASSERT_TRUE(waitForReport("late script"));
        const int asked = server.requestCount("/next");
        ASSERT_TRUE(loadPage(nextUrl));
        EXPECT_EQ(server.requestCount("/next"), asked + 1);
        int nextEnds = 0;
        for (const auto& end : world().client->loadEnds)
            nextEnds += end.url == nextUrl;
        EXPECT_EQ(nextEnds, 1);
    }
}

} // namespace
} // namespace enginetest
