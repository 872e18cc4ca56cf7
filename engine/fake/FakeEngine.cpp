/*
 * Implements the fake engine on one process-wide State that holds the start flag, call counts,
 * settings, extensions, scheme registrations and the open browsers. CefInitialize and CefShutdown
 * switch that state and start or stop the real file thread. CreateBrowser only posts a task, and
 * the browser is built when the Qt event loop runs it. A test then drives events through
 * FakeBrowser's Fire methods, each of which asks the client for the handler and returns its
 * answer. Close detaches the frames, deletes the window and drops the browser from State; reset
 * closes every browser and restores the defaults.
 */
#include "engine/fake/FakeEngine.h"

#include "engine/core/QtStrings.h"
#include "engine/core/Tasks.h"
#include "engine/core/V8ContextImpl.h"

#include <QApplication>
#include <QUrl>

#include <algorithm>

namespace engine::fake {

namespace {

// Scheme and domain are stored lowercased by CefRegisterSchemeHandlerFactory. An empty domain
// serves any host of the scheme in Navigate.
struct SchemeEntry {
    CefString scheme;
    CefString domain;
    CefRefPtr<CefSchemeHandlerFactory> factory;
};

// Replaced as a whole by reset. Main frames use id 0 and sub frames take ids from lastFrameId, so
// the first sub frame gets 1.
struct State {
    bool initializeResult = true;
    bool started = false;
    int initializeCalls = 0;
    int shutdownCalls = 0;
    CefSettings settings;
    std::vector<RegisteredExtension> extensions;
    std::vector<SchemeEntry> schemes;
    std::vector<CefRefPtr<FakeBrowser>> browsers;
    std::int64_t lastFrameId = 0;
};

// A function-local static, built on first use, so every function here shares one instance.
State& state()
{
    static State instance;
    return instance;
}

CefString lower(const CefString& text) { return cefString(qstr(text).toLower()); }

// The request Navigate hands to a factory and its handler; the method is always "GET".
class FakeRequest : public CefRequest {
public:
    explicit FakeRequest(CefString url) : m_url(std::move(url)) {}
    CefString GetURL() override { return m_url; }
    CefString GetMethod() override { return "GET"; }

private:
    CefString m_url;
    IMPLEMENT_REFCOUNTING(FakeRequest);
};

// Its callbacks do nothing, so whatever a scheme handler signals after ProcessRequest has no
// effect.
class FakeSchemeCallback : public CefSchemeHandlerCallback {
public:
    void HeadersAvailable() override {}
    void BytesAvailable() override {}
    void Cancel() override {}

private:
    IMPLEMENT_REFCOUNTING(FakeSchemeCallback);
};

// Returns null when no QApplication exists, and such a browser then has no window and no destroyed
// hook. A window with no parent, as for popups, stays hidden.
QWidget* makeWindow(QWidget* parent, const CefRect& rect)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    auto* window = new QWidget(parent);
    if (parent) {
        window->setGeometry(rect.x, rect.y, rect.width, rect.height);
        window->show();
    }
    return window;
}

} // namespace

// ---- FakeFrame -------------------------------------------------------------

FakeFrame::FakeFrame(FakeBrowser* browser, std::int64_t identifier, bool isMain, CefString url)
    : m_browser(browser), m_identifier(identifier), m_isMain(isMain), m_url(std::move(url))
{
}

CefRefPtr<CefBrowser> FakeFrame::GetBrowser() { return m_browser; }

void FakeFrame::LoadURL(const CefString& url)
{
    loadedUrls.push_back(url);
    m_url = url;
}

void FakeFrame::ExecuteJavaScript(const CefString& code, const CefString&, int)
{
    executedScripts.push_back(code);
}

// ---- FakeBrowser -----------------------------------------------------------

FakeBrowser::FakeBrowser(CefRefPtr<CefClient> client, const CefBrowserSettings& settings,
                         CefWindowHandle window, bool popup, CefString initialUrl)
    : m_client(client),
      m_settings(settings),
      m_window(window),
      m_popup(popup),
      m_initialUrl(initialUrl),
      m_mainFrame(new FakeFrame(this, 0, true, initialUrl))
{
    // As with the real engine, the browser closes with its window.
    if (window)
        m_windowGone = QObject::connect(window, &QObject::destroyed, [this] {
            // The pointer is cleared before Close, so Close does not delete a widget that is
            // already being destroyed.
            m_window = nullptr;
            Close();
        });
}

// Disconnecting keeps the lambda, which captures `this`, from running after the browser is freed
// if its window lives on.
FakeBrowser::~FakeBrowser() { QObject::disconnect(m_windowGone); }

CefWindowHandle FakeBrowser::GetWindowHandle() { return m_window; }

void FakeBrowser::FireLoadEnd(int httpStatusCode, CefRefPtr<CefFrame> frame)
{
    if (CefRefPtr<CefLoadHandler> handler = m_client->GetLoadHandler())
        handler->OnLoadEnd(this, frame ? frame : GetMainFrame(), httpStatusCode);
}

// `errorText` gets the handler's text even when the handler returns false; with no handler it gets
// an empty string.
bool FakeBrowser::FireLoadError(int errorCode, const CefString& failedUrl, CefString* errorText,
                                CefRefPtr<CefFrame> frame)
{
    CefRefPtr<CefLoadHandler> handler = m_client->GetLoadHandler();
    CefString text;
    const bool handled =
        handler && handler->OnLoadError(this, frame ? frame : GetMainFrame(), errorCode, failedUrl, text);
    if (errorText)
        *errorText = text;
    return handled;
}

void FakeBrowser::FireTitleChange(const CefString& title)
{
    if (CefRefPtr<CefDisplayHandler> handler = m_client->GetDisplayHandler())
        handler->OnTitleChange(this, title);
}

bool FakeBrowser::FireConsoleMessage(const CefString& message, const CefString& source, int line)
{
    CefRefPtr<CefDisplayHandler> handler = m_client->GetDisplayHandler();
    return handler && handler->OnConsoleMessage(this, message, source, line);
}

bool FakeBrowser::FireKeyEvent(cef_handler_keyevent_type_t type, int code, int modifiers,
                               bool isSystemKey, bool isAfterJavaScript)
{
    CefRefPtr<CefKeyboardHandler> handler = m_client->GetKeyboardHandler();
    return handler
           && handler->OnKeyEvent(this, type, code, modifiers, isSystemKey, isAfterJavaScript);
}

bool FakeBrowser::FireContextMenu(const CefMenuInfo& menuInfo)
{
    CefRefPtr<CefMenuHandler> handler = m_client->GetMenuHandler();
    return handler && handler->OnBeforeMenu(this, menuInfo);
}

// A missing request handler, a false answer or a null handler returns the default outcome.
// Example: for pieces "ab", "cd", "ef", a handler that refuses "cd" gives piecesAccepted 1 and
// cancelledByHandler true, and Complete is never called.
DownloadOutcome FakeBrowser::FireDownload(const CefString& mimeType, const CefString& fileName,
                                          const std::vector<std::string>& pieces, bool completes,
                                          std::int64_t contentLength)
{
    DownloadOutcome outcome;
    CefRefPtr<CefDownloadHandler> handler;
    CefRefPtr<CefRequestHandler> requestHandler = m_client->GetRequestHandler();
    if (!requestHandler
        || !requestHandler->GetDownloadHandler(this, mimeType, fileName, contentLength, handler)
        || !handler)
        return outcome;
    outcome.handlerGiven = true;
    for (const std::string& piece : pieces) {
        // ReceivedData takes a non-const pointer, and the size is narrowed to int.
        if (!handler->ReceivedData(const_cast<char*>(piece.data()), int(piece.size()))) {
            outcome.cancelledByHandler = true;
            return outcome;
        }
        ++outcome.piecesAccepted;
    }
    if (completes) {
        handler->Complete();
        outcome.completeCalled = true;
    }
    return outcome;
}

NavigationOutcome FakeBrowser::Navigate(const CefString& url)
{
    const QUrl address(qstr(url));
    const CefString scheme = cefString(address.scheme().toLower());
    const CefString host = cefString(address.host().toLower());
    CefRefPtr<CefSchemeHandlerFactory> factory;
    for (const SchemeEntry& entry : state().schemes) {
        if (entry.scheme != scheme)
            continue;
        // With no host, only empty-domain entries can match.
        if (!host.empty() && entry.domain == host) {
            factory = entry.factory;
            break;
        }
        if (entry.domain.empty())
            factory = entry.factory;
    }
    if (!factory) {
        m_mainFrame->setUrl(url);
        return NavigationOutcome::NotHandled;
    }
    CefRefPtr<CefRequest> request = new FakeRequest(url);
    CefRefPtr<CefSchemeHandler> handler = factory->Create(this, scheme, request);
    // A refused navigation leaves the main frame's address as it was.
    if (!handler || !handler->ProcessRequest(request, new FakeSchemeCallback()))
        return NavigationOutcome::Refused;
    m_mainFrame->setUrl(url);
    return NavigationOutcome::Accepted;
}

// The context exists before the handler runs, and the handler gets the context's own frame.
CefRefPtr<CefV8Context> FakeBrowser::CreateContext(CefRefPtr<CefFrame> frame)
{
    CefRefPtr<CefV8Context> context = new V8ContextImpl(this, frame ? frame : GetMainFrame());
    if (CefRefPtr<CefV8ContextHandler> handler = m_client->GetV8ContextHandler())
        handler->OnContextCreated(this, context->GetFrame(), context);
    return context;
}

CefRefPtr<FakeFrame> FakeBrowser::AddSubFrame(const CefString& url)
{
    // The counter is shared by all browsers, so sub frame ids never repeat until reset. Sub frames
    // are not kept in State.
    CefRefPtr<FakeFrame> frame = new FakeFrame(this, ++state().lastFrameId, false, url);
    m_subFrames.push_back(frame);
    return frame;
}

CefRefPtr<FakeBrowser> FakeBrowser::OpenPopup(const CefString& url)
{
    // Unlike CreateBrowser, the popup is made and announced before this returns.
    CefRefPtr<FakeBrowser> popup =
        new FakeBrowser(m_client, m_settings, makeWindow(nullptr, {}), true, url);
    state().browsers.push_back(popup);
    if (CefRefPtr<CefLifeSpanHandler> handler = m_client->GetLifeSpanHandler())
        handler->OnAfterCreated(popup.get());
    return popup;
}

// Repeated calls do nothing because of m_closed. `self` keeps the browser alive until the end,
// since the erase may drop its last reference. The handler runs first, while the frames are still
// attached.
void FakeBrowser::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    CefRefPtr<FakeBrowser> self = this;
    if (CefRefPtr<CefLifeSpanHandler> handler = m_client->GetLifeSpanHandler())
        handler->OnBeforeClose(this);
    m_mainFrame->detach();
    for (auto& frame : m_subFrames)
        frame->detach();
    // The connection is removed before the window is deleted, so deleting it does not call Close
    // again.
    QObject::disconnect(m_windowGone);
    delete m_window.data();
    std::erase(state().browsers, self);
}

// ---- calls -----------------------------------------------------------------

CallResult CallFunction(CefRefPtr<CefV8Value> function, CefRefPtr<CefV8Value> receiver,
                        const CefV8ValueList& arguments)
{
    // A null function or one with no native handler gives handled false and no result. A missing
    // receiver becomes undefined.
    CallResult result;
    CefRefPtr<CefV8Handler> handler = function ? function->GetFunctionHandler() : nullptr;
    if (!handler)
        return result;
    result.handled = handler->Execute(function->GetFunctionName(),
                                      receiver ? receiver : CefV8Value::CreateUndefined(),
                                      arguments, result.retval, result.exception);
    return result;
}

CallResult CallMethod(CefRefPtr<CefV8Value> object, const CefString& method,
                      const CefV8ValueList& arguments)
{
    // Anything that is not an object, such as a missing property, gives the default result.
    if (!object || !object->IsObject())
        return {};
    return CallFunction(object->GetValue(method), object, arguments);
}

CallResult CallMethod(CefRefPtr<CefV8Context> context, const CefString& objectName,
                      const CefString& method, const CefV8ValueList& arguments)
{
    if (!context)
        return {};
    // The global property's value goes to the object overload, which makes the checks.
    return CallMethod(context->GetGlobal()->GetValue(objectName), method, arguments);
}

// ---- FakeEngine ------------------------------------------------------------

void FakeEngine::setInitializeResult(bool result) { state().initializeResult = result; }
bool FakeEngine::started() { return state().started; }
int FakeEngine::initializeCalls() { return state().initializeCalls; }
int FakeEngine::shutdownCalls() { return state().shutdownCalls; }
const CefSettings& FakeEngine::settings() { return state().settings; }
const std::vector<RegisteredExtension>& FakeEngine::extensions() { return state().extensions; }

// Both arguments are lowercased, so the match ignores case. An empty domain here matches only an
// empty-domain entry and does not act as a wildcard.
CefRefPtr<CefSchemeHandlerFactory> FakeEngine::schemeFactory(const CefString& scheme,
                                                             const CefString& domain)
{
    for (const SchemeEntry& entry : state().schemes)
        if (entry.scheme == lower(scheme) && entry.domain == lower(domain))
            return entry.factory;
    return nullptr;
}

std::vector<CefRefPtr<FakeBrowser>> FakeEngine::browsers() { return state().browsers; }

// The order is that of creation, so this is the oldest browser that is not a popup.
CefRefPtr<FakeBrowser> FakeEngine::mainBrowser()
{
    for (const auto& browser : state().browsers)
        if (!browser->IsPopup())
            return browser;
    return nullptr;
}

void FakeEngine::reset()
{
    // A copy is walked because Close erases from state().browsers.
    for (auto& browser : std::vector(state().browsers))
        browser->Close();
    if (state().started)
        engine::stopFileThread();
    // This also sets initializeResult back to true and the counters to zero.
    state() = State();
}

} // namespace engine::fake

using namespace engine::fake;

// Every call is counted, failed ones too. A second call while started fails, and so does any call
// after setInitializeResult(false).
bool CefInitialize(const CefSettings& settings, CefRefPtr<CefApp>)
{
    State& s = state();
    ++s.initializeCalls;
    if (s.started || !s.initializeResult)
        return false;
    s.started = true;
    s.settings = settings;
    engine::startFileThread();
    return true;
}

// Settings, extensions and schemes survive shutdown until reset. Browsers are closed before the
// file thread stops.
void CefShutdown()
{
    State& s = state();
    ++s.shutdownCalls;
    if (!s.started)
        return;
    for (auto& browser : std::vector(s.browsers))
        browser->Close();
    engine::stopFileThread();
    s.started = false;
}

bool CefRegisterExtension(const CefString& extensionName, const CefString& javascriptCode,
                          CefRefPtr<CefV8Handler> handler)
{
    State& s = state();
    // The duplicate check compares names exactly, case included. A null handler is accepted.
    if (!s.started || extensionName.empty())
        return false;
    for (const auto& extension : s.extensions)
        if (extension.name == extensionName)
            return false;
    s.extensions.push_back({extensionName, javascriptCode, handler});
    return true;
}

bool CefRegisterSchemeHandlerFactory(const CefString& schemeName, const CefString& domainName,
                                     CefRefPtr<CefSchemeHandlerFactory> factory)
{
    State& s = state();
    if (!s.started || schemeName.empty())
        return false;
    const CefString scheme = lower(schemeName);
    const CefString domain = lower(domainName);
    // Re-registering a scheme and domain moves its entry to the end, which decides Navigate's
    // last-empty-domain choice. A null factory only removes the entry and still returns true.
    std::erase_if(s.schemes, [&](const SchemeEntry& entry) {
        return entry.scheme == scheme && entry.domain == domain;
    });
    if (factory)
        s.schemes.push_back({scheme, domain, factory});
    return true;
}

bool CefClearSchemeHandlerFactories()
{
    if (!state().started)
        return false;
    state().schemes.clear();
    return true;
}

bool CefBrowser::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                               const CefString& url, const CefBrowserSettings& settings)
{
    // True only means the task was posted; the browser comes later from the event loop.
    if (!state().started || !client || !CefCurrentlyOn(TID_UI))
        return false;
    const bool hasParent = windowInfo.m_ParentWindow != nullptr;
    QPointer<QWidget> parent = windowInfo.m_ParentWindow;
    const CefRect rect = windowInfo.m_Rect;
    return CefPostTask(TID_UI, NewCefRunnableFunction([=] {
        // The task checks again, because the engine may have shut down or the parent been
        // destroyed before it ran. hasParent tells "no parent given" apart from "parent gone", and
        // then nothing is created.
        if (!state().started || (hasParent && !parent))
            return;
        CefRefPtr<FakeBrowser> browser =
            new FakeBrowser(client, settings, makeWindow(parent, rect), false, url);
        state().browsers.push_back(browser);
        if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler())
            handler->OnAfterCreated(browser.get());
    }));
}
