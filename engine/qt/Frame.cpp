// The client's operations on a frame (see Frame.h).
#include "engine/qt/Frame.h"

#include "engine/cef/CefTask.h"
#include "engine/core/QtStrings.h"
#include "engine/qt/BridgeScript.h"
#include "engine/qt/Browser.h"

#include <utility>

namespace engine {

// Each frame keeps a non-owning pointer to its browser. Once detach clears that pointer, every
// operation below returns early or falls back to the frame's own fields.
FrameImpl::FrameImpl(BrowserImpl* browser, std::int64_t identifier, QList<int> path)
    : m_browser(browser), m_identifier(identifier), m_path(std::move(path))
{
}

CefString FrameImpl::GetURL()
{
    CEF_REQUIRE_UI_THREAD();
    // The main frame reads its address from the browser. An iframe, or a main frame that has been
    // detached, returns the address last given to setUrl.
    if (IsMain() && m_browser)
        return cefString(m_browser->mainFrameUrl());
    return cefString(m_url);
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return m_browser; }

void FrameImpl::LoadURL(const CefString& url)
{
    CEF_REQUIRE_UI_THREAD();
    if (!m_browser)
        return;
    // An iframe loads by running a script that assigns location.href, with the address quoted by
    // jsString. So the load travels the same way as ExecuteJavaScript: posted from the top frame,
    // or queued for a bridge answer.
    if (IsMain())
        m_browser->loadUrl(qstr(url));
    else
        ExecuteJavaScript(cefString("location.href = " + jsString(qstr(url))), CefString(), 0);
}

void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int)
{
    CEF_REQUIRE_UI_THREAD();
    if (!m_browser)
        return;
    if (IsMain()) {
        m_browser->runInMainFrame(qstr(code), qstr(scriptUrl));
        return;
    }
    QString source = qstr(code);
    if (!scriptUrl.empty())
        source += "\n//# sourceURL=" + qstr(scriptUrl);
    // While a bridge request is open, scripts wait for its answer. Otherwise they are posted
    // through the top frame, addressed by the frame's path and its current context.
    if (m_requestDepth > 0)
        m_scriptsForAnswer.append(source);
    else
        m_browser->runInPrivateWorld(
            postScriptToFrameSource(m_browser->bridgeKey(), m_path, m_contextId, source));
}

QStringList FrameImpl::endRequest()
{
    // Requests can nest, and only the outermost end returns the queued scripts. For example, at
    // depth 2 the first end returns nothing; the second returns every queued script and empties
    // the list.
    if (--m_requestDepth > 0)
        return {};
    return std::exchange(m_scriptsForAnswer, {});
}

} // namespace engine
