// The page's events, handed to the client as its handlers expect them:
// main-frame navigations and load ends (with what MainFrameLoads makes of
// them), titles, console messages, keys, the context menu and the page's
// wish to close. Every one arrives on the engine's UI thread.
#include "engine/qt/Browser.h"

#include "engine/cef/CefTask.h"
#include "engine/core/KeyCodes.h"
#include "engine/core/QtStrings.h"
#include "engine/qt/BrowserWidgets.h"
#include "engine/qt/Printing.h"

#include <QKeyEvent>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>

namespace engine {

void BrowserImpl::handleMainFrameNavigation(const QUrl& url, bool accepted)
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed)
        return;
    if (accepted)
        m_loads.navigationStarted(url);
    else if (m_loads.navigationRefused() == MainFrameLoads::AfterRefusal::ClosePopup)
        CloseBrowser();
}

void BrowserImpl::handleDownloadRequested(const QUrl& url)
{
    CEF_REQUIRE_UI_THREAD();
    m_loads.downloadRequested(url);
}

bool BrowserImpl::takeOwedLoadEnd()
{
    CEF_REQUIRE_UI_THREAD();
    return m_loads.takeOwedLoadEnd();
}

void BrowserImpl::reportOwedLoadEnd()
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed)
        return;
    reportLoadEnd(m_loads.owedDocumentLoaded(), QUrl(), 0);
}

void BrowserImpl::handleLoadingChanged(const QWebEngineLoadingInfo& info)
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_loads.loadStarted(info.url());
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    MainFrameLoads::Ending ending;
    ending.url = info.url();
    ending.succeeded = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
    ending.httpAnswer = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    ending.errorCode = info.errorCode();
    reportLoadEnd(m_loads.loadEnded(ending), info.url(), info.errorCode());
}

void BrowserImpl::reportLoadEnd(const MainFrameLoads::Report& report, const QUrl& url, int errorCode)
{
    using Kind = MainFrameLoads::Report::Kind;
    if (report.kind == Kind::Nothing)
        return;
    CefRefPtr<CefLoadHandler> handler = m_client->GetLoadHandler();
    CefRefPtr<CefFrame> frame = GetMainFrame();
    if (report.kind == Kind::LoadEnd) {
        if (m_settings.history_disabled && !report.older)
            m_page->history()->clear();
        if (handler)
            handler->OnLoadEnd(this, frame, report.status);
        return;
    }
    // Failed without an answer. The client's page for it would replace the
    // client's own load if an older load failed.
    const QString address = QString::fromUtf8(url.toEncoded());
    CefString errorText;
    if (handler && handler->OnLoadError(this, frame, errorCode, cefString(address), errorText)
        && !errorText.empty() && !report.older) {
        m_loads.errorPageShown(address);
        m_page->setHtml(qstr(errorText), url);
    }
}

void BrowserImpl::handleTitleChanged(const QString& title)
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed)
        return;
    if (m_frameWindow)
        m_frameWindow->setWindowTitle(title);
    if (CefRefPtr<CefDisplayHandler> handler = m_client->GetDisplayHandler())
        handler->OnTitleChange(this, cefString(title));
}

bool BrowserImpl::handleConsoleMessage(const QString& message, const QString& source, int line)
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed)
        return true;
    CefRefPtr<CefDisplayHandler> handler = m_client->GetDisplayHandler();
    return handler && handler->OnConsoleMessage(this, cefString(message), cefString(source), line);
}

bool BrowserImpl::handleKey(const QKeyEvent& event, bool afterJavaScript)
{
    CEF_REQUIRE_UI_THREAD();
    if (m_closed)
        return false;
    CefRefPtr<CefKeyboardHandler> handler = m_client->GetKeyboardHandler();
    if (!handler)
        return false;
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
    CEF_REQUIRE_UI_THREAD();
    if (m_closed)
        return true;
    CefRefPtr<CefMenuHandler> handler = m_client->GetMenuHandler();
    return handler && handler->OnBeforeMenu(this, menuInfo);
}

void BrowserImpl::handleCloseRequest()
{
    CEF_REQUIRE_UI_THREAD();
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

} // namespace engine
