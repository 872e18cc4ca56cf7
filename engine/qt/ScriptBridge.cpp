// The bridge's request handling: contexts for new documents, calls of native
// functions, load ends of documents, window.print(), and which browser a
// request is for.
#include "engine/qt/ScriptBridge.h"

#include "engine/cef/CefTask.h"
#include "engine/core/QtStrings.h"
#include "engine/core/V8ContextImpl.h"
#include "engine/qt/BridgeValues.h"
#include "engine/qt/BridgeWire.h"
#include "engine/qt/Browser.h"
#include "engine/qt/Engine.h"
#include "engine/qt/Printing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace engine {

QString originOf(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.scheme().toLower() + "://" + url.host().toLower() + ":" + QString::number(url.port(-1));
}

// The script context of one document, with the native objects it has been
// given: the page refers to them by id.
struct ScriptBridge::Context {
    int id = 0;
    // Known only to the document's bridge script: its later requests carry
    // it, so that no other document can act in this context's name.
    QString token;
    bool loaded = false;  // its frame's load end was reported
    bool endOwed = false;  // a main-frame document whose end Qt will not report
    CefRefPtr<FrameImpl> frame;
    CefRefPtr<V8ContextImpl> context;
    BridgeValues values;
};

ScriptBridge::ScriptBridge(BrowserImpl& browser)
    : m_browser(browser), m_mainFrame(new FrameImpl(&browser, 0, {}))
{
}

ScriptBridge::~ScriptBridge() { clear(); }

QString ScriptBridge::answer(const QJsonObject& request, const QUrl& origin)
{
    CEF_REQUIRE_UI_THREAD();
    const QString op = request[wire::kOp].toString();
    QJsonObject reply;
    if (op == wire::kCreateContext)
        reply = createContext(request, origin);
    else if (op == wire::kCall)
        reply = callFunction(request);
    else if (op == wire::kLoaded)
        reply = frameLoaded(request);
    else if (op == wire::kPrint)
        reply = printRequested(request);
    else
        return {};
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

QJsonObject ScriptBridge::createContext(const QJsonObject& request, const QUrl& origin)
{
    QList<int> path;
    for (const QJsonValue& index : request[wire::kFramePath].toArray())
        path.append(index.toInt());
    const QString url = request[wire::kUrl].toString();
    // A document asks in its own name only: no frame claims the main frame
    // of another origin (which would drop every context of the page), nor
    // an address of an origin other than its own.
    const QString asking = originOf(origin);
    if (!asking.isEmpty()) {
        const QString claimed = originOf(QUrl(url));
        if ((!claimed.isEmpty() && claimed != asking)
            || (path.isEmpty() && !m_browser.mayCommitMainDocumentOf(asking)))
            return {};
    }
    CefRefPtr<FrameImpl> frame = frameAt(path);
    frame->setUrl(url);
    // A new document replaces the frame's old one and every frame inside it.
    dropContextsOf(frame.get());
    dropFramesBelow(path);

    auto context = std::make_shared<Context>();
    context->id = ++m_nextContextId;
    context->token = QString::number(QRandomGenerator::global()->generate64(), 36);
    frame->setContextId(context->id);
    context->frame = frame;
    context->endOwed = path.isEmpty() && m_browser.takeOwedLoadEnd();
    context->context = new V8ContextImpl(&m_browser, frame.get());
    m_contexts[context->id] = context;

    frame->beginRequest();
    if (CefRefPtr<CefV8ContextHandler> handler = m_browser.client()->GetV8ContextHandler())
        handler->OnContextCreated(&m_browser, frame.get(), context->context.get());
    const QStringList scripts = frame->endRequest();

    QJsonObject reply;
    reply[wire::kContext] = context->id;
    reply[wire::kToken] = context->token;
    if (!path.isEmpty() || context->endOwed)
        reply[wire::kReportLoad] = true;
    reply[wire::kGlobal] = context->values.encode(context->context->GetGlobal());
    if (!scripts.isEmpty())
        reply[wire::kScripts] = QJsonArray::fromStringList(scripts);
    return reply;
}

std::shared_ptr<ScriptBridge::Context> ScriptBridge::contextOf(const QJsonObject& request) const
{
    const auto found = m_contexts.find(request[wire::kContext].toInt());
    if (found == m_contexts.end() || request[wire::kToken].toString() != found->second->token)
        return nullptr;
    return found->second;
}

QJsonObject ScriptBridge::callFunction(const QJsonObject& request)
{
    // Held for the call: the client may cause the context to be dropped.
    std::shared_ptr<Context> context = contextOf(request);
    if (!context)
        return {{wire::kValue, BridgeValues::undefined()}};
    CefRefPtr<CefV8Value> function = context->values.objectWithId(request[wire::kFunction]);
    CefRefPtr<CefV8Handler> handler = function ? function->GetFunctionHandler() : nullptr;
    if (!handler)
        return {{wire::kValue, BridgeValues::undefined()}};

    CefRefPtr<CefV8Value> receiver = context->values.decode(request[wire::kReceiver]);
    CefV8ValueList arguments;
    for (const QJsonValue& argument : request[wire::kArguments].toArray())
        arguments.push_back(context->values.decode(argument));

    CefRefPtr<CefV8Value> retval;
    CefString exception;
    context->frame->beginRequest();
    const bool handled =
        handler->Execute(function->GetFunctionName(), receiver, arguments, retval, exception);
    const QStringList scripts = context->frame->endRequest();

    QJsonObject reply;
    if (!exception.empty())
        reply[wire::kException] = qstr(exception);
    else
        reply[wire::kValue] = handled && retval ? context->values.encode(retval) : BridgeValues::undefined();
    if (!scripts.isEmpty())
        reply[wire::kScripts] = QJsonArray::fromStringList(scripts);
    return reply;
}

QJsonObject ScriptBridge::printRequested(const QJsonObject& request)
{
    // The page's window.print(): the print starts after this answer, and
    // the page's next steps (leave, close) wait for it (Printing.h).
    if (contextOf(request) && m_browser.printer())
        m_browser.printer()->requestPrint();
    return {};
}

QJsonObject ScriptBridge::frameLoaded(const QJsonObject& request)
{
    // A document loads once.
    std::shared_ptr<Context> context = contextOf(request);
    if (!context || context->loaded)
        return {};
    context->loaded = true;
    CefRefPtr<FrameImpl> frame = context->frame;
    // The main frame's loads end through Qt, but for the one Qt owes.
    if (frame->IsMain()) {
        if (context->endOwed)
            m_browser.reportOwedLoadEnd();
        return {};
    }
    frame->setUrl(request[wire::kUrl].toString());
    frame->beginRequest();
    if (CefRefPtr<CefLoadHandler> handler = m_browser.client()->GetLoadHandler())
        handler->OnLoadEnd(&m_browser, frame.get(), 200);
    const QStringList scripts = frame->endRequest();
    QJsonObject reply;
    if (!scripts.isEmpty())
        reply[wire::kScripts] = QJsonArray::fromStringList(scripts);
    return reply;
}

CefRefPtr<FrameImpl> ScriptBridge::frameAt(const QList<int>& path)
{
    if (path.isEmpty())
        return m_mainFrame;
    CefRefPtr<FrameImpl>& frame = m_subFrames[path];
    if (!frame)
        frame = new FrameImpl(&m_browser, ++m_nextFrameId, path);
    return frame;
}

void ScriptBridge::dropContextsOf(FrameImpl* frame)
{
    std::erase_if(m_contexts, [frame](const auto& entry) {
        const QList<int>& path = entry.second->frame->path();
        return path.size() >= frame->path().size()
               && path.mid(0, frame->path().size()) == frame->path();
    });
}

void ScriptBridge::dropFramesBelow(const QList<int>& path)
{
    std::erase_if(m_subFrames, [&path](auto& entry) {
        const bool below = entry.first.size() > path.size()
                           && entry.first.mid(0, path.size()) == path;
        if (below)
            entry.second->detach();
        return below;
    });
}

void ScriptBridge::clear()
{
    m_contexts.clear();
    m_mainFrame->detach();
    for (auto& [path, frame] : m_subFrames)
        frame->detach();
    m_subFrames.clear();
}

QString answerBridgeRequest(BrowserImpl* browser, const QString& requestText, const QUrl& origin)
{
    CEF_REQUIRE_UI_THREAD();
    Engine* engine = Engine::instance();
    if (!engine)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(requestText.toUtf8());
    const QJsonObject request = document.object();
    const QString key = request[wire::kBridgeKey].toString();
    CefRefPtr<BrowserImpl> target = browser ? browser : engine->browserByBridgeKey(key);
    if (!target || target->isClosed() || key != target->bridgeKey()
        || request[wire::kBrowserId].toInt() != target->id())
        return {};
    return target->bridge().answer(request, origin);
}

} // namespace engine
