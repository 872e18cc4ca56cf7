/*
 * Implements the engine-facing client for the browser window: one handler answers the engine's
 * life-span, load, display, keyboard, menu, print, download and script-context callbacks for the
 * main browser and every popup. OnAfterCreated makes each non-popup browser mainBrowser and starts
 * any pending load. The host view's operations act on mainBrowser and do nothing before it exists
 * or after OnBeforeClose clears it. hostView and hostWindow are shared by the keyboard, title and
 * script paths, and DetachHostView empties them so later callbacks leave the view alone. Script
 * contexts get one native object whose functions all go to a single lazily made CCefJSHandl.
 */
#include "client/browser/CefBrowHandl.h"

#include "client/app/ProgramFiles.h"
#include "client/browser/ConsoleLog.h"
#include "client/browser/DownloadHandler.h"
#include "client/browser/EngineText.h"
#include "client/browser/ErrorPage.h"
#include "client/script/CefJSHandl.h"
#include "client/script/PageFunctions.h"
#include "client/window/ChromView.h"
#include "com/Apartment.h"
#include "engine/cef/CefV8.h"
#include "platform/Profile.h"
#include "shared/Messages.h"

#include <QWidget>

CCefBrowHandl::CCefBrowHandl(CChromView* hostView, platform::WindowHandle hostWindow)
    : hostWindow(hostWindow), hostView(hostView)
{
}

CCefBrowHandl::~CCefBrowHandl() = default;

// ---- operations -------------------------------------------------------------

bool CCefBrowHandl::LoadURL(const CefString& url)
{
    // True means only that a main browser exists; a browser without a main frame loads nothing but
    // still reports true.
    if (!mainBrowser)
        return false;
    if (CefRefPtr<CefFrame> frame = mainBrowser->GetMainFrame())
        frame->LoadURL(url);
    return true;
}

bool CCefBrowHandl::StopLoad()
{
    if (mainBrowser)
        mainBrowser->StopLoad();
    return true;
}

void CCefBrowHandl::ReloadIgnoreCache()
{
    if (mainBrowser)
        mainBrowser->ReloadIgnoreCache();
}

// Only OnAfterCreated reads this, so a pending load set after the main browser exists is never
// started; LoadURL serves that case.
void CCefBrowHandl::SetPendingLoad(const CefString& url)
{
    pendingLoad.kind = 0;
    pendingLoad.url = url;
}

void CCefBrowHandl::SetScriptObjects(const std::vector<FunctionObject>& objects) { functionObjects = objects; }

void CCefBrowHandl::WriteConsoleLog(const CefString& text)
{
    if (consoleLogOn)
        AppendConsoleLogRecord(CefToAnsi(text));
}

// With both handles empty, OnKeyEvent returns at once and BrowserViewWindow yields an empty
// handle.
void CCefBrowHandl::DetachHostView()
{
    hostView = nullptr;
    hostWindow = {};
    if (scriptHandler)
        scriptHandler->DetachHostView();
}

// A browser whose wrapper pointer differs still counts as the main one when it owns the same
// window; null on either side never counts.
bool CCefBrowHandl::IsMainBrowser(const CefRefPtr<CefBrowser>& browser) const
{
    if (!mainBrowser || !browser)
        return false;
    if (mainBrowser.get() == browser.get())
        return true;
    QWidget* window = browser->GetWindowHandle();
    return window && window == mainBrowser->GetWindowHandle();
}

platform::WindowHandle CCefBrowHandl::BrowserViewWindow() const
{
    framework::Wnd* browserView = hostView ? hostView->GetParent() : nullptr;
    return browserView ? browserView->GetSafeHwnd() : platform::WindowHandle{};
}

// ---- life span --------------------------------------------------------------

void CCefBrowHandl::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    // Popups pass through here too: each becomes lastBrowser and gets focus, but only a non-popup
    // browser replaces mainBrowser and starts the pending load.
    std::lock_guard guard(lock);
    // Page script drives automation objects from this thread.
    com::CoInitialize(nullptr);
    lastBrowser = browser;
    if (!browser->IsPopup()) {
        // The host view lays the browser out now that it exists.
        platform::postMessage(hostWindow, platform::WM_SIZE, 0, 0);
        mainBrowser = browser;
        if (pendingLoad.kind == 0 && !pendingLoad.url.empty()) {
            if (CefRefPtr<CefFrame> frame = browser->GetMainFrame())
                frame->LoadURL(pendingLoad.url);
        }
    }
    browser->SetFocus(true);
}

void CCefBrowHandl::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    // Closing a popup keeps both pointers; closing the main browser clears them, after which
    // LoadURL returns false.
    if (IsMainBrowser(browser)) {
        mainBrowser = nullptr;
        lastBrowser = nullptr;
    }
}

// ---- loads ------------------------------------------------------------------

void CCefBrowHandl::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode)
{
    // A zoom the user chose lasts until the next page has loaded.
    if (IsMainBrowser(browser) && browser->GetZoomLevel() != double(zoomLevel))
        browser->SetZoomLevel(zoomLevel);

    // Only status 200 counts: a 404 page, or a response with any other code, skips the script call
    // and the login-state rule.
    if (httpStatusCode != 200 || !frame)
        return;
    frame->ExecuteJavaScript(CefString("dojopr();"), CefString(), 0);
    ApplyLoginStateRule(hostView, CefToAnsi(frame->GetURL()));
}

bool CCefBrowHandl::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int errorCode,
                                const CefString& failedUrl, CefString& errorText)
{
    errorText = AnsiToCef(LoadErrorPage(CefToAnsi(failedUrl), errorCode));
    return true;
}

// ---- display ----------------------------------------------------------------

void CCefBrowHandl::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title)
{
    // A popup's title goes to its window's parent; for the main browser it goes one level higher,
    // to the browser view.
    QWidget* window = browser->GetWindowHandle();
    QWidget* titleWidget = window ? window->parentWidget() : nullptr;
    if (titleWidget && !browser->IsPopup())
        titleWidget = titleWidget->parentWidget();
    framework::Wnd* titleWindow = framework::Wnd::FromWidget(titleWidget);
    if (!titleWindow)
        return;
    const std::string ansiTitle = CefToAnsi(title);
    titleWindow->SetWindowText(ansiTitle);
    titleWindow->SendMessage(platform::WM_NCPAINT, 0, 0);
    // wParam points into ansiTitle, which is destroyed when this method returns, so a receiver
    // must copy the text before the send returns.
    titleWindow->SendMessage(tolvan::UM_TITLE_CHANGED, reinterpret_cast<platform::WPARAM>(ansiTitle.c_str()), 0);
}

bool CCefBrowHandl::OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString& source,
                                     int line)
{
    std::u16string text = source.ToString16();
    text += u"\r\nLine:";
    text += CefString(std::to_string(line)).ToString16();
    text += u"\r\nMsg:";
    text += message.ToString16();
    text += u"\r\n";
    WriteConsoleLog(CefString(text));
    return true;
}

// ---- keys and menus ---------------------------------------------------------

bool CCefBrowHandl::OnKeyEvent(CefRefPtr<CefBrowser> browser, cef_handler_keyevent_type_t type, int code,
                               int modifiers, bool, bool isAfterJavaScript)
{
    // Only raw key-downs from non-popup browsers that page script has already seen are handled,
    // and only while the host view is attached; returning false lets the engine go on handling the
    // key.
    if (browser->IsPopup() || type != KEYEVENT_RAWKEYDOWN || !hostView || !hostWindow || !isAfterJavaScript)
        return false;
    // Exact match: a modifier set that differs in any bit, Num Lock included, is not the shortcut.
    const bool shortcut = modifiers == kShortcutModifiers;
    switch (code) {
    case VK_J:
        if (shortcut) {
            if (mainBrowser)
                mainBrowser->ShowDevTools();
            platform::postMessage(hostWindow, platform::WM_KEYDOWN, VK_J, 0);
        }
        break;
    case VK_F5:
        if (shortcut) {
            ReloadIgnoreCache();
            platform::postMessage(hostWindow, platform::WM_KEYDOWN, VK_F5, 0);
        }
        // Plain F5 reaches only the browser view; the shortcut also reloads past the cache and
        // notifies the host view before this same post.
        platform::postMessage(BrowserViewWindow(), platform::WM_KEYDOWN, VK_F5, 0);
        break;
    default:
        // Esc and every key from F1 to F12 are forwarded; J is handled only by its case above and
        // is never forwarded here.
        if (code == VK_ESCAPE || (code >= VK_F1 && code <= VK_F12))
            platform::postMessage(BrowserViewWindow(), platform::WM_KEYDOWN, platform::WPARAM(code), 0);
        break;
    }
    return false;
}

bool CCefBrowHandl::OnBeforeMenu(CefRefPtr<CefBrowser>, const CefMenuInfo&) { return true; }

// ---- printing ---------------------------------------------------------------

bool CCefBrowHandl::GetPrintOptions(CefRefPtr<CefBrowser>, CefPrintOptions& options)
{
    // Read anew at each print. Example: silent=0 with no printer= gives false and the engine's
    // dialog; silent=1 alone gives true with an empty printer name.
    const std::string ini = ProgramFilePath(kChromeIniName);
    options.silent = platform::readProfileString(ini, kPrintSection, kPrintSilentKey) == "1";
    options.printerName = AnsiToCef(platform::readProfileString(ini, kPrintSection, kPrintPrinterKey));
    return options.silent || !options.printerName.empty();
}

// ---- downloads --------------------------------------------------------------

bool CCefBrowHandl::GetDownloadHandler(CefRefPtr<CefBrowser>, const CefString&, const CefString& fileName,
                                       std::int64_t contentLength, CefRefPtr<CefDownloadHandler>& handler)
{
    // True even when the user cancelled and handler came back null.
    handler = CreateDownloadHandler(fileName, hostWindow, true, contentLength);
    return true;
}

// ---- script contexts --------------------------------------------------------

void CCefBrowHandl::OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context)
{
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    if (!global)
        return;
    // Every entry's object name and "external" are bound to this one object, so each function,
    // whichever entry listed it, is reachable under all of those names.
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject();
    // Made once and reused by every later context, keeping the hostWindow and hostView it received
    // when it was created.
    if (!scriptHandler)
        scriptHandler = new CCefJSHandl(hostWindow, hostView);

    auto addFunction = [&](const CefString& name) {
        object->SetValue(name, CefV8Value::CreateFunction(name, scriptHandler.get()), V8_PROPERTY_ATTRIBUTE_READONLY);
    };
    for (const FunctionObject& entry : functionObjects) {
        global->SetValue(entry.objectName, object, V8_PROPERTY_ATTRIBUTE_READONLY);
        for (const CefString& name : entry.functionNames)
            addFunction(name);
    }
    global->SetValue(CefString("external"), object, V8_PROPERTY_ATTRIBUTE_READONLY);
    // These two are added even when no script objects were set.
    addFunction(CefString("CreateCOMObj"));
    addFunction(CefString("GetExcelObj"));
}
