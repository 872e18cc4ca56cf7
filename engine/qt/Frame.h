#pragma once
// A frame of a browser's page as the client sees it (CefFrame): the main
// frame, or an iframe known by its place in the frame tree (Qt 6.4 gives
// frames no identity of their own). The frame runs the client's scripts and
// loads in its current document: the main frame through the page, an iframe
// through the bridge script, by postMessage from the top frame or, while
// the frame's page waits in a bridge request, in the request's answer.
//
// ScriptBridge makes the frames and drops them with their documents.
// Engine UI thread only.

#include "engine/cef/CefBrowser.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace engine {

class BrowserImpl;

class FrameImpl : public CefFrame {
public:
    FrameImpl(BrowserImpl* browser, std::int64_t identifier, QList<int> path);

    bool IsMain() override { return m_path.isEmpty(); }
    std::int64_t GetIdentifier() override { return m_identifier; }
    CefString GetURL() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    void LoadURL(const CefString& url) override;
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl,
                           int startLine) override;
    void Print() override;  // in Printing.cpp

    const QList<int>& path() const { return m_path; }
    // The context of the frame's current document (0: none yet).
    void setContextId(int id) { m_contextId = id; }
    int contextId() const { return m_contextId; }
    void setUrl(const QString& url) { m_url = url; }
    // The frame no longer exists (its browser closed, or its page was
    // replaced): its operations do nothing from now on.
    void detach() { m_browser = nullptr; }

    // While the frame's page waits in a bridge request, scripts given to
    // ExecuteJavaScript travel back in the answer.
    void beginRequest() { ++m_requestDepth; }
    QStringList endRequest();

private:
    BrowserImpl* m_browser;
    std::int64_t m_identifier;
    QList<int> m_path;
    QString m_url;
    int m_contextId = 0;
    int m_requestDepth = 0;
    QStringList m_scriptsForAnswer;

    IMPLEMENT_REFCOUNTING(FrameImpl);
};

} // namespace engine
