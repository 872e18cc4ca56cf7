/*
 * Answers the JSON requests of the page-side bridge script, giving a browser's V8-context,
 * V8-function and load handlers a view of Qt WebEngine documents. answerBridgeRequest checks the
 * browser key and id, and ScriptBridge::answer dispatches on "op": ctx creates a context for the
 * document at a frame path, call runs a native function, load reports a frame's load end, and
 * print starts a print. Native objects and functions cross as JSON tagged with per-context ids,
 * and values coming from the page are rebuilt from the same form. While a request runs, scripts a
 * handler executes in a sub-frame are collected through FrameImpl's beginRequest and endRequest
 * and returned in the answer's "x" list. Every request after ctx must carry the context's random
 * token.
 */
#include "engine/qt/ScriptBridge.h"

#include "engine/core/V8ContextImpl.h"
#include "engine/core/V8ValueImpl.h"
#include "engine/qt/BridgeScript.h"
#include "engine/qt/Browser.h"
#include "engine/qt/Engine.h"
#include "engine/qt/Printing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace engine {

namespace {

// Values nested deeper than this cross as empty arrays and objects.
constexpr int kMaxDepth = 64;

QString qstr(const CefString& text) { return QString::fromStdU16String(text.ToString16()); }
CefString cefString(const QString& text) { return CefString(text.toStdU16String()); }

// A JavaScript literal for a text.
QString jsonString(const QString& text)
{
    // Wraps the text in a one-element JSON array and strips the brackets: a"b gives ["a\"b"], and
    // this returns "a\"b" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QString originOf(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.scheme().toLower() + "://" + url.host().toLower() + ":" + QString::number(url.port(-1));
}

namespace {

// {"#": tag} marks values plain JSON cannot show: "u" undefined, "n" a non-finite number, "o" an
// object, "f" a function.
QJsonObject tagged(const char* tag) { return QJsonObject{{QStringLiteral("#"), QString::fromLatin1(tag)}}; }

} // namespace

// The script context of one document, with the native objects it has been
// given: the page refers to them by id.
struct ScriptBridge::Context {
    // Ids start at 1 and are kept in m_contexts; dropping the entry ends the context for later
    // requests.
    int id = 0;
    // Known only to the document's bridge script: its later requests carry
    // it, so that no other document can act in this context's name.
    QString token;
    bool loaded = false;  // its frame's load end was reported
    bool endOwed = false;  // a main-frame document whose end Qt will not report
    CefRefPtr<FrameImpl> frame;
    CefRefPtr<V8ContextImpl> context;
    // The two maps give each native value one id and hold a reference to it for as long as the
    // context lives.
    std::unordered_map<std::int64_t, CefRefPtr<CefV8Value>> byId;
    std::unordered_map<CefV8Value*, std::int64_t> idOf;
    std::int64_t lastId = 0;

    // A new value gets the next id (1, then 2, ...); the same pointer seen again gets its old id
    // back, and ids are never reused within a context.
    std::int64_t idFor(const CefRefPtr<CefV8Value>& value)
    {
        const auto found = idOf.find(value.get());
        if (found != idOf.end())
            return found->second;
        const std::int64_t id = ++lastId;
        byId[id] = value;
        idOf[value.get()] = id;
        return id;
    }

    // A missing or non-integer id becomes -1, which is never issued, so the result is null.
    CefRefPtr<CefV8Value> objectWithId(const QJsonValue& id) const
    {
        const auto found = byId.find(id.toInteger(-1));
        return found != byId.end() ? found->second : nullptr;
    }

    // A native value for the page: objects and functions by id, with an
    // object's properties the first time it appears in one answer.
    QJsonValue toJson(const CefRefPtr<CefV8Value>& value, std::unordered_set<CefV8Value*>& sent,
                      int depth)
    {
        using Kind = V8ValueImpl::Kind;
        // sent is per answer: an object's properties go out only the first time it appears in that
        // answer, so cycles end and later copies carry only the id. Past kMaxDepth, arrays go out
        // empty and objects without "p".
        V8ValueImpl* v = V8ValueImpl::from(value);
        if (!v)
            return tagged("u");
        switch (v->kind()) {
        case Kind::Undefined: return tagged("u");
        case Kind::Null: return QJsonValue(QJsonValue::Null);
        case Kind::Bool: return v->GetBoolValue();
        case Kind::Int: return v->GetIntValue();
        case Kind::Double: {
            const double number = v->GetDoubleValue();
            if (std::isfinite(number))
                return number;
            QJsonObject special = tagged("n");
            // 1.0/0.0, for example, goes out as {"#":"n","v":"Infinity"}.
            special["v"] = std::isnan(number) ? "NaN" : number > 0 ? "Infinity" : "-Infinity";
            return special;
        }
        case Kind::String: return qstr(v->GetStringValue());
        case Kind::Array: {
            QJsonArray array;
            if (depth < kMaxDepth)
                for (const auto& element : v->elements())
                    array.append(element ? toJson(element, sent, depth + 1) : tagged("u"));
            return array;
        }
        case Kind::Function: {
            QJsonObject function = tagged("f");
            function["i"] = qint64(idFor(value));
            function["n"] = qstr(v->GetFunctionName());
            return function;
        }
        case Kind::Object: {
            QJsonObject object = tagged("o");
            object["i"] = qint64(idFor(value));
            if (sent.insert(v).second && depth < kMaxDepth) {
                QJsonArray properties;
                for (const auto& property : v->properties())
                    properties.append(QJsonArray{QString::fromStdU16String(property.name),
                                                 int(property.attribute),
                                                 toJson(property.value, sent, depth + 1)});
                object["p"] = properties;
            }
            return object;
        }
        }
        return tagged("u");
    }

    // A value from the page.
    CefRefPtr<CefV8Value> fromJson(const QJsonValue& json, int depth) const
    {
        switch (json.type()) {
        case QJsonValue::Null: return CefV8Value::CreateNull();
        case QJsonValue::Bool: return CefV8Value::CreateBool(json.toBool());
        case QJsonValue::Double: return numberValue(json.toDouble());
        case QJsonValue::String: return CefV8Value::CreateString(cefString(json.toString()));
        case QJsonValue::Array: {
            CefRefPtr<CefV8Value> array = CefV8Value::CreateArray();
            const QJsonArray elements = json.toArray();
            // At kMaxDepth the loop stops at once, so the array stays empty.
            for (qsizetype i = 0; i < elements.size() && depth < kMaxDepth; ++i)
                array->SetValue(int(i), fromJson(elements[i], depth + 1));
            return array;
        }
        case QJsonValue::Object: return taggedFromJson(json.toObject(), depth);
        default: return CefV8Value::CreateUndefined();
        }
    }

    CefRefPtr<CefV8Value> taggedFromJson(const QJsonObject& json, int depth) const
    {
        // An "n" with any text other than the two infinities becomes NaN. Any other tag, including
        // none, gives undefined.
        const QString tag = json["#"].toString();
        if (tag == "n") {
            const QString text = json["v"].toString();
            return CefV8Value::CreateDouble(
                text == "Infinity"    ? std::numeric_limits<double>::infinity()
                : text == "-Infinity" ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::quiet_NaN());
        }
        if (tag != "o" && tag != "f")
            return CefV8Value::CreateUndefined();
        // A known id returns the original native value, so an object that went to the page comes
        // back as itself.
        if (json.contains("i"))
            if (CefRefPtr<CefV8Value> known = objectWithId(json["i"]))
                return known;
        if (tag == "f")
            return CefV8Value::CreateFunction(CefString(), nullptr);  // a page function
        CefRefPtr<CefV8Value> object = CefV8Value::CreateObject();
        // Each property is a [name, attribute, value] triple, in the order toJson writes it.
        for (const QJsonValue& entry : json["p"].toArray()) {
            const QJsonArray property = entry.toArray();
            if (depth < kMaxDepth)
                object->SetValue(cefString(property[0].toString()),
                                 fromJson(property[2], depth + 1),
                                 cef_v8_propertyattribute_t(property[1].toInt()));
        }
        return object;
    }
};

// ---- FrameImpl -------------------------------------------------------------

FrameImpl::FrameImpl(BrowserImpl* browser, std::int64_t identifier, QList<int> path)
    : m_browser(browser), m_identifier(identifier), m_path(std::move(path))
{
}

// The main frame reports the browser's current main-frame URL; a sub-frame reports the last URL
// its document gave.
CefString FrameImpl::GetURL()
{
    if (IsMain() && m_browser)
        return cefString(m_browser->mainFrameUrl());
    return cefString(m_url);
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return m_browser; }

void FrameImpl::LoadURL(const CefString& url)
{
    if (!m_browser)
        return;
    if (IsMain())
        m_browser->loadUrl(qstr(url));
    else
        ExecuteJavaScript(cefString("location.href = " + jsonString(qstr(url))), CefString(), 0);
}

// Sub-frame code, with any sourceURL appended, is held for the current answer while a request
// runs; otherwise it is posted through the private world, addressed by the bridge key, the frame
// path and its context id.
void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int)
{
    if (!m_browser)
        return;
    if (IsMain()) {
        m_browser->runInMainFrame(qstr(code), qstr(scriptUrl));
        return;
    }
    QString source = qstr(code);
    if (!scriptUrl.empty())
        source += "\n//# sourceURL=" + qstr(scriptUrl);
    if (m_requestDepth > 0)
        m_scriptsForAnswer.append(source);
    else
        m_browser->runInPrivateWorld(
            postScriptToFrameSource(m_browser->bridgeKey(), m_path, m_contextId, source));
}

// Requests can nest; only the outermost end returns the collected scripts and clears them. Depth 2
// to 1 returns nothing; 1 to 0 returns the list.
QStringList FrameImpl::endRequest()
{
    if (--m_requestDepth > 0)
        return {};
    return std::exchange(m_scriptsForAnswer, {});
}

// ---- ScriptBridge ----------------------------------------------------------

ScriptBridge::ScriptBridge(BrowserImpl& browser)
    : m_browser(browser), m_mainFrame(new FrameImpl(&browser, 0, {}))
{
}

ScriptBridge::~ScriptBridge() { clear(); }

// An unknown op returns an empty string, which the scheme server turns into a denial; a known op
// always returns JSON text, "{}" when its reply is empty.
QString ScriptBridge::answer(const QJsonObject& request, const QUrl& origin)
{
    const QString op = request["op"].toString();
    QJsonObject reply;
    if (op == "ctx")
        reply = createContext(request, origin);
    else if (op == "call")
        reply = callFunction(request);
    else if (op == "load")
        reply = frameLoaded(request);
    else if (op == "print")
        reply = printRequested(request);
    else
        return {};
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// An empty path means the main frame. When the request has an origin, a claimed URL of another
// origin is refused, and so is a main-frame claim the browser will not commit for that origin.
QJsonObject ScriptBridge::createContext(const QJsonObject& request, const QUrl& origin)
{
    QList<int> path;
    for (const QJsonValue& index : request["path"].toArray())
        path.append(index.toInt());
    // A document asks in its own name only: no frame claims the main frame
    // of another origin (which would drop every context of the page), nor
    // an address of an origin other than its own.
    const QString asking = originOf(origin);
    if (!asking.isEmpty()) {
        const QString claimed = originOf(QUrl(request["url"].toString()));
        if ((!claimed.isEmpty() && claimed != asking)
            || (path.isEmpty() && !m_browser.mayCommitMainDocumentOf(asking)))
            return {};
    }
    CefRefPtr<FrameImpl> frame = frameAt(path);
    frame->setUrl(request["url"].toString());
    // A new document replaces the frame's old one and every frame inside it.
    dropContextsOf(frame.get());
    dropFramesBelow(path);

    auto context = std::make_shared<Context>();
    context->id = ++m_nextContextId;
    // The token is a random 64-bit number in base 36.
    context->token = QString::number(QRandomGenerator::global()->generate64(), 36);
    frame->setContextId(context->id);
    context->frame = frame;
    // Only a main-frame context can take the load end Qt will not report, and taking it clears it
    // in the browser.
    context->endOwed = path.isEmpty() && m_browser.takeOwedLoadEnd();
    context->context = new V8ContextImpl(&m_browser, frame.get());
    m_contexts[context->id] = context;

    // The context-created handler runs inside a request, so scripts it runs in a sub-frame return
    // in "x" and run before the page goes on.
    frame->beginRequest();
    if (CefRefPtr<CefV8ContextHandler> handler = m_browser.client()->GetV8ContextHandler())
        handler->OnContextCreated(&m_browser, frame.get(), context->context.get());
    const QStringList scripts = frame->endRequest();

    QJsonObject reply;
    reply["c"] = context->id;
    reply["s"] = context->token;
    // "l" is set for sub-frames and for a main frame owed its end, the cases in which frameLoaded
    // acts on the page's later load report.
    if (!path.isEmpty() || context->endOwed)
        reply["l"] = true;
    std::unordered_set<CefV8Value*> sent;
    reply["g"] = context->toJson(context->context->GetGlobal(), sent, 0);
    if (!scripts.isEmpty())
        reply["x"] = QJsonArray::fromStringList(scripts);
    return reply;
}

// Both the context id "c" and its token "s" must match; otherwise the result is null.
std::shared_ptr<ScriptBridge::Context> ScriptBridge::contextOf(const QJsonObject& request) const
{
    const auto found = m_contexts.find(request["c"].toInt());
    if (found == m_contexts.end() || request["s"].toString() != found->second->token)
        return nullptr;
    return found->second;
}

// The receiver and the arguments are rebuilt from JSON; an exception is returned in place of a
// value, and an unhandled call or a null result gives undefined.
QJsonObject ScriptBridge::callFunction(const QJsonObject& request)
{
    // Held for the call: the client may cause the context to be dropped.
    std::shared_ptr<Context> context = contextOf(request);
    if (!context)
        return {{"v", tagged("u")}};
    CefRefPtr<CefV8Value> function = context->objectWithId(request["f"]);
    CefRefPtr<CefV8Handler> handler = function ? function->GetFunctionHandler() : nullptr;
    if (!handler)
        return {{"v", tagged("u")}};

    CefRefPtr<CefV8Value> receiver = context->fromJson(request["t"], 0);
    CefV8ValueList arguments;
    for (const QJsonValue& argument : request["a"].toArray())
        arguments.push_back(context->fromJson(argument, 0));

    CefRefPtr<CefV8Value> retval;
    CefString exception;
    context->frame->beginRequest();
    const bool handled =
        handler->Execute(function->GetFunctionName(), receiver, arguments, retval, exception);
    const QStringList scripts = context->frame->endRequest();

    QJsonObject reply;
    if (!exception.empty()) {
        reply["e"] = qstr(exception);
    } else {
        std::unordered_set<CefV8Value*> sent;
        reply["v"] = handled && retval ? context->toJson(retval, sent, 0) : tagged("u");
    }
    if (!scripts.isEmpty())
        reply["x"] = QJsonArray::fromStringList(scripts);
    return reply;
}

// Only a request from a live context, on a browser that has a printer, starts a print; the reply
// is always empty.
QJsonObject ScriptBridge::printRequested(const QJsonObject& request)
{
    // The page's window.print(): the print starts after this answer, and
    // the page's next steps (leave, close) wait for it (Printing.h).
    if (contextOf(request) && m_browser.printer())
        m_browser.printer()->requestPrint();
    return {};
}

// For a sub-frame, the load handler runs inside a request so that its scripts return in "x".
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
    frame->setUrl(request["url"].toString());
    frame->beginRequest();
    if (CefRefPtr<CefLoadHandler> handler = m_browser.client()->GetLoadHandler())
        handler->OnLoadEnd(&m_browser, frame.get(), 200);
    const QStringList scripts = frame->endRequest();
    QJsonObject reply;
    if (!scripts.isEmpty())
        reply["x"] = QJsonArray::fromStringList(scripts);
    return reply;
}

// A sub-frame is created the first time its path is used; the main frame has id 0 and sub-frames
// take ids from 1.
CefRefPtr<FrameImpl> ScriptBridge::frameAt(const QList<int>& path)
{
    if (path.isEmpty())
        return m_mainFrame;
    CefRefPtr<FrameImpl>& frame = m_subFrames[path];
    if (!frame)
        frame = new FrameImpl(&m_browser, ++m_nextFrameId, path);
    return frame;
}

// Drops contexts whose path starts with the frame's path: frame [1] drops [1], [1,0] and [1,2,3]
// but not [2] or [10]; the main frame's empty path drops them all.
void ScriptBridge::dropContextsOf(FrameImpl* frame)
{
    std::erase_if(m_contexts, [frame](const auto& entry) {
        const QList<int>& path = entry.second->frame->path();
        return path.size() >= frame->path().size()
               && path.mid(0, frame->path().size()) == frame->path();
    });
}

// Only strictly longer paths are removed, so the frame itself keeps its object and id; the removed
// frames are detached.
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

// Detaches the main frame too, although it is kept.
void ScriptBridge::clear()
{
    m_contexts.clear();
    m_mainFrame->detach();
    for (auto& [path, frame] : m_subFrames)
        frame->detach();
    m_subFrames.clear();
}

// The given browser, or, when none is given, the one named by "k" is used; the request's key and
// "b" id must both match it, and a closed browser gets no answer.
QString answerBridgeRequest(BrowserImpl* browser, const QString& requestText, const QUrl& origin)
{
    Engine* engine = Engine::instance();
    if (!engine)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(requestText.toUtf8());
    const QJsonObject request = document.object();
    const QString key = request["k"].toString();
    CefRefPtr<BrowserImpl> target = browser ? browser : engine->browserByBridgeKey(key);
    if (!target || target->isClosed() || key != target->bridgeKey()
        || request["b"].toInt() != target->id())
        return {};
    return target->bridge().answer(request, origin);
}

} // namespace engine
