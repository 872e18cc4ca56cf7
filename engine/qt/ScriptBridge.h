#pragma once
// Native side of the page bridge for one browser: its frames, the script
// contexts of their documents, and the answers to the bridge script's
// requests (see BridgeScript.h; the names on the wire are BridgeWire.h's,
// the values BridgeValues.h's). Engine UI thread only.

#include "engine/cef/CefV8.h"
#include "engine/qt/Frame.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <unordered_map>

namespace engine {

class BrowserImpl;

class ScriptBridge {
public:
    explicit ScriptBridge(BrowserImpl& browser);
    ~ScriptBridge();

    CefRefPtr<FrameImpl> mainFrame() const { return m_mainFrame; }

    // The answer to a request of the bridge script (JSON); empty when the
    // request is not valid. `origin` is the asking document's security
    // origin as Chromium reports it (empty if unknown).
    QString answer(const QJsonObject& request, const QUrl& origin);

    // The browser closed: every frame and context goes.
    void clear();

private:
    struct Context;

    QJsonObject createContext(const QJsonObject& request, const QUrl& origin);
    QJsonObject callFunction(const QJsonObject& request);
    QJsonObject frameLoaded(const QJsonObject& request);
    QJsonObject printRequested(const QJsonObject& request);
    // The context a "call" or "load" request names, if the request carries
    // that context's token.
    std::shared_ptr<Context> contextOf(const QJsonObject& request) const;

    CefRefPtr<FrameImpl> frameAt(const QList<int>& path);
    // Drops the contexts of the frame and of every frame inside it.
    void dropContextsOf(FrameImpl* frame);
    // Drops the frames inside the frame at `path`.
    void dropFramesBelow(const QList<int>& path);

    BrowserImpl& m_browser;
    CefRefPtr<FrameImpl> m_mainFrame;
    std::map<QList<int>, CefRefPtr<FrameImpl>> m_subFrames;
    std::unordered_map<int, std::shared_ptr<Context>> m_contexts;
    int m_nextContextId = 0;
    std::int64_t m_nextFrameId = 0;
};

// The scheme, host and port of an address or security origin; empty for
// those without a host (opaque origins, about:, data:).
QString originOf(const QUrl& url);

// The answer to the text of a bridge request. `browser` is the browser whose
// page asked (through prompt); without one (the bridge scheme) the request's
// key names it. Empty when the request is not the layer's own: the key and
// the browser id must be that browser's.
QString answerBridgeRequest(BrowserImpl* browser, const QString& requestText, const QUrl& origin);

} // namespace engine
