/*
 * Supplies the Qt widgets and page behind a BrowserImpl and routes their events into it.
 * BrowserWindow is a margin-free container whose layout the BrowserView fills, and whose
 * destruction tells the browser its window is gone. Keys take two paths: KeyFilter sees them on
 * the view's input widgets before the page does (afterJavaScript false), and BrowserWindow gets
 * the ones the page let through (afterJavaScript true). BrowserPage catches bridge requests sent
 * through prompt, hands console messages, navigations and popups to the browser, and holds back a
 * main-frame navigation while a print is under way.
 */
#include "engine/qt/BrowserWidgets.h"

#include "engine/qt/Browser.h"
#include "engine/qt/Engine.h"
#include "engine/qt/Printing.h"
#include "engine/qt/ScriptBridge.h"
#include "engine/qt/Schemes.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>

namespace engine {

namespace {

CefString cefString(const QString& text) { return CefString(text.toStdU16String()); }

bool isKeyEvent(const QEvent* event)
{
    return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
}

} // namespace

BrowserWindow::BrowserWindow(BrowserImpl* browser, QWidget* parent)
    : QWidget(parent), m_browser(browser)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// m_browser must still be alive here, however the widget came to be destroyed.
BrowserWindow::~BrowserWindow() { m_browser->windowDestroyed(); }

bool BrowserWindow::event(QEvent* event)
{
    // The view hands the keys the page did not cancel to its parent.
    if (isKeyEvent(event)) {
        // The handler's answer is ignored and the key accepted, so it goes no further up the
        // widget tree.
        m_browser->handleKey(*static_cast<QKeyEvent*>(event), true);
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // True from the handler stops the key before the page sees it; false lets it through, and it
    // may come back to BrowserWindow.
    if (isKeyEvent(event))
        return m_browser->handleKey(*static_cast<QKeyEvent*>(event), false);
    return QObject::eventFilter(watched, event);
}

BrowserView::BrowserView(BrowserImpl* browser, QWidget* parent)
    : QWebEngineView(parent), m_browser(browser), m_keyFilter(new KeyFilter(browser, this))
{
    // The parent must already have a layout, as BrowserWindow's constructor gives it.
    parent->layout()->addWidget(this);
}

void BrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    CefMenuInfo info;
    info.x = event->pos().x();
    info.y = event->pos().y();
    // When Qt has a request, its position replaces the event's; without one, only the position is
    // filled.
    if (const QWebEngineContextMenuRequest* request = lastContextMenuRequest()) {
        info.x = request->position().x();
        info.y = request->position().y();
        info.linkUrl = cefString(QString::fromUtf8(request->linkUrl().toEncoded()));
        info.imageUrl = cefString(QString::fromUtf8(request->mediaUrl().toEncoded()));
        info.selectionText = cefString(request->selectedText());
        info.isEditable = request->isContentEditable();
    }
    // False from the client falls back to Qt's own menu.
    if (m_browser->handleContextMenu(info)) {
        event->accept();
        return;
    }
    QWebEngineView::contextMenuEvent(event);
}

bool BrowserView::event(QEvent* event)
{
    // The widget that receives the page's input (the focus proxy) is made
    // with the page's first rendering, and again when the renderer restarts.
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            // Removing first leaves at most one copy of the filter on a child seen again.
            child->removeEventFilter(m_keyFilter);
            child->installEventFilter(m_keyFilter);
        }
    }
    return QWebEngineView::event(event);
}

BrowserPage::BrowserPage(BrowserImpl* browser, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), m_browser(browser)
{
}

bool BrowserPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message,
                                   const QString& defaultValue, QString* result)
{
    // The bridge script sends the browser's bridge key as the message and its request as the
    // default value; an empty answer returns false, as a dismissed prompt would.
    if (message == m_browser->bridgeKey()) {
        *result = answerBridgeRequest(m_browser, defaultValue, securityOrigin);
        return !result->isEmpty();
    }
    return QWebEnginePage::javaScriptPrompt(securityOrigin, message, defaultValue, result);
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                           const QString& message, int lineNumber,
                                           const QString& sourceId)
{
    // The bridge's first request in a sandboxed iframe tries prompt before it
    // falls back; Chromium's notice about that is no message of the page's.
    if (message.startsWith(QLatin1String("Ignored call to 'prompt()'. The document is sandboxed")))
        return;
    // Messages the client does not take go to Qt's default handling.
    if (!m_browser->handleConsoleMessage(message, sourceId, lineNumber))
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // A page that prints and then leaves leaves once its print has ended
    // (what prints is the page that asked).
    if (isMainFrame && m_browser->printer()
        && m_browser->printer()->deferWhilePrinting([page = QPointer<BrowserPage>(this), url] {
               // The page may be gone by the time the print ends; the load is then dropped.
               if (page)
                   page->load(url);
           })) {
        // The navigation counts as refused now, which may close a popup.
        m_browser->handleMainFrameNavigation(url, false);
        return false;
    }
    // The checks short-circuit, so a closed browser never reaches the scheme check.
    const bool accepted = !m_browser->isClosed() && Engine::instance()
                          && Engine::instance()->schemes().allowNavigation(*m_browser, url)
                          && QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    if (isMainFrame)
        m_browser->handleMainFrameNavigation(url, accepted);
    return accepted;
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType)
{
    return m_browser->createPopupPage();
}

BrowserFrame::BrowserFrame()
{
    // Closing the frame deletes it and its BrowserWindow child, whose destructor tells the
    // browser.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

} // namespace engine
