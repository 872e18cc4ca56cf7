// The main-frame load bookkeeping (see MainFrameLoads.h): its answers to each
// event of the page.
#include "engine/qt/MainFrameLoads.h"

#include "engine/cef/CefTypes.h"

#include <utility>

namespace engine {

MainFrameLoads::MainFrameLoads(std::function<QUrl()> requestedUrl, std::function<void(const QUrl&)> reissue)
    : m_requestedUrl(std::move(requestedUrl)), m_reissue(std::move(reissue))
{
}

void MainFrameLoads::clientLoadIssued(const QString& url)
{
    m_clientLoad = ClientLoad{url, m_startedNavigations.size(), 0};
}

void MainFrameLoads::clientLoadStopped() { m_clientLoad.reset(); }

void MainFrameLoads::openedAsPopup() { m_blankPopup = true; }

void MainFrameLoads::navigationStarted(const QUrl& url) { m_startedNavigations.append(url); }

MainFrameLoads::AfterRefusal MainFrameLoads::navigationRefused()
{
    if (m_blankPopup)
        return AfterRefusal::ClosePopup;
    // A refused navigation that follows the client's load at once is that
    // load (an application scheme whose handler refused): the page stays.
    if (m_clientLoad && m_startedNavigations.size() == m_clientLoad->firstNavigation)
        m_clientLoad.reset();
    return AfterRefusal::Stay;
}

void MainFrameLoads::downloadRequested(const QUrl& url)
{
    if (!m_clientLoad)
        return;
    if (QUrl(m_clientLoad->url) == url || m_startedNavigations.lastIndexOf(url) >= m_clientLoad->firstNavigation)
        m_clientLoad.reset();
}

void MainFrameLoads::loadStarted(const QUrl& url)
{
    // The client's page for a failed load starts as a data: address and
    // ends under the failed one; any other start ends that expectation.
    // Qt reports the ends of loads it reports the start of.
    m_loadEndOwed = false;
    m_ownErrorPageLoading = !m_ownErrorPageFor.isEmpty() && url.scheme() == "data";
    if (!m_ownErrorPageLoading)
        m_ownErrorPageFor.clear();
}

bool MainFrameLoads::endedBeforeClientLoad(const QUrl& url)
{
    if (!m_clientLoad)
        return false;
    const qsizetype at = m_startedNavigations.lastIndexOf(url);
    if (at < 0 || at >= m_clientLoad->firstNavigation || m_clientLoad->reissued >= kMaxLoadReissues) {
        // The client's load ended, or one that started after it.
        m_clientLoad.reset();
        return false;
    }
    // While the client's load goes on, it is the page's requested address.
    // When Chromium dropped it, an older one is that again.
    const qsizetype requested = m_startedNavigations.lastIndexOf(m_requestedUrl());
    if (requested >= 0 && requested < m_clientLoad->firstNavigation) {
        ++m_clientLoad->reissued;
        m_clientLoad->firstNavigation = 0;
        m_startedNavigations.clear();
        m_reissue(QUrl(m_clientLoad->url));
    } else {
        // Qt counts the older end as the end of the client's load, whose
        // own end it will not report.
        m_loadEndOwed = true;
    }
    return true;
}

MainFrameLoads::Report MainFrameLoads::loadEnded(const Ending& ending)
{
    const bool answered = ending.succeeded || ending.httpAnswer;
    // Loads stopped or replaced are no errors.
    if (!answered && (ending.errorCode == ERR_ABORTED || ending.errorCode == 0))
        return {};
    Report report;
    report.older = endedBeforeClientLoad(ending.url);
    if (!report.older) {
        m_startedNavigations.clear();
        m_loadEndOwed = false;
    }
    m_blankPopup = false;
    if (!answered) {
        report.kind = Report::Kind::LoadError;
        return report;
    }
    report.kind = Report::Kind::LoadEnd;
    report.status = ending.httpAnswer ? ending.errorCode : 0;
    if (m_ownErrorPageLoading && QString::fromUtf8(ending.url.toEncoded()) == m_ownErrorPageFor)
        report.status = 0;  // no HTTP answer: the client's page for a failed load
    m_ownErrorPageLoading = false;
    m_ownErrorPageFor.clear();
    return report;
}

void MainFrameLoads::errorPageShown(const QString& url) { m_ownErrorPageFor = url; }

bool MainFrameLoads::takeOwedLoadEnd() { return std::exchange(m_loadEndOwed, false); }

MainFrameLoads::Report MainFrameLoads::owedDocumentLoaded()
{
    m_clientLoad.reset();
    m_startedNavigations.clear();
    m_blankPopup = false;
    return Report{Report::Kind::LoadEnd, kOwedEndStatus, false};
}

} // namespace engine
