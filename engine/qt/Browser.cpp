/*
 * BrowserImpl implements CefBrowser on Qt WebEngine. create builds the widgets, page and scripts,
 * then starts the client's address. Qt's loading, title and close signals become CEF handler
 * calls. A record of the navigations started since the last load end (m_startedNavigations), the
 * client's pending LoadURL (m_clientLoad), an owed load end and the state of the client's own
 * error page together decide whether an end is reported, reissued or hidden. Once windowDestroyed
 * sets m_closed, the public methods and handlers that check it do nothing. CloseBrowser and the
 * posted announcement check it too.
 */
#include "engine/qt/Browser.h"

#include "engine/cef/CefTask.h"
#include "engine/core/KeyCodes.h"
#include "engine/qt/BridgeScript.h"
#include "engine/qt/BrowserWidgets.h"
#include "engine/qt/Engine.h"
#include "engine/qt/Printing.h"
#include "engine/qt/ScriptBridge.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cmath>

namespace engine {

namespace {

// A zoom level is a power of this step: level 1 is factor 1.2 and level -2 is about 0.69.
constexpr double kZoomStep = 1.2;
constexpr double kMinZoomFactor = 0.25;  // Qt WebEngine's bounds
constexpr double kMaxZoomFactor = 5.0;
// How often a dropped LoadURL is issued again.
constexpr int kMaxLoadReissues = 3;

// The text crosses as UTF-16 both ways, so characters outside ASCII are kept.
QString qstr(const CefString& text) { return QString::fromStdU16String(text.ToString16()); }
CefString cefString(const QString& text) { return CefString(text.toStdU16String()); }

} // namespace

// Each browser gets its own id and a fresh bridge key at construction. The key is baked into this
// browser's bridge script, so requests can be matched to this browser.
BrowserImpl::BrowserImpl(CefRefPtr<CefClient> client, const CefBrowserSettings& settings,
                         bool popup)
    : m_id(Engine::instance()->nextBrowserId()),
      m_bridgeKey(Engine::newBridgeKey()),
      m_client(client),
      m_settings(settings),
      m_popup(popup),
      m_bridge(std::make_unique<ScriptBridge>(*this))
{
}

BrowserImpl::~BrowserImpl() = default;

CefRefPtr<BrowserImpl> BrowserImpl::create(const CefWindowInfo& windowInfo,
                                           CefRefPtr<CefClient> client,
                                           const CefBrowserSettings& settings, const QString& url,
                                           bool popup)
{
    // The reference-counted pointer keeps the browser alive past create. Later lifetime rests on
    // the references that the engine and clients hold.
    CefRefPtr<BrowserImpl> browser = new BrowserImpl(client, settings, popup);
    browser->build(windowInfo.m_ParentWindow, windowInfo.m_Rect, qstr(windowInfo.m_WindowName));
    // A new page is blank already. Loading about:blank would only race the
    // client's first address: Qt WebEngine loses the load events of a
    // navigation that starts while about:blank is being committed.
    if (!url.isEmpty() && url != QLatin1String("about:blank"))
        browser->loadUrl(url);
    return browser;
}

void BrowserImpl::build(QWidget* parent, const CefRect& rect, const QString& windowName)
{
    Engine* engine = Engine::instance();
    QWidget* host = parent;
    // Without a client parent the browser makes its own top-level frame, sized 1024×768 when the
    // rectangle gives no positive size. A non-null m_frameWindow marks that case throughout this
    // class.
    if (!host) {
        auto* frame = new BrowserFrame();
        frame->setWindowTitle(windowName);
        frame->resize(rect.width > 0 ? rect.width : 1024, rect.height > 0 ? rect.height : 768);
        m_frameWindow = frame;
        host = frame;
    }
    m_window = new BrowserWindow(this, host);
    m_view = new BrowserView(this, m_window);
    m_page = new BrowserPage(this, engine->profile(), m_view);
    m_view->setPage(m_page);
    m_printer = new PagePrinter(this, m_view);
    // In its own frame the window fills the frame's layout. Inside a client's parent it takes the
    // client's rectangle as given.
    if (m_frameWindow)
        m_frameWindow->layout()->addWidget(m_window);
    else
        m_window->setGeometry(rect.x, rect.y, rect.width, rect.height);
    engine->addBrowser(this);

    // The scripts are installed before create calls loadUrl, so the first document already gets
    // the bridge.
    installScripts();
    applySettings();
    // The page is the context object of each connection, so a connection ends once the page is
    // gone.
    QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page,
                     [this](const QWebEngineLoadingInfo& info) { handleLoadingChanged(info); });
    QObject::connect(m_page, &QWebEnginePage::titleChanged, m_page,
                     [this](const QString& title) { handleTitleChanged(title); });
    QObject::connect(m_page, &QWebEnginePage::windowCloseRequested, m_page,
                     [this] { handleCloseRequest(); });
    m_window->show();
    if (m_frameWindow)
        m_frameWindow->show();
}

void BrowserImpl::installScripts()
{
    Engine* engine = Engine::instance();
    BridgeScriptOptions options;
    options.key = m_bridgeKey;
    options.browserId = m_id;
    options.xhrBase = engine->bridgeXhrBase();
    options.textAreaResizeDisabled = m_settings.text_area_resize_disabled;

    // Creation time, the page's main world and sub-frames are what the bridge needs: its captures
    // of page globals must happen before any page script runs, in every frame.
    auto makeScript = [](const QString& name, const QString& source) {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        return script;
    };
    // The bridge first: extensions run after the context has its objects.
    m_page->scripts().insert(makeScript(QStringLiteral("tolvan-bridge"), bridgeScriptSource(options)));
    // Scripts with the same injection point run in the order they were inserted, so the bridge
    // runs before each extension.
    for (const Extension& extension : engine->extensions())
        m_page->scripts().insert(makeScript("extension:" + extension.name, extension.code));
}

void BrowserImpl::applySettings()
{
    QWebEngineSettings* settings = m_page->settings();
    // A size of 0 or less keeps Qt's default.
    if (m_settings.minimum_font_size > 0)
        settings->setFontSize(QWebEngineSettings::MinimumFontSize, m_settings.minimum_font_size);
    if (m_settings.minimum_logical_font_size > 0)
        settings->setFontSize(QWebEngineSettings::MinimumLogicalFontSize,
                              m_settings.minimum_logical_font_size);
    // The CEF settings are "disabled" flags, so each is negated into Qt's "enabled" attribute.
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, !m_settings.plugins_disabled);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled,
                           !m_settings.local_storage_disabled);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled,
                           !m_settings.accelerated_2d_canvas_disabled);
    m_view->setAcceptDrops(!m_settings.drag_drop_disabled);
}

void BrowserImpl::announceCreated()
{
    CefRefPtr<BrowserImpl> self = this;
    // The handler is called in a later UI task, after the creator has its pointer. The captured
    // reference keeps the object alive until then. A browser closed meanwhile is never announced.
    CefPostTask(TID_UI, NewCefRunnableFunction([self] {
        if (self->m_closed)
            return;
        if (CefRefPtr<CefLifeSpanHandler> handler = self->m_client->GetLifeSpanHandler())
            handler->OnAfterCreated(self.get());
    }));
}

BrowserPage* BrowserImpl::page() const { return m_page; }

// Deleting the frame takes the window with it. Deleting the window alone is enough inside a
// client's parent.
void BrowserImpl::CloseBrowser()
{
    if (m_closed)
        return;
    // Later: the call may come from inside one of the page's own callbacks.
    if (m_frameWindow)
        m_frameWindow->deleteLater();
    else if (m_window)
        m_window->deleteLater();
}

CefWindowHandle BrowserImpl::GetWindowHandle() { return m_window; }

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return m_bridge->mainFrame().get(); }

void BrowserImpl::Reload()
{
    if (!m_closed && m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void BrowserImpl::ReloadIgnoreCache()
{
    if (!m_closed && m_page)
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void BrowserImpl::StopLoad()
{
    // Forgetting the pending load means later ends are no longer compared with it.
    m_clientLoad.reset();
    if (!m_closed && m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

double BrowserImpl::GetZoomLevel()
{
    if (m_closed || !m_page)
        return 0;
    // This inverts SetZoomLevel: factor 1.44 gives log(1.44)/log(1.2) = 2.
    return std::log(m_page->zoomFactor()) / std::log(kZoomStep);
}

void BrowserImpl::SetZoomLevel(double zoomLevel)
{
    if (m_closed || !m_page || !std::isfinite(zoomLevel))
        return;
    // For example, level 10 gives 1.2^10 ≈ 6.19, clamped to 5.0. A NaN or infinite level is
    // ignored.
    m_page->setZoomFactor(std::clamp(std::pow(kZoomStep, zoomLevel), kMinZoomFactor, kMaxZoomFactor));
}

void BrowserImpl::ShowDevTools()
{
    if (m_closed || !m_page)
        return;
    // One tools window is made per browser and shown again on later calls. It deletes itself when
    // closed.
    if (!m_devTools) {
        auto* view = new QWebEngineView();
        view->setAttribute(Qt::WA_DeleteOnClose);
        auto* devToolsPage = new QWebEnginePage(Engine::instance()->profile(), view);
        view->setPage(devToolsPage);
        view->setWindowTitle(QStringLiteral("Developer Tools"));
        view->resize(1000, 700);
        m_page->setDevToolsPage(devToolsPage);
        m_devTools = view;
    }
    m_devTools->show();
    m_devTools->raise();
    m_devTools->activateWindow();
}

void BrowserImpl::CloseDevTools()
{
    if (m_devTools) {
        // The page is detached from its tools page before that page is deleted.
        if (m_page)
            m_page->setDevToolsPage(nullptr);
        m_devTools->deleteLater();
        m_devTools = nullptr;
    }
}

void BrowserImpl::SetFocus(bool enable)
{
    if (m_closed || !m_view)
        return;
    if (enable) {
        m_view->window()->activateWindow();
        m_view->setFocus(Qt::OtherFocusReason);
    } else if (m_view->hasFocus() || m_view->isAncestorOf(QApplication::focusWidget())) {
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
    }
}

void BrowserImpl::loadUrl(const QString& url)
{
    if (m_closed || !m_page)
        return;
    // firstNavigation is the count of navigations started before this call. Navigations recorded
    // at that index or later started after the client's load.
    m_clientLoad = ClientLoad{url, m_startedNavigations.size(), 0};
    m_page->load(QUrl(url));
}

QString BrowserImpl::mainFrameUrl() const
{
    return m_page ? QString::fromUtf8(m_page->url().toEncoded()) : QString();
}

// A document's origin may commit when there is no current origin, when it is the current one, or
// when it is the origin of any navigation started since the last load end.
bool BrowserImpl::mayCommitMainDocumentOf(const QString& origin) const
{
    const QString current = originOf(QUrl(mainFrameUrl()));
    if (current.isEmpty() || current == origin)
        return true;
    for (const QUrl& url : m_startedNavigations)
        if (originOf(url) == origin)
            return true;
    return false;
}

void BrowserImpl::runInMainFrame(const QString& code, const QString& scriptUrl)
{
    if (m_closed || !m_page)
        return;
    QString source = code;
    if (!scriptUrl.isEmpty())
        source += "\n//# sourceURL=" + scriptUrl;
    m_page->runJavaScript(source, QWebEngineScript::MainWorld);
}

void BrowserImpl::runInPrivateWorld(const QString& code)
{
    // The application world keeps this code apart from the page's globals.
    if (!m_closed && m_page)
        m_page->runJavaScript(code, QWebEngineScript::ApplicationWorld);
}

// This deletes at once, unlike CloseBrowser's deferred deletion.
void BrowserImpl::destroyNow()
{
    if (m_frameWindow)
        delete m_frameWindow;
    else
        delete m_window;
}

void BrowserImpl::windowDestroyed()
{
    // Teardown runs only once. The local reference keeps this object alive while OnBeforeClose and
    // the engine may drop theirs.
    if (m_closed)
        return;
    m_closed = true;
    CefRefPtr<BrowserImpl> self = this;
    m_bridge->clear();
    if (CefRefPtr<CefLifeSpanHandler> handler = m_client->GetLifeSpanHandler())
        handler->OnBeforeClose(this);
    // The page goes now, while this object surely lives; the developer tools
    // before the page they inspect.
    delete m_devTools;
    // Disconnecting first stops loading and title signals from reaching this browser while the
    // view and page are deleted.
    if (m_page)
        m_page->disconnect();
    delete m_view;
    if (Engine* engine = Engine::instance())
        engine->removeBrowser(this);
}

void BrowserImpl::handleMainFrameNavigation(const QUrl& url, bool accepted)
{
    if (m_closed)
        return;
    // A popup that is still blank closes when its navigation is refused.
    if (!accepted && m_blankPopup) {
        CloseBrowser();
        return;
    }
    if (accepted) {
        m_startedNavigations.append(url);
        return;
    }
    // A refused navigation that follows the client's load at once is that
    // load (an application scheme whose handler refused): the page stays.
    if (m_clientLoad && m_startedNavigations.size() == m_clientLoad->firstNavigation)
        m_clientLoad.reset();
}

bool BrowserImpl::endedBeforeClientLoad(const QUrl& url)
{
    if (!m_clientLoad)
        return false;
    // A URL not in the record, or started at or after firstNavigation, or a load already reissued
    // kMaxLoadReissues times, counts as the client's own.
    const qsizetype at = m_startedNavigations.lastIndexOf(url);
    if (at < 0 || at >= m_clientLoad->firstNavigation || m_clientLoad->reissued >= kMaxLoadReissues) {
        // The client's load ended, or one that started after it.
        m_clientLoad.reset();
        return false;
    }
    // While the client's load goes on, it is the page's requested address.
    // When Chromium dropped it, an older one is that again.
    const qsizetype requested = m_startedNavigations.lastIndexOf(m_page->requestedUrl());
    if (requested >= 0 && requested < m_clientLoad->firstNavigation) {
        ++m_clientLoad->reissued;
        // After clearing the record, every later navigation counts as started after the client's
        // load.
        m_clientLoad->firstNavigation = 0;
        m_startedNavigations.clear();
        m_page->load(QUrl(m_clientLoad->url));
    } else {
        // Qt counts the older end as the end of the client's load, whose
        // own end it will not report.
        m_loadEndOwed = true;
    }
    return true;
}

// This reads the owed flag and clears it in one step, so an owed end is taken at most once.
bool BrowserImpl::takeOwedLoadEnd() { return std::exchange(m_loadEndOwed, false); }

void BrowserImpl::reportOwedLoadEnd()
{
    if (m_closed)
        return;
    // Its HTTP status is unknown; the document loaded.
    m_clientLoad.reset();
    m_startedNavigations.clear();
    m_blankPopup = false;
    if (m_settings.history_disabled)
        m_page->history()->clear();
    // The frame comes from the bridge, as for every other handler call.
    if (CefRefPtr<CefLoadHandler> handler = m_client->GetLoadHandler())
        handler->OnLoadEnd(this, GetMainFrame(), 200);
}

void BrowserImpl::handleLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (m_closed)
        return;
    const QString url = QString::fromUtf8(info.url().toEncoded());
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        // The client's page for a failed load starts as a data: address and
        // ends under the failed one; any other start ends that expectation.
        // Qt reports the ends of loads it reports the start of.
        m_loadEndOwed = false;
        // A data: start while a failed URL is recorded is the client's error page from setHtml.
        // Any other start drops the record.
        m_ownErrorPageLoading = !m_ownErrorPageFor.isEmpty() && info.url().scheme() == "data";
        if (!m_ownErrorPageLoading)
            m_ownErrorPageFor.clear();
        return;
    }
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
        return;
    // For an HTTP-domain result, errorCode is the HTTP status, for example 404.
    const bool httpAnswer = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    const bool answered = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus || httpAnswer;
    // Loads stopped or replaced are no errors.
    if (!answered && (info.errorCode() == ERR_ABORTED || info.errorCode() == 0))
        return;
    // A load that started before the client's latest LoadURL ends as it
    // did, but neither shows an error page nor clears the history: either
    // would replace the client's load.
    const bool older = endedBeforeClientLoad(info.url());
    // Only an end of the client's own load closes the record of started navigations.
    if (!older) {
        m_startedNavigations.clear();
        m_loadEndOwed = false;
    }
    m_blankPopup = false;
    CefRefPtr<CefLoadHandler> handler = m_client->GetLoadHandler();
    CefRefPtr<CefFrame> frame = GetMainFrame();
    if (answered) {
        int status = httpAnswer ? info.errorCode() : 0;
        // The error page's end comes under the failed URL, so it reports status 0 and not that
        // URL's status.
        if (m_ownErrorPageLoading && url == m_ownErrorPageFor)
            status = 0;  // no HTTP answer: the client's page for a failed load
        m_ownErrorPageLoading = false;
        m_ownErrorPageFor.clear();
        // An older load keeps the history, which by now belongs to the client's load.
        if (m_settings.history_disabled && !older)
            m_page->history()->clear();
        if (handler)
            handler->OnLoadEnd(this, frame, status);
        return;
    }
    // Failed without an answer.
    CefString errorText;
    // An error page is shown only when the handler handles the error and supplies text, and the
    // load is not older. Its URL is recorded so its data: start and its end can be recognized.
    if (handler && handler->OnLoadError(this, frame, info.errorCode(), cefString(url), errorText)
        && !errorText.empty() && !older) {
        m_ownErrorPageFor = url;
        // Loading the HTML with the failed address as base puts the page under that address.
        m_page->setHtml(qstr(errorText), info.url());
    }
}

void BrowserImpl::handleTitleChanged(const QString& title)
{
    if (m_closed)
        return;
    if (m_frameWindow)
        m_frameWindow->setWindowTitle(title);
    if (CefRefPtr<CefDisplayHandler> handler = m_client->GetDisplayHandler())
        handler->OnTitleChange(this, cefString(title));
}

bool BrowserImpl::handleConsoleMessage(const QString& message, const QString& source, int line)
{
    if (m_closed)
        return true;
    CefRefPtr<CefDisplayHandler> handler = m_client->GetDisplayHandler();
    return handler && handler->OnConsoleMessage(this, cefString(message), cefString(source), line);
}

bool BrowserImpl::handleKey(const QKeyEvent& event, bool afterJavaScript)
{
    if (m_closed)
        return false;
    CefRefPtr<CefKeyboardHandler> handler = m_client->GetKeyboardHandler();
    if (!handler)
        return false;
    // Every event that is not a key press is reported as a key release.
    const auto type = event.type() == QEvent::KeyPress ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
    const int code = windowsKeyCode(event.key(), event.modifiers() & Qt::KeypadModifier);
    const int modifiers =
        keyModifiers(event.modifiers(), event.nativeModifiers(), event.isAutoRepeat());
    // Keys held with Alt are the system's keys on Windows.
    const bool isSystemKey = event.modifiers() & Qt::AltModifier;
    return handler->OnKeyEvent(this, type, code, modifiers, isSystemKey, afterJavaScript);
}

bool BrowserImpl::handleContextMenu(const CefMenuInfo& menuInfo)
{
    // A closed browser consumes the menu so no default menu appears.
    if (m_closed)
        return true;
    CefRefPtr<CefMenuHandler> handler = m_client->GetMenuHandler();
    return handler && handler->OnBeforeMenu(this, menuInfo);
}

PagePrinter* BrowserImpl::printer() const { return m_printer; }

void BrowserImpl::handleCloseRequest()
{
    // A page that prints and closes closes once its print has ended.
    if (m_printer && m_printer->deferWhilePrinting([self = CefRefPtr<BrowserImpl>(this)] { self->handleCloseRequest(); }))
        return;
    // A popup (or parentless browser) closes; a child browser asks the
    // application's top-level window to close, which decides.
    if (m_frameWindow)
        m_frameWindow->close();
    else if (m_window)
        m_window->window()->close();
}

BrowserPage* BrowserImpl::createPopupPage()
{
    if (m_closed)
        return nullptr;
    // The popup shares this browser's client and settings and starts with no address. It stays a
    // blank popup until its first load end.
    CefRefPtr<BrowserImpl> popup = BrowserImpl::create(CefWindowInfo(), m_client, m_settings, {}, true);
    popup->m_blankPopup = true;
    popup->announceCreated();
    // The page Qt will navigate is returned. Null, when this browser is closed, gives Qt no popup.
    return popup->m_page;
}

} // namespace engine

using engine::BrowserImpl;
using engine::Engine;

bool CefBrowser::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                               const CefString& url, const CefBrowserSettings& settings)
{
    // This returns false only for these preconditions. True means creation was scheduled, not
    // done.
    if (!Engine::instance() || !client || !CefCurrentlyOn(TID_UI))
        return false;
    const bool hasParent = windowInfo.m_ParentWindow != nullptr;
    // A QPointer becomes null if the parent widget is deleted before the task runs.
    QPointer<QWidget> parent = windowInfo.m_ParentWindow;
    const QString address = QString::fromStdU16String(url.ToString16());
    // The browser is created in a later UI task, so the caller returns before OnAfterCreated.
    CefPostTask(TID_UI, NewCefRunnableFunction([=] {
        // The engine may have stopped, or the parent gone, meanwhile.
        if (!Engine::instance() || (hasParent && !parent))
            return;
        CefWindowInfo info = windowInfo;
        info.m_ParentWindow = parent;
        CefRefPtr<BrowserImpl> browser = BrowserImpl::create(info, client, settings, address, false);
        if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler())
            handler->OnAfterCreated(browser.get());
    }));
    // True even if the task later finds the engine stopped or the parent gone and creates nothing.
    return true;
}
