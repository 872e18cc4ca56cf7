// Building a browser (its widgets, page, scripts and settings) and the
// operations the client and the layer perform on it. The page's events are
// in BrowserEvents.cpp.
#include "engine/qt/Browser.h"

#include "engine/cef/CefTask.h"
#include "engine/core/QtStrings.h"
#include "engine/qt/BridgeScript.h"
#include "engine/qt/BrowserWidgets.h"
#include "engine/qt/Engine.h"
#include "engine/qt/Printing.h"
#include "engine/qt/ScriptBridge.h"

#include <QApplication>
#include <QLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cmath>

namespace engine {

namespace {

constexpr double kZoomStep = 1.2;
constexpr double kMinZoomFactor = 0.25;  // Qt WebEngine's bounds
constexpr double kMaxZoomFactor = 5.0;

} // namespace

BrowserImpl::BrowserImpl(CefRefPtr<CefClient> client, const CefBrowserSettings& settings,
                         bool popup)
    : m_id(Engine::instance()->nextBrowserId()),
      m_bridgeKey(Engine::newBridgeKey()),
      m_client(client),
      m_settings(settings),
      m_popup(popup),
      m_bridge(std::make_unique<ScriptBridge>(*this)),
      m_loads([this] { return m_page->requestedUrl(); }, [this](const QUrl& url) { m_page->load(url); })
{
}

BrowserImpl::~BrowserImpl() = default;

CefRefPtr<BrowserImpl> BrowserImpl::create(const CefWindowInfo& windowInfo,
                                           CefRefPtr<CefClient> client,
                                           const CefBrowserSettings& settings, const QString& url,
                                           bool popup)
{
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
    if (m_frameWindow)
        m_frameWindow->layout()->addWidget(m_window);
    else
        m_window->setGeometry(rect.x, rect.y, rect.width, rect.height);
    engine->addBrowser(this);

    installScripts();
    applySettings();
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
    for (const Extension& extension : engine->extensions())
        m_page->scripts().insert(makeScript("extension:" + extension.name, extension.code));
}

void BrowserImpl::applySettings()
{
    QWebEngineSettings* settings = m_page->settings();
    if (m_settings.minimum_font_size > 0)
        settings->setFontSize(QWebEngineSettings::MinimumFontSize, m_settings.minimum_font_size);
    if (m_settings.minimum_logical_font_size > 0)
        settings->setFontSize(QWebEngineSettings::MinimumLogicalFontSize,
                              m_settings.minimum_logical_font_size);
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
    CefPostTask(TID_UI, NewCefRunnableFunction([self] {
        if (self->m_closed)
            return;
        if (CefRefPtr<CefLifeSpanHandler> handler = self->m_client->GetLifeSpanHandler())
            handler->OnAfterCreated(self.get());
    }));
}

BrowserPage* BrowserImpl::page() const { return m_page; }

PagePrinter* BrowserImpl::printer() const { return m_printer; }

void BrowserImpl::CloseBrowser()
{
    CEF_REQUIRE_UI_THREAD();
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
    CEF_REQUIRE_UI_THREAD();
    if (!m_closed && m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void BrowserImpl::ReloadIgnoreCache()
{
    CEF_REQUIRE_UI_THREAD();
    if (!m_closed && m_page)
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void BrowserImpl::StopLoad()
{
    CEF_REQUIRE_UI_THREAD();
    m_loads.clientLoadStopped();
    if (!m_closed && m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

double BrowserImpl::GetZoomLevel()
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed || !m_page)
        return 0;
    return std::log(m_page->zoomFactor()) / std::log(kZoomStep);
}

void BrowserImpl::SetZoomLevel(double zoomLevel)
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed || !m_page || !std::isfinite(zoomLevel))
        return;
    m_page->setZoomFactor(std::clamp(std::pow(kZoomStep, zoomLevel), kMinZoomFactor, kMaxZoomFactor));
}

void BrowserImpl::ShowDevTools()
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed || !m_page)
        return;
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
    CEF_REQUIRE_UI_THREAD();
    if (m_devTools) {
        if (m_page)
            m_page->setDevToolsPage(nullptr);
        m_devTools->deleteLater();
        m_devTools = nullptr;
    }
}

void BrowserImpl::SetFocus(bool enable)
{
    CEF_REQUIRE_UI_THREAD();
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
    CEF_REQUIRE_UI_THREAD();
    if (m_closed || !m_page)
        return;
    m_loads.clientLoadIssued(url);
    m_page->load(QUrl(url));
}

QString BrowserImpl::mainFrameUrl() const
{
    return m_page ? QString::fromUtf8(m_page->url().toEncoded()) : QString();
}

bool BrowserImpl::mayCommitMainDocumentOf(const QString& origin) const
{
    CEF_REQUIRE_UI_THREAD();
    const QString current = originOf(QUrl(mainFrameUrl()));
    if (current.isEmpty() || current == origin)
        return true;
    for (const QUrl& url : m_loads.startedNavigations())
        if (originOf(url) == origin)
            return true;
    return false;
}

void BrowserImpl::runInMainFrame(const QString& code, const QString& scriptUrl)
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed || !m_page)
        return;
    QString source = code;
    if (!scriptUrl.isEmpty())
        source += "\n//# sourceURL=" + scriptUrl;
    m_page->runJavaScript(source, QWebEngineScript::MainWorld);
}

void BrowserImpl::runInPrivateWorld(const QString& code)
{
    CEF_REQUIRE_UI_THREAD();
    if (!m_closed && m_page)
        m_page->runJavaScript(code, QWebEngineScript::ApplicationWorld);
}

void BrowserImpl::destroyNow()
{
    CEF_REQUIRE_UI_THREAD();
    if (m_frameWindow)
        delete m_frameWindow;
    else
        delete m_window;
}

void BrowserImpl::windowDestroyed()
{
    CEF_REQUIRE_UI_THREAD();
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
    if (m_page)
        m_page->disconnect();
    delete m_view;
    if (Engine* engine = Engine::instance())
        engine->removeBrowser(this);
}

BrowserPage* BrowserImpl::createPopupPage()
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed)
        return nullptr;
    CefRefPtr<BrowserImpl> popup = BrowserImpl::create(CefWindowInfo(), m_client, m_settings, {}, true);
    popup->m_loads.openedAsPopup();
    popup->announceCreated();
    return popup->m_page;
}

} // namespace engine

using engine::BrowserImpl;
using engine::Engine;

bool CefBrowser::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                               const CefString& url, const CefBrowserSettings& settings)
{
    if (!Engine::instance() || !client || !CefCurrentlyOn(TID_UI))
        return false;
    const bool hasParent = windowInfo.m_ParentWindow != nullptr;
    QPointer<QWidget> parent = windowInfo.m_ParentWindow;
    const QString address = engine::qstr(url);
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
    return true;
}
