// Browsers: creation and closing, popups, operations and settings.
#include "EngineWorld.h"

#include <QApplication>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

namespace enginetest {
namespace {

using testsupport::htmlPage;
using testsupport::HttpResponse;

// Two checks: CreateBrowser returns before the client hears of the new browser, and destroying the
// parent widget closes the browser at once.
TEST(Browsers, ChildBrowserLivesInItsParentAndClosesWithIt)
{
    // The shared browser was announced only after CreateBrowser returned
    // (startWorld checks that); it is a child of the host window.
    EXPECT_EQ(world().browser->GetWindowHandle()->parentWidget(), world().host.get());
    EXPECT_FALSE(world().browser->IsPopup());

    auto parent = std::make_unique<QWidget>();
    parent->resize(300, 200);
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefWindowInfo info;
    info.SetAsChild(parent.get(), {10, 20, 200, 100});
    ASSERT_TRUE(CefBrowser::CreateBrowser(info, client.get(), "about:blank", CefBrowserSettings()));
    // Creation is announced asynchronously, so nothing is recorded when CreateBrowser returns.
    EXPECT_TRUE(client->created.empty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !client->created.empty(); }, kPageTimeout));
    CefRefPtr<CefBrowser> browser = client->created[0];
    EXPECT_EQ(browser->GetWindowHandle()->parentWidget(), parent.get());
    // The rectangle given to SetAsChild is x 10, y 20, width 200, height 100 within the parent,
    // and it comes back unchanged as the window's geometry.
    EXPECT_EQ(browser->GetWindowHandle()->geometry(), QRect(10, 20, 200, 100));
    // The client inherits several bases, so the static_cast is needed to compare against the
    // CefClient subobject's address.
    EXPECT_EQ(browser->GetClient().get(), static_cast<CefClient*>(client.get()));

    // No wait follows: closing must be reported while the parent is destroyed.
    parent.reset();
    ASSERT_EQ(client->closed.size(), 1u);
    EXPECT_EQ(client->closed[0].get(), browser.get());
    EXPECT_EQ(browser->GetWindowHandle(), nullptr);
    // The browser object outlives its window; a frame call after closing must not crash.
    browser->GetMainFrame()->LoadURL("about:blank");  // harmless now
    client->clearRecords();
}

// window.open from the shared browser's page must give a popup recorded by the same client, in its
// own top-level window, which can close without the opener.
TEST(Browsers, PopupsAreSeparateWindowsOfTheSameClient)
{
    HttpResponse opener;
    opener.body = htmlPage("<script>external.Report('opener', 'ready');</script>");
    HttpResponse popupPage;
    popupPage.body = htmlPage("<title>Popup</title><script>external.Report('popup', location.href);"
                              "</script>");
    world().server->route("/opener", opener);
    world().server->route("/popup", popupPage);
    ASSERT_TRUE(loadPage(world().server->url("/opener")));
    // The popup is same-origin and named 'p'; it reports its own location, which must be the
    // /popup address.
    world().browser->GetMainFrame()->ExecuteJavaScript("window.open('/popup', 'p');", "", 0);
    EXPECT_EQ(waitForReport("popup"), world().server->url("/popup"));
    ASSERT_TRUE(testsupport::waitUntil([] { return !world().client->created.empty(); }, kPageTimeout));
    CefRefPtr<CefBrowser> popup = world().client->created[0];
    EXPECT_TRUE(popup->IsPopup());
    QWidget* window = popup->GetWindowHandle();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->parentWidget());
    // Unlike a child browser, whose parent is the host widget, the popup's handle is parented to a
    // top-level window of its own.
    EXPECT_TRUE(window->parentWidget()->isWindow());  // the popup's own top-level window
    // The page's <title> must reach that window; this wait uses waitUntil's default timeout.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return window->parentWidget() && window->parentWidget()->windowTitle() == "Popup";
    }));

    // The page closes its popup; the main browser stays.
    popup->GetMainFrame()->ExecuteJavaScript("window.close();", "", 0);
    // window.close() run inside the popup closes only the popup; the main browser keeps its window
    // handle.
    ASSERT_TRUE(testsupport::waitUntil([] { return !world().client->closed.empty(); }, kPageTimeout));
    EXPECT_EQ(world().client->closed[0].get(), popup.get());
    EXPECT_FALSE(world().browser->GetWindowHandle() == nullptr);
}

// A popup whose address is one of the application's schemes, refused by its
// handler, would stay an empty window: it closes.
TEST(Browsers, PopupForARefusedSchemeCloses)
{
    // Two popups are opened for the scheme, one by window.open and one by a target=_blank link.
    // Both must be created as popups and both closed, and each address must be asked of the scheme
    // handler once.
    HttpResponse opener;
    opener.body = htmlPage("<a id=chat target=_blank href=\"tencent://message/?uin=78\">chat</a>"
                           "<script>external.Report('opener', 'ready');</script>");
    world().server->route("/scheme-opener", opener);
    ASSERT_TRUE(loadPage(world().server->url("/scheme-opener")));
    // Cleared so that only this test's two requests are compared.
    world().tencentRequests.clear();
    world().browser->GetMainFrame()->ExecuteJavaScript(
        "window.open('tencent://message/?uin=77', '_blank');"
        "document.getElementById('chat').click();", "", 0);
    ASSERT_TRUE(testsupport::waitUntil(
        [] { return world().client->closed.size() == 2 && world().client->created.size() == 2; },
        kPageTimeout));
    EXPECT_TRUE(world().client->created[0]->IsPopup());
    EXPECT_TRUE(world().client->created[1]->IsPopup());
    std::vector<std::string> asked = world().tencentRequests;
    // Sorted because the two popups may reach the handler in either order.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"tencent://message/?uin=77", "tencent://message/?uin=78"}));
    // The opener stays where it was.
    world().browser->GetMainFrame()->ExecuteJavaScript("external.Report('still', location.href)", "", 0);
    EXPECT_EQ(waitForReport("still"), world().server->url("/scheme-opener"));
    EXPECT_FALSE(world().browser->GetWindowHandle() == nullptr);
}

// Zoom level maps to factor 1.2^level: level 1 gives 1.2, level -2 gives 1/1.44 ≈ 0.694, and level
// 0 gives 1.
TEST(Browsers, OperationsOnTheBrowser)
{
    HttpResponse counted;
    counted.body = htmlPage("<p>counted</p>");
    world().server->route("/counted", counted);
    const std::string url = world().server->url("/counted");
    ASSERT_TRUE(loadPage(url));
    // Taken after the first load, so the cache-bypassing reload must add exactly one request.
    const int requests = world().server->requestCount("/counted");

    // Zoom: the engine's level, each step a factor of 1.2.
    CefRefPtr<CefBrowser> browser = world().browser;
    browser->SetZoomLevel(1);
    EXPECT_NEAR(browser->GetZoomLevel(), 1.0, 1e-6);
    // The engine's QWebEngineView is a child of the browser's window handle.
    auto* view = browser->GetWindowHandle()->findChild<QWebEngineView*>();
    ASSERT_TRUE(view);
    EXPECT_NEAR(view->zoomFactor(), 1.2, 1e-6);
    browser->SetZoomLevel(-2);
    EXPECT_NEAR(view->zoomFactor(), 1 / 1.44, 1e-6);
    browser->SetZoomLevel(0);
    EXPECT_NEAR(view->zoomFactor(), 1.0, 1e-6);

    // A reload that bypasses the cache asks the server again.
    world().client->clearRecords();
    browser->ReloadIgnoreCache();
    ASSERT_TRUE(testsupport::waitUntil([] { return !world().client->loadEnds.empty(); }, kPageTimeout));
    EXPECT_EQ(world().server->requestCount("/counted"), requests + 1);

    browser->SetFocus(true);
    // Focus may land on the view itself or on its focus proxy; either counts.
    EXPECT_TRUE(testsupport::waitUntil([&] { return view->hasFocus() || view->focusProxy()->hasFocus(); }));

    // Developer tools open in a window of their own, once.
    browser->ShowDevTools();
    // The second call must not open another window: only one visible top-level widget may have
    // that title.
    browser->ShowDevTools();
    int devToolsWindows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == "Developer Tools")
            ++devToolsWindows;
    EXPECT_EQ(devToolsWindows, 1);
    // Closed so that later tests in the shared world see no extra window.
    browser->CloseDevTools();

}

// The shared browser's settings must show in both the page and its requests. A textarea gets
// computed resize "none", and navigator.language and Accept-Language start with zh-CN. The user
// agent carries the test's product token and no Chrome/ token.
TEST(Browsers, SettingsReachThePagesAndRequests)
{
    std::map<std::string, std::string> headers;
    // The handler copies the request's headers into the local map; loadPage returns only after the
    // page loaded, so they are read after the request.
    world().server->route("/settings", [&headers](const testsupport::HttpRequest& request) {
        headers = request.headers;
        HttpResponse response;
        response.body = htmlPage("<textarea id=t></textarea><script>"
                                 "external.Report('resize', getComputedStyle(document.getElementById('t')).resize);"
                                 "external.Report('language', navigator.language);"
                                 "</script>");
        return response;
    });
    ASSERT_TRUE(loadPage(world().server->url("/settings")));
    EXPECT_EQ(waitForReport("resize"), "none");
    EXPECT_EQ(waitForReport("language"), "zh-CN");
    // rfind with position 0 succeeds only at index 0, so this is a prefix test.
    EXPECT_EQ(headers["accept-language"].rfind("zh-CN", 0), 0u);
    EXPECT_NE(headers["user-agent"].find("TolvanTest/4.4"), std::string::npos);
    EXPECT_EQ(headers["user-agent"].find("Chrome/"), std::string::npos);
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {
// Repeated five times because the address loaded from onCreated could be lost to the initial
// about:blank load. The wait looks for a load end with the /start url, ignoring about:blank's own
// end, and `<< i` names the failing round.
TEST(Browsers, FirstAddressLoadsRightAfterCreation)
{
    HttpResponse start;
    start.body = htmlPage("<p>start</p>");
    world().server->route("/start", start);
    const std::string url = world().server->url("/start");
    for (int i = 0; i < 5; ++i) {
        auto parent = std::make_unique<QWidget>();
        parent->resize(300, 200);
        CefRefPtr<RecordingClient> client = new RecordingClient();
        client->onCreated = [url](CefRefPtr<CefBrowser> browser) { browser->GetMainFrame()->LoadURL(url); };
        CefWindowInfo info;
        info.SetAsChild(parent.get(), {0, 0, 300, 200});
        ASSERT_TRUE(CefBrowser::CreateBrowser(info, client.get(), "about:blank", CefBrowserSettings()));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto& end : client->loadEnds)
                if (end.url == url)
                    return true;
            return false;
        }, kPageTimeout)) << i;
        // Destroying the parent closes this round's browser before the next one is made.
        parent.reset();
        client->clearRecords();
    }
}
}
}
