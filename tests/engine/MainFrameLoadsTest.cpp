// The main-frame load bookkeeping of the Qt WebEngine layer, event by event
// as Qt and Chromium 102 deliver them, without Chromium: what each load end
// reports, when the client's dropped LoadURL is issued again, and when the
// client's end is owed to its document's load event.
#include "engine/cef/CefTypes.h"
#include "engine/qt/MainFrameLoads.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using engine::MainFrameLoads;
using Kind = MainFrameLoads::Report::Kind;

const QUrl kOlder("http://127.0.0.1:8080/older");
const QUrl kClient("http://127.0.0.1:8080/client");
const QUrl kOther("http://127.0.0.1:8080/other");

class MainFrameLoadsTest : public ::testing::Test {
protected:
    // The page's requested address: the latest navigation's, or an older
    // one's again when Chromium dropped the latest.
    QUrl requested;
    QList<QUrl> reissued;
    // What the page does at once when a load is issued again (Chromium asks
    // whether to accept the navigation inside load()).
    std::function<void(const QUrl&)> whileReissuing;
    MainFrameLoads loads{[this] { return requested; },
                         [this](const QUrl& url) {
                             reissued.append(url);
                             if (whileReissuing)
                                 whileReissuing(url);
                         }};

    void navigate(const QUrl& url)
    {
        loads.navigationStarted(url);
        requested = url;
    }
    void clientLoads(const QUrl& url)
    {
        loads.clientLoadIssued(url.toString());
        navigate(url);
    }
    MainFrameLoads::Report ends(const QUrl& url, int httpStatus = 200)
    {
        return loads.loadEnded({url, httpStatus < 400, true, httpStatus});
    }
};

TEST_F(MainFrameLoadsTest, EachEndReportsByItsAnswerAndLoadsStoppedOrReplacedReportNothing)
{
    struct Case {
        const char* what;
        MainFrameLoads::Ending ending;
        Kind kind;
        int status;
    };
    const Case cases[] = {
        {"HTTP 200", {kClient, true, true, 200}, Kind::LoadEnd, 200},
        {"HTTP 404 (a failure with an answer)", {kClient, false, true, 404}, Kind::LoadEnd, 404},
        {"no HTTP (data:, file:)", {QUrl("data:text/html,x"), true, false, 0}, Kind::LoadEnd, 0},
        {"no answer", {kClient, false, false, ERR_CONNECTION_REFUSED}, Kind::LoadError, 0},
        {"stopped", {kClient, false, false, ERR_ABORTED}, Kind::Nothing, 0},
        {"replaced", {kClient, false, false, 0}, Kind::Nothing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainFrameLoads fresh([] { return QUrl(); }, [](const QUrl&) { FAIL() << "nothing to issue again"; });
        fresh.clientLoadIssued(kClient.toString());
        fresh.navigationStarted(kClient);
        const auto report = fresh.loadEnded(c.ending);
        EXPECT_EQ(report.kind, c.kind);
        EXPECT_EQ(report.status, c.status);
        EXPECT_FALSE(report.older);
        // An end forgets the navigations before it; nothing does not.
        EXPECT_EQ(fresh.startedNavigations().isEmpty(), c.kind != Kind::Nothing);
    }
}

TEST_F(MainFrameLoadsTest, ALoadChromiumDroppedIsIssuedAgainOnceTheOlderPageEnds)
{
    navigate(kOlder);
    clientLoads(kClient);
    whileReissuing = [this](const QUrl& url) { navigate(url); };
    requested = kOlder;  // Chromium dropped the client's load

    const auto olderEnd = ends(kOlder);
    EXPECT_EQ(olderEnd.kind, Kind::LoadEnd);
    EXPECT_TRUE(olderEnd.older) << "no error page, no cleared history";
    EXPECT_EQ(reissued, QList<QUrl>{kClient});
    EXPECT_FALSE(loads.takeOwedLoadEnd()) << "Qt reports the reissued load's end itself";
    EXPECT_EQ(loads.startedNavigations(), QList<QUrl>{kClient});

    const auto clientEnd = ends(kClient);
    EXPECT_EQ(clientEnd.kind, Kind::LoadEnd);
    EXPECT_FALSE(clientEnd.older);
    EXPECT_EQ(clientEnd.status, 200);

    // The client's load is done with: later ends are the pages' own.
    navigate(kOther);
    EXPECT_FALSE(ends(kOther).older);
    EXPECT_EQ(reissued.size(), 1);
}

TEST_F(MainFrameLoadsTest, AClientLoadThatBecameADownloadIsNotIssuedAgain)
{
    // The download leaves the requested address at the older page's, as a
    // dropped load does; issuing it again would download the file twice.
    navigate(kOlder);
    clientLoads(kClient);
    requested = kOlder;
    loads.downloadRequested(kClient);
    EXPECT_EQ(loads.loadEnded({kClient, false, false, ERR_ABORTED}).kind, Kind::Nothing);  // Chromium aborts it

    const auto olderEnd = ends(kOlder);
    EXPECT_TRUE(reissued.isEmpty());
    EXPECT_EQ(olderEnd.kind, Kind::LoadEnd);
    EXPECT_FALSE(olderEnd.older) << "the page that stays is the older one";

    // A download of something else (a link in the page) leaves the client's
    // load to the work-around.
    navigate(kOlder);
    clientLoads(kClient);
    requested = kOlder;
    loads.downloadRequested(kOther);
    ends(kOlder);
    EXPECT_EQ(reissued, QList<QUrl>{kClient});
}

TEST_F(MainFrameLoadsTest, AnOlderEndWhileTheClientsLoadGoesOnOwesTheClientsEndToItsDocument)
{
    navigate(kOlder);
    clientLoads(kClient);  // still requested: Chromium goes on with it

    const auto olderEnd = ends(kOlder, 500);
    EXPECT_TRUE(olderEnd.older);
    EXPECT_EQ(olderEnd.status, 500);
    EXPECT_TRUE(reissued.isEmpty());

    // The client's document is created: its load event reports the end.
    EXPECT_TRUE(loads.takeOwedLoadEnd());
    EXPECT_FALSE(loads.takeOwedLoadEnd()) << "owed to one document only";
    const auto owed = loads.owedDocumentLoaded();
    EXPECT_EQ(owed.kind, Kind::LoadEnd);
    EXPECT_EQ(owed.status, MainFrameLoads::kOwedEndStatus);
    EXPECT_FALSE(owed.older);
    EXPECT_TRUE(loads.startedNavigations().isEmpty());

    // A load whose start Qt reports ends through Qt: nothing is owed then.
    navigate(kOlder);
    clientLoads(kClient);
    ends(kOlder);
    loads.loadStarted(kOther);
    EXPECT_FALSE(loads.takeOwedLoadEnd());
}

TEST_F(MainFrameLoadsTest, ARefusedNavigationClosesABlankPopupAndEndsAClientLoadItFollowsAtOnce)
{
    MainFrameLoads popup([] { return QUrl(); }, [](const QUrl&) {});
    popup.openedAsPopup();
    EXPECT_EQ(popup.navigationRefused(), MainFrameLoads::AfterRefusal::ClosePopup);
    popup.navigationStarted(kClient);
    popup.loadEnded({kClient, true, true, 200});
    EXPECT_EQ(popup.navigationRefused(), MainFrameLoads::AfterRefusal::Stay) << "it has shown a page";

    // The client's load of an application scheme whose handler refused: the
    // page stays, and the older page's end is its own again.
    navigate(kOlder);
    loads.clientLoadIssued("tolvan://refused");
    EXPECT_EQ(loads.navigationRefused(), MainFrameLoads::AfterRefusal::Stay);
    EXPECT_FALSE(ends(kOlder).older);
    EXPECT_TRUE(reissued.isEmpty());

    // A refusal after the client's load started is another navigation's.
    navigate(kOlder);
    clientLoads(kClient);
    loads.navigationRefused();
    EXPECT_TRUE(ends(kOlder).older);
}

TEST_F(MainFrameLoadsTest, TheClientsPageForAFailedLoadEndsWithoutAnHttpStatus)
{
    clientLoads(kClient);
    EXPECT_EQ(loads.loadEnded({kClient, false, false, ERR_NAME_NOT_RESOLVED}).kind, Kind::LoadError);
    const QString failed = QString::fromUtf8(kClient.toEncoded());
    loads.errorPageShown(failed);
    loads.loadStarted(QUrl("data:text/html;charset=UTF-8,error"));
    EXPECT_EQ(ends(kClient).status, 0) << "the page the client supplied, under the failed address";

    // Any other start in between ends that expectation.
    loads.errorPageShown(failed);
    loads.loadStarted(kClient);
    navigate(kClient);
    EXPECT_EQ(ends(kClient).status, 200);
}

} // namespace
