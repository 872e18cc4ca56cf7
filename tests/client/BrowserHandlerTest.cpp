// The client handler over the fake engine: what happens after loads, failed
// loads, keys, menus, console messages, popups and `tencent` addresses.
#include "ClientHarness.h"

#include "client/browser/SchemeHandler.h"
#include "shared/Messages.h"

#include <filesystem>

// Fixture that waits for the harness's fake browser and installs key-down handlers on the view and
// the host window, each appending the posted key code to its own vector, so the tests can fire
// engine events and check where keys went.
class BrowserHandler : public ClientHarness {
protected:
    void SetUp() override
    {
        browser = waitForBrowser();
        ASSERT_TRUE(browser);
        // Pairing each window with its vector lets one loop install the same recording handler on
        // both.
        const std::pair<framework::Wnd*, std::vector<int>*> windows[] = {{view, &viewKeys}, {host, &hostKeys}};
        for (const auto& [window, collected] : windows) {
            // (clang 14, the sanitized build's compiler, cannot capture a structured binding)
            std::vector<int>* keys = collected;
            // Only the key code in WPARAM is kept; the handler answers 0 for every key.
            window->SetMessageHandler(platform::WM_KEYDOWN, [keys](platform::WPARAM code, platform::LPARAM) {
                keys->push_back(int(code));
                return platform::LRESULT(0);
            });
        }
    }

    // Fires a raw key press the page has let through and collects what the
    // two windows got posted.
    void pressKey(int code, int modifiers, CefRefPtr<FakeBrowser> target = nullptr)
    {
        viewKeys.clear();
        hostKeys.clear();
        // The vectors are cleared first so that each press is judged on its own; every press,
        // shortcut or not, is expected to come back false.
        EXPECT_FALSE((target ? target : browser)->FireKeyEvent(KEYEVENT_RAWKEYDOWN, code, modifiers, false, true));
        // Forwarded keys arrive as posted messages, so they reach the handlers and the vectors
        // only once pending events are processed.
        QCoreApplication::processEvents();
    }

    std::vector<std::string> scripts(CefRefPtr<engine::fake::FakeFrame> frame = nullptr)
    {
        std::vector<std::string> result;
        // Reads what the fake frame recorded as executed; with no frame given, the main frame's
        // list is used.
        for (const CefString& code : (frame ? frame : browser->mainFrame())->executedScripts)
            result.push_back(code.ToString());
        return result;
    }

    CefRefPtr<FakeBrowser> browser;
    std::vector<int> viewKeys;
    std::vector<int> hostKeys;
};

TEST_F(BrowserHandler, EveryFrameThatLoadsWithStatus200RunsDojoprAndOthersDoNot)
{
    // Any status other than 200, 0 included, runs no script.
    browser->FireLoadEnd(404);
    browser->FireLoadEnd(500);
    browser->FireLoadEnd(0);
    EXPECT_TRUE(scripts().empty());

    browser->FireLoadEnd(200);
    EXPECT_EQ(scripts(), std::vector<std::string>{"dojopr();"});

    // Sub-frames and popups each run the script too, which shows in their own frame's list, not
    // the main frame's.
    auto frame = browser->AddSubFrame(CefString("http://127.0.0.1:1/inner"));
    browser->FireLoadEnd(200, frame.get());
    EXPECT_EQ(scripts(frame), std::vector<std::string>{"dojopr();"});

    auto popup = browser->OpenPopup(CefString("http://127.0.0.1:1/p"));
    popup->FireLoadEnd(200);
    EXPECT_EQ(scripts(popup->mainFrame()), std::vector<std::string>{"dojopr();"});
}

TEST_F(BrowserHandler, TheLoginPageAfterALoginMovesTheStateFrom1To3)
{
    writeChromeIni("http://127.0.0.1:1/login");
    struct Case {
        int before;
        const char* url;
        int status;
        int after;
    };
    // Each case gives the state before, the address loaded, the status and the state expected.
    // Only state 1 with a 200 load of the login address moves to 3, and the address still counts
    // when a query string follows it, as in "/login?service=x".
    const Case cases[] = {
        {1, "http://127.0.0.1:1/login?service=x", 200, 3},
        {1, "http://127.0.0.1:1/home", 200, 1},
        {1, "http://127.0.0.1:1/login", 404, 1},
        {2, "http://127.0.0.1:1/login", 200, 2},
        {0, "http://127.0.0.1:1/login", 200, 0},
    };
    for (const Case& c : cases) {
        setClientState(c.before);
        browser->mainFrame()->setUrl(CefString(c.url));
        browser->FireLoadEnd(c.status);
        EXPECT_EQ(clientState(), c.after) << c.url << " " << c.status;
    }

    // Without a loginUrl every page counts as the login page.
    writeChromeIni("");
    setClientState(1);
    browser->mainFrame()->setUrl(CefString("http://127.0.0.1:1/anything"));
    browser->FireLoadEnd(200);
    EXPECT_EQ(clientState(), 3);
}

TEST_F(BrowserHandler, TheMainBrowsersZoomReturnsToNormalAfterEveryLoad)
{
    // The main browser's zoom is reset even after a failed (404) load, while a popup keeps the 1.5
    // it was given.
    browser->zoomLevel = 2.0;
    browser->FireLoadEnd(404);
    EXPECT_EQ(browser->zoomLevel, 0.0);

    auto popup = browser->OpenPopup(CefString("http://127.0.0.1:1/p"));
    popup->zoomLevel = 1.5;
    popup->FireLoadEnd(200);
    EXPECT_EQ(popup->zoomLevel, 1.5);
}

TEST_F(BrowserHandler, AFailedLoadShowsTheClientsErrorPage)
{
    CefString page;
    // A true return means the handler supplied page text through `page`, built from the address
    // and the error code.
    EXPECT_TRUE(browser->FireLoadError(-105, CefString("http://nowhere.invalid/"), &page));
    EXPECT_EQ(page.ToString(),
              "<html><head><title>Load Failed</title></head><body><h1>Load Failed</h1><h2>Load of URL "
              "http://nowhere.invalid/failed with error code -105.</h2></body></html>");

    // Markup in the address shows as text; it never becomes part of the page.
    EXPECT_TRUE(browser->FireLoadError(
        -3, CefString("http://x.invalid/?q=\"><script>external.Logout()</script>&n='1'"), &page));
    // Each of ", >, <, & and ' in the address becomes an entity, so the script tag arrives as
    // inert text.
    EXPECT_EQ(page.ToString(),
              "<html><head><title>Load Failed</title></head><body><h1>Load Failed</h1><h2>Load of URL "
              "http://x.invalid/?q=&quot;&gt;&lt;script&gt;external.Logout()&lt;/script&gt;&amp;n=&#39;1&#39;"
              "failed with error code -3.</h2></body></html>");
}

TEST_F(BrowserHandler, KeysFollowTheShortcutAndForwardingRules)
{
    // With kShortcutModifiers, J opens the developer tools once and is posted only to the host
    // window.
    pressKey(VK_J, kShortcutModifiers);
    EXPECT_EQ(browser->devToolsShown, 1);
    EXPECT_EQ(hostKeys, std::vector<int>{VK_J});
    EXPECT_TRUE(viewKeys.empty());

    // Ctrl+Shift without Num Lock, or with Alt too: nothing.
    for (int modifiers : {KEY_SHIFT | KEY_CTRL, kShortcutModifiers | KEY_ALT}) {
        pressKey(VK_J, modifiers);
        pressKey(VK_F5, modifiers);
    }
    EXPECT_EQ(browser->devToolsShown, 1);
    EXPECT_EQ(browser->reloadsIgnoringCache, 0);

    // Plain F5 does not reload past the cache and goes only to the view; with the shortcut
    // modifiers it does reload and reaches both windows.
    pressKey(VK_F5, 0);
    EXPECT_EQ(browser->reloadsIgnoringCache, 0);
    EXPECT_EQ(viewKeys, std::vector<int>{VK_F5});
    EXPECT_TRUE(hostKeys.empty());

    pressKey(VK_F5, kShortcutModifiers);
    EXPECT_EQ(browser->reloadsIgnoringCache, 1);
    EXPECT_EQ(hostKeys, std::vector<int>{VK_F5});
    EXPECT_EQ(viewKeys, std::vector<int>{VK_F5});

    // These five keys are forwarded to the view alone, while A, Enter and F13 go nowhere.
    for (int code : {VK_ESCAPE, VK_F1, VK_F4, VK_F6, VK_F12}) {
        pressKey(code, 0);
        EXPECT_EQ(viewKeys, std::vector<int>{code}) << code;
        EXPECT_TRUE(hostKeys.empty());
    }
    for (int code : {0x41, 0x0D, 0x7C}) {  // A, Enter, F13
        pressKey(code, 0);
        EXPECT_TRUE(viewKeys.empty()) << code;
    }

    // Only raw key presses the page has seen, and never a popup's.
    viewKeys.clear();
    // A key-up, and a raw press whose last argument is false, forward nothing, and neither does a
    // press in a popup.
    browser->FireKeyEvent(KEYEVENT_KEYUP, VK_F12, 0, false, true);
    browser->FireKeyEvent(KEYEVENT_RAWKEYDOWN, VK_F12, 0, false, false);
    pressKey(VK_F12, 0, browser->OpenPopup(CefString("http://127.0.0.1:1/p")));
    EXPECT_TRUE(viewKeys.empty());
}

TEST_F(BrowserHandler, ThereIsNoContextMenu)
{
    EXPECT_TRUE(browser->FireContextMenu());
}

TEST_F(BrowserHandler, ConsoleMessagesAreLoggedOnlyWhileTheLogIsOn)
{
    // With the log off the message is still answered true, yet no ConsoleMsg.log is created.
    EXPECT_TRUE(browser->FireConsoleMessage(CefString("boom"), CefString("http://127.0.0.1:1/a.js"), 7));
    EXPECT_FALSE(std::filesystem::exists(folder.file("ConsoleMsg.log")));

    host->GetHandler()->consoleLogOn = true;
    browser->FireConsoleMessage(CefString("出错"), CefString("http://127.0.0.1:1/a.js"), 7);
    host->GetHandler()->consoleLogOn = false;
    const std::string log = consoleLog();
    // The entry ends with the script's address, "Line:" and the number, "Msg:" and the text, then
    // an empty line, each line ending in \r\r\n.
    EXPECT_TRUE(log.ends_with("M \r\r\nhttp://127.0.0.1:1/a.js\r\r\nLine:7\r\r\nMsg:出错\r\r\n\r\r\n")) << log;
}

TEST_F(BrowserHandler, ClosingAPopupKeepsTheMainBrowserAndClosingTheMainBrowserForgetsIt)
{
    auto popup = browser->OpenPopup(CefString("http://127.0.0.1:1/p"));
    popup->Close();
    // Closing the popup leaves the main browser loadable; once the main browser closes, loads fail
    // and no browser is held.
    EXPECT_TRUE(host->GetHandler()->LoadURL(CefString("http://127.0.0.1:1/a")));
    browser->Close();
    EXPECT_FALSE(host->GetHandler()->LoadURL(CefString("http://127.0.0.1:1/b")));
    EXPECT_EQ(host->GetHandler()->GetBrowser(), nullptr);
}

TEST_F(BrowserHandler, TencentAddressesAreRefusedAndHandedToTheHostView)
{
    RegisterSchemeHandlers();
    std::vector<std::string> opened;
    host->SetMessageHandler(tolvan::UM_SHELL_OPEN, [&](platform::WPARAM wParam, platform::LPARAM) {
        // Each UM_SHELL_OPEN carries a heap-allocated address in WPARAM, which the receiver takes
        // over and frees.
        std::unique_ptr<std::string> address(reinterpret_cast<std::string*>(wParam));
        opened.push_back(*address);
        return platform::LRESULT(0);
    });
    browser->mainFrame()->setUrl(CefString("http://127.0.0.1:1/page"));
    const std::string chat = "tencent://message/?Menu=yes&uin=123";
    // Each click is refused and handed over again, so two clicks give two entries.
    for (int click = 0; click < 2; ++click)
        EXPECT_EQ(browser->Navigate(CefString(chat)), engine::fake::NavigationOutcome::Refused);
    // "tencent:message" is refused but never handed over, and an http address is left to the
    // engine.
    EXPECT_EQ(browser->Navigate(CefString("tencent:message")), engine::fake::NavigationOutcome::Refused);
    EXPECT_EQ(browser->Navigate(CefString("http://127.0.0.1:1/next")), engine::fake::NavigationOutcome::NotHandled);
    // The hand-overs are posted, so they reach the host's handler only once pending events are
    // processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, (std::vector<std::string>{chat, chat}));
}
