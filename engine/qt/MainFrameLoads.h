#pragma once
// The bookkeeping of a browser's main-frame loads: which navigations have
// started, the client's latest LoadURL, and what to report when a load ends.
// It holds the work-arounds for Chromium 102 in one place, apart from Qt's
// objects, so that they can be followed (and tested) event by event:
//
//  - A main-frame load that starts while the page it replaces is about to
//    commit in a new renderer process can be dropped by Chromium: it starts
//    (it may even be requested) but never commits nor fails, and the older
//    page ends instead. The client's latest LoadURL is kept until a load that
//    started after it ends; when an older load ends and the page's requested
//    address is an older navigation's again, the client's load is issued
//    again (at most kMaxLoadReissues times).
//  - When the older load ends while the client's load goes on, Qt takes that
//    end for the end of its current load and reports none for the client's
//    load. The end is then owed: the next main-frame document's load event
//    (from the bridge script) stands in for it.
//  - An older load's end is reported, but neither shows an error page nor
//    clears the history: either would replace the client's load.
//  - The client's page for a failed load (OnLoadError's text) starts as a
//    data: address and ends under the failed one; its end reports status 0.
//  - A popup whose first address is refused (an application scheme) would
//    stay blank, so it closes.
//  - A client's load that turns into a download leaves the requested address
//    at the older page's, as a dropped load does; it is no dropped load and
//    is not issued again (that would download the file twice).
//
// The browser feeds it the page's events in the order Qt delivers them and
// acts on its answers; it does nothing to the page itself but read the
// requested address and issue a dropped load again, through the two
// functions it is given. Engine UI thread only, like its browser.

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace engine {

class MainFrameLoads {
public:
    // How often a dropped LoadURL is issued again.
    static constexpr int kMaxLoadReissues = 3;
    // The status reported for the end Qt owes: the document loaded; its HTTP
    // status is not known there.
    static constexpr int kOwedEndStatus = 200;

    // `requestedUrl` reads the page's requested address; `reissue` loads the
    // client's address again.
    MainFrameLoads(std::function<QUrl()> requestedUrl, std::function<void(const QUrl&)> reissue);

    // ---- events ----------------------------------------------------------------

    // The client's LoadURL of the main frame.
    void clientLoadIssued(const QString& url);
    // The client's StopLoad.
    void clientLoadStopped();
    // The browser is a popup the page opened; blank until its first load ends.
    void openedAsPopup();

    // A navigation of the main frame is about to start.
    void navigationStarted(const QUrl& url);
    enum class AfterRefusal { Stay, ClosePopup };
    // A navigation of the main frame was refused.
    AfterRefusal navigationRefused();
    // The page asked to download `url`. When that is the client's load (or
    // a navigation that followed it), the load has ended there: the page
    // stays, and it is not issued again when the older page's load ends.
    void downloadRequested(const QUrl& url);

    // Qt reports that a main-frame load started.
    void loadStarted(const QUrl& url);

    // How a main-frame load ended, as Qt reports it.
    struct Ending {
        QUrl url;
        bool succeeded = false;   // else it failed
        bool httpAnswer = false;  // errorCode is the answer's HTTP status
        int errorCode = 0;        // else a network error; 0 or ERR_ABORTED for a load stopped or replaced
    };
    // What the browser reports of a load that ended.
    struct Report {
        enum class Kind { Nothing, LoadEnd, LoadError };
        Kind kind = Kind::Nothing;
        int status = 0;  // LoadEnd: the HTTP status, 0 without an HTTP answer
        // It had started before the client's latest LoadURL, which goes on:
        // it must not replace the client's page (no error page, the history
        // stays).
        bool older = false;
    };
    Report loadEnded(const Ending& ending);

    // The client supplied a page for the failed load of `url`, which is now
    // loading.
    void errorPageShown(const QString& url);

    // A main-frame document was created: true (once) when it is the client's
    // load whose end Qt will not report.
    bool takeOwedLoadEnd();
    // That document has loaded: its end is reported now.
    Report owedDocumentLoaded();

    // ---- state -------------------------------------------------------------------

    // The main frame's navigations that started since its last load ended.
    const QList<QUrl>& startedNavigations() const { return m_startedNavigations; }

private:
    // A main-frame load ended under `url`. True when that load had started
    // before the client's latest LoadURL, whose own load then goes on (or is
    // issued again if Chromium dropped it).
    bool endedBeforeClientLoad(const QUrl& url);

    std::function<QUrl()> m_requestedUrl;
    std::function<void(const QUrl&)> m_reissue;

    // A popup until its first page loaded.
    bool m_blankPopup = false;
    QList<QUrl> m_startedNavigations;
    // The client's latest LoadURL of the main frame, until a load that
    // started after it ends.
    struct ClientLoad {
        QString url;
        qsizetype firstNavigation = 0;  // its place in m_startedNavigations
        int reissued = 0;
    };
    std::optional<ClientLoad> m_clientLoad;
    // An older page ended while the client's load went on; the next
    // main-frame document's load event reports the client's end.
    bool m_loadEndOwed = false;
    // The failed address whose page the client supplied, until that loaded.
    QString m_ownErrorPageFor;
    bool m_ownErrorPageLoading = false;
};

} // namespace engine
