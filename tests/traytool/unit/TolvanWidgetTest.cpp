// The notification popup in this process: its states, texts and sound, the
// client-state poll, and its buttons against a real stand-in for the client's
// window (tolvanctl listen) in the same per-logon runtime folder.
#include "traytool/core/Configure.h"
#include "traytool/core/ProcessState.h"
#include "traytool/notify/PushSound.h"
#include "traytool/notify/TolvanWidget.h"
#include "traytool/notify/TolvanWidgetItem.h"

#include "platform/SharedMemory.h"
#include "shared/SharedRegions.h"
#include "shared/SiteAddresses.h"
#include "shared/WindowTitles.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds a push text as a JSON object with fixed fields. `extra` is spliced in just before the
// closing brace, so it must start with a comma: `,"taskNum":5` ends the text as
// `..."content":"...","taskNum":5}`.
QString message(const QString& type, const QString& extra = {})
{
    return R"({"channelNo":"05","memberId":"U200","id":7,"type":")" + type +
           R"(","title":"新任务","subtitle":"驿站","content":"您有新的任务")" + extra + "}";
}

class TolvanWidgetTest : public ::testing::Test {
protected:
    // Rewrites configure.ini from m_installLines on every call, which lets a test change those
    // lines and call SetUp again. It also resets the client-state text and the relogin request,
    // which are read and written through free functions, so values left by an earlier test would
    // otherwise carry over.
    void SetUp() override
    {
        testsupport::writeFile(m_folder.file("configure.ini"), "[LinkInfo]\n" + m_installLines);
        m_environment.set("PATH", m_folder.path());
        traytool::setClientStateText("0");
        traytool::setReloginRequest(0);
    }

    // Creates the popup; the regions that exist now are the ones it gets.
    void createPopup()
    {
        // The popup takes its settings from these two ini paths; configure.ini is the one the
        // tests later read back for addresses the popup stores.
        CConfigure config(QString::fromStdString(m_folder.file("configure.ini")),
                          QString::fromStdString(m_folder.file("user.ini")));
        m_popup = std::make_unique<CTolvanWidget>(config);
        m_popup->setReferenceSize(470, 217);
        // The spy is attached after construction, so it records only the signBubble emissions
        // caused by the test's messages and buttons. Each emission carries one bool: true when a
        // message starts the tray blinking, false when closing or a button ends it.
        m_bubble = std::make_unique<QSignalSpy>(m_popup.get(), &CTolvanWidget::signBubble);
    }

    // These helpers find children by object name, so every check below depends on the widget
    // keeping those names.
    QString text(const char* label) const { return m_popup->findChild<QLabel*>(label)->text(); }
    QLabel* label(const char* name) const { return m_popup->findChild<QLabel*>(name); }
    QPushButton* actionButton() const { return m_popup->findChild<QPushButton*>("m_pBtn"); }

    // One call to slotUpdateShow stands for one step of the auto-hide timer, so tests can count
    // steps exactly instead of waiting on real time.
    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            m_popup->slotUpdateShow();
    }

    // Declared first, so it is built before the other members and destroyed after them, the popup
    // included.
    testsupport::ScopedRuntimeFolder m_runtime;
    testsupport::TempFolder m_folder{"traytool-popup"};
    // With no client window the popup starts "TolvanClient" from its own
    // folder or PATH; none may be found from this test program.
    testsupport::ScopedEnvironment m_environment;
    // The grabUrl carries a query and non-ASCII text; the detail-button test expects exactly these
    // bytes to reach the client window, UTF-8 encoded and not percent-escaped.
    std::string m_installLines = "grabUrl=http://127.0.0.1/grab?a=1&b=抢单\ntaskTakeUrl=http://127.0.0.1/task\n";
    std::unique_ptr<CTolvanWidget> m_popup;
    // Declared after m_popup, so the spy is destroyed before the popup it watches.
    std::unique_ptr<QSignalSpy> m_bubble;
};

TEST_F(TolvanWidgetTest, TaskMessageShowsInTheLowerRightCornerWithItsCountRow)
{
    createPopup();
    EXPECT_FALSE(m_popup->isVisible());
    // Type 110 with a numeric taskNum of 5 shows the count row with the number followed by its
    // unit.
    m_popup->slotTolvanPushInfo(message("110", R"(,"taskNum":5)"));
    ASSERT_TRUE(m_popup->isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The popup is 420 wide, so x leaves 5 pixels to the right edge, and its bottom sits 43 pixels
    // above the screen bottom. On a 1920x1080 screen this gives (1495, 879).
    EXPECT_EQ(m_popup->pos(), QPoint(screen.width() - 425, screen.height() - 158 - 43));
    EXPECT_EQ(m_popup->size(), QSize(420, 158));
    EXPECT_TRUE(m_popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(m_popup->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(m_popup->titleBar()->height(), 30);

    EXPECT_EQ(text("m_pTitleLabel"), QString::fromUtf8("新任务"));
    EXPECT_EQ(text("m_pSubTitleLabel"), QString::fromUtf8("[驿站]"));
    EXPECT_EQ(text("m_pContensDownLabel"), QString::fromUtf8("您有新的任务"));
    EXPECT_EQ(text("label"), QString::fromUtf8("待处理任务数:"));
    EXPECT_EQ(text("m_pCountLabel"), QString::fromUtf8("5个"));
    EXPECT_TRUE(label("m_pCountLabel")->isVisible());
    // label_2 holds the second text line, which only the forced log-off notice shows.
    EXPECT_FALSE(label("label_2")->isVisible());
    EXPECT_EQ(actionButton()->size(), QSize(60, 17));
    EXPECT_EQ(label("m_pTitleLabel")->font().pointSize(), 13);
    EXPECT_TRUE(label("m_pTitleLabel")->font().bold());
    EXPECT_EQ(label("m_pCountLabel")->palette().color(QPalette::WindowText), QColor("#fe673e"));
    // A single message gives a single bubble signal, and that signal asks the tray to blink.
    EXPECT_EQ(m_bubble->count(), 1);
    EXPECT_TRUE(m_bubble->at(0).at(0).toBool());
    EXPECT_TRUE(m_popup->isAutoHideRunning());

    // Another type: no count row, no brackets without a subtitle.
    m_popup->slotTolvanPushInfo(R"({"type":"116","title":"中标","content":"订单已归您"})");
    EXPECT_FALSE(label("m_pCountLabel")->isVisible());
    EXPECT_FALSE(label("label")->isVisible());
    // An empty subtitle stays empty rather than becoming a pair of brackets.
    EXPECT_EQ(text("m_pSubTitleLabel"), QString());
}

TEST_F(TolvanWidgetTest, HidesOnTheEleventhTickAndANewMessageStartsTheCountAgain)
{
    createPopup();
    m_popup->slotTolvanPushInfo(message("113"));
    // A second message after 7 ticks resets the count to 0, so the popup hides 11 ticks after the
    // latest message, not after the first one.
    tick(7);
    m_popup->slotTolvanPushInfo(message("113"));
    EXPECT_EQ(m_popup->showTicks(), 0);
    tick(10);
    EXPECT_TRUE(m_popup->isVisible());
    // The eleventh tick hides the popup, stops the timer and resets the count. Hiding by time
    // sends no false bubble, as the loop below checks.
    tick(1);
    EXPECT_FALSE(m_popup->isVisible());
    EXPECT_FALSE(m_popup->isAutoHideRunning());
    EXPECT_EQ(m_popup->showTicks(), 0);
    // Hidden by time: the tray keeps blinking.
    for (const auto& call : *m_bubble)
        EXPECT_TRUE(call.at(0).toBool());

    // The pointer on the blinking icon shows it again for another round.
    m_popup->slotMouseEnter();
    EXPECT_TRUE(m_popup->isVisible());
    EXPECT_TRUE(m_popup->isAutoHideRunning());
    tick(4);
    m_popup->slotMouseEnter();  // visible: nothing changes
    EXPECT_EQ(m_popup->showTicks(), 4);
    // 4 ticks before the second mouse-enter plus these 7 make the 11 that hide the popup.
    tick(7);
    EXPECT_FALSE(m_popup->isVisible());
}

TEST_F(TolvanWidgetTest, CloseHidesAndEndsTheBlinking)
{
    createPopup();
    m_popup->slotTolvanPushInfo(message("113"));
    // The close button sends a false bubble as the second signal, after the true from the message.
    QTest::mouseClick(m_popup->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    EXPECT_FALSE(m_popup->isVisible());
    EXPECT_FALSE(m_popup->isAutoHideRunning());
    ASSERT_EQ(m_bubble->count(), 2);
    EXPECT_FALSE(m_bubble->at(1).at(0).toBool());

    // A close from the window manager does the same. Inside the running
    // application, with closing the last window set to quit it, the program
    // goes on: only the test's own exit code ends the loop.
    m_popup->slotTolvanPushInfo(message("113"));
    ASSERT_TRUE(m_popup->isVisible());
    ASSERT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    constexpr int kTestExit = 7;
    // The close runs from a zero timer, so it happens inside exec(). The second timer is parented
    // to qApp rather than the popup, and exec() returning 7 shows that the loop was still running
    // when that timer fired, so the close did not end it.
    QTimer::singleShot(0, m_popup.get(), [this] {
        m_popup->close();
        QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(kTestExit); });
    });
    EXPECT_EQ(QCoreApplication::exec(), kTestExit);
    EXPECT_FALSE(m_popup->isVisible());
    EXPECT_FALSE(m_popup->isAutoHideRunning());
    // The third signal is the true from the new message and the fourth is the false from the
    // close.
    ASSERT_EQ(m_bubble->count(), 4);
    EXPECT_FALSE(m_bubble->at(3).at(0).toBool());
    // It shows again for the next message.
    m_popup->slotTolvanPushInfo(message("113"));
    EXPECT_TRUE(m_popup->isVisible());
}

TEST_F(TolvanWidgetTest, NoTasksLeftHidesATaskMessageOnly)
{
    createPopup();
    for (const char* type : {"110", "111"}) {
        // taskNum comes here as a string; "3" shows the popup and "0" then hides it for both task
        // types.
        m_popup->slotTolvanPushInfo(message(type, R"(,"taskNum":"3")"));
        m_popup->slotTolvanPushInfo(message(type, R"(,"taskNum":"0")"));
        EXPECT_FALSE(m_popup->isVisible()) << type;
        EXPECT_TRUE(m_popup->isAutoHideRunning()) << type;  // left as it was
    }
    // One signal per type: the "3" messages each blink the tray, while a "0" that hides the popup
    // sends no bubble signal at all.
    EXPECT_EQ(m_bubble->count(), 2);

    // A forced log-off notice shown now stays: the ticking left behind does
    // not hide it.
    m_popup->slotTolvanPushInfo(QString::fromUtf8("下线"));
    EXPECT_TRUE(m_popup->isVisible());
    EXPECT_FALSE(m_popup->isAutoHideRunning());
    EXPECT_EQ(m_popup->showTicks(), 0);

    // Hidden, "0" with another type: shown, without the auto-hide.
    m_popup->slotCloseBtn(false);
    // "0" hides only task types, so type 116 with taskNum "0" still shows.
    m_popup->slotTolvanPushInfo(message("116", R"(,"taskNum":"0")"));
    EXPECT_TRUE(m_popup->isVisible());
    EXPECT_FALSE(m_popup->isAutoHideRunning());
}

TEST_F(TolvanWidgetTest, TitleOnlyMessageShowsTheTitleLargeInTheContentLine)
{
    createPopup();
    // With an empty content, the title moves into the content line in the large bold font, and the
    // title line is cleared.
    m_popup->slotTolvanPushInfo(R"({"type":"120","title":"系统维护通知","content":""})");
    EXPECT_EQ(text("m_pContensDownLabel"), QString::fromUtf8("系统维护通知"));
    EXPECT_EQ(text("m_pTitleLabel"), QString());
    EXPECT_EQ(label("m_pContensDownLabel")->font().pointSize(), 13);
    EXPECT_TRUE(label("m_pContensDownLabel")->font().bold());
    // The font of the content line is set again for each message, so a normal message returns it
    // to 10 points, not bold.
    m_popup->slotTolvanPushInfo(message("113"));
    EXPECT_EQ(label("m_pContensDownLabel")->font().pointSize(), 10);
    EXPECT_FALSE(label("m_pContensDownLabel")->font().bold());

    // Text without an object but with "content" shows empty texts.
    m_popup->slotTolvanPushInfo("content?");
    EXPECT_EQ(text("m_pContensDownLabel"), QString());
    // Anything else is ignored.
    m_popup->slotCloseBtn(false);
    m_popup->slotTolvanPushInfo(R"({"status":"4"})");
    EXPECT_FALSE(m_popup->isVisible());
}

TEST_F(TolvanWidgetTest, ForcedLogOffNoticeOnlyWhileHiddenAndAMessageReplacesIt)
{
    createPopup();
    m_popup->slotTolvanPushInfo(message("113"));
    // While the popup is visible the notice is dropped, so the title of the earlier message stays.
    m_popup->slotTolvanPushInfo(QString::fromUtf8("下线"));
    EXPECT_EQ(text("m_pTitleLabel"), QString::fromUtf8("新任务"));  // dropped

    m_popup->slotCloseBtn(false);
    // The bubble count is taken here so the check below can show that the notice blinks nothing.
    const int bubbles = m_bubble->count();
    m_popup->slotTolvanPushInfo(QString::fromUtf8("下线"));
    ASSERT_TRUE(m_popup->isVisible());
    EXPECT_EQ(text("m_pTitleLabel"), QString::fromUtf8("您的账号在另一地点登录,您被迫下线"));
    EXPECT_EQ(text("m_pContensDownLabel"), QString::fromUtf8("如果这不是您本人操作,那么您的密码可能已经泄露,"));
    EXPECT_TRUE(label("label_2")->isVisible());
    EXPECT_EQ(text("label_2"), QString::fromUtf8("建议您修改密码。"));
    // The second line is at least as wide as its size hint, so its text is shown in full.
    EXPECT_GE(label("label_2")->width(), label("label_2")->sizeHint().width());  // not cut
    // The notice uses a larger action button, 94x30 against 60x17 for a normal message, and hides
    // the separator line.
    EXPECT_EQ(actionButton()->size(), QSize(94, 30));
    EXPECT_FALSE(m_popup->findChild<QWidget*>("line")->isVisible());
    EXPECT_FALSE(m_popup->isAutoHideRunning());
    EXPECT_EQ(m_bubble->count(), bubbles);
    // With no client running the logout page goes to a new client; its
    // default address is stored.
    EXPECT_NE(testsupport::readFile(m_folder.file("configure.ini")).find("logoutUrl=" + tolvan::siteAddress(tolvan::kLogoutPath)),
              std::string::npos);

    // A message that arrives while the popup is visible restores the normal layout and resets the
    // tick count, but it does not start an auto-hide that the notice stopped.
    m_popup->slotTolvanPushInfo(message("113"));
    EXPECT_EQ(actionButton()->size(), QSize(60, 17));
    EXPECT_TRUE(m_popup->findChild<QWidget*>("line")->isVisible());
    EXPECT_FALSE(label("label_2")->isVisible());
    EXPECT_FALSE(m_popup->isAutoHideRunning());  // it was visible
}

TEST_F(TolvanWidgetTest, BiddingMessagePlaysTheSoundWhileTheSwitchIsOn)
{
    // The sound region is created before the popup, because the popup picks up only regions that
    // already exist when it is built.
    auto sound = platform::SharedMemory::createOrOpen(std::string(tolvan::kSoundRegion));
    ASSERT_TRUE(sound.isValid());
    tolvan::writeSoundSwitch(sound.data(), 0);
    createPopup();
    m_popup->slotTolvanPushInfo(message("113"));
    EXPECT_TRUE(m_popup->isVisible());
    EXPECT_EQ(m_popup->sound()->playCount(), 0);
    // With the switch on, the two type 113 messages play and type 116 does not, which gives a
    // count of 2.
    tolvan::writeSoundSwitch(sound.data(), 1);
    m_popup->slotTolvanPushInfo(message("113"));
    m_popup->slotTolvanPushInfo(message("113"));
    m_popup->slotTolvanPushInfo(message("116"));
    EXPECT_EQ(m_popup->sound()->playCount(), 2);
}

TEST_F(TolvanWidgetTest, RegionsMissingAtTheStartStayOffForTheRun)
{
    createPopup();
    // These regions are created after the popup, so they are ignored: no sound plays, the state
    // poll emits nothing and the published state stays "0".
    auto sound = platform::SharedMemory::createOrOpen(std::string(tolvan::kSoundRegion));
    auto state = platform::SharedMemory::createOrOpen(std::string(tolvan::kClientStateRegion));
    tolvan::writeSoundSwitch(sound.data(), 1);
    tolvan::writeClientState(state.data(), 2);
    QSignalSpy offLine(m_popup.get(), &CTolvanWidget::signOfforOnLine);
    m_popup->slotTolvanPushInfo(message("113"));
    m_popup->slotLoginState();
    EXPECT_EQ(m_popup->sound()->playCount(), 0);
    EXPECT_EQ(offLine.count(), 0);
    EXPECT_EQ(traytool::clientStateText(), "0");
}

TEST_F(TolvanWidgetTest, StatePollPublishesTheStateAndRepeatsTheLogout)
{
    // State 1 is written before the popup exists, so the popup's own poll must read it and publish
    // it as "1".
    auto state = platform::SharedMemory::createOrOpen(std::string(tolvan::kClientStateRegion));
    tolvan::writeClientState(state.data(), 1);
    createPopup();
    QSignalSpy offLine(m_popup.get(), &CTolvanWidget::signOfforOnLine);
    // The poll runs by itself every second.
    ASSERT_TRUE(testsupport::waitUntil([] { return traytool::clientStateText() == "1"; }));
    EXPECT_EQ(offLine.count(), 0);
    tolvan::writeClientState(state.data(), 2);
    // State 2 makes the poll emit signOfforOnLine with true and emit it again on later polls. Two
    // emissions are awaited, with a 20 second limit.
    ASSERT_TRUE(testsupport::waitUntil([&] { return offLine.count() >= 2; }, std::chrono::seconds(20)));
    EXPECT_TRUE(offLine.at(0).at(0).toBool());
    EXPECT_EQ(traytool::clientStateText(), "2");
    tolvan::writeClientState(state.data(), 3);
    // A direct call publishes the new state at once, without waiting for the timer.
    m_popup->slotLoginState();
    EXPECT_EQ(traytool::clientStateText(), "3");
}

// The stand-in client window: tolvanctl prints one JSON line per message.
class ClientStandIn {
public:
    // tolvanctl runs from the test binary folder and listens under the client window title, so the
    // popup finds it as if it were the client.
    ClientStandIn()
        : m_program(testsupport::binDir() + "/tolvanctl",
                    {"listen", QString::fromUtf8(tolvan::kClientWindowTitle.data())})
    {
    }
    // Waits for the "ready" line so that the window exists before the popup looks for it.
    bool ready() { return m_program.waitForLine("\"ready\"").has_value(); }
    // The next line that is a message (not a show request).
    QJsonObject nextMessage()
    {
        // Waits up to 15 seconds for each line. Lines without "msg", such as show requests, are
        // kept in m_requests. An empty object is returned once readLine yields nothing.
        while (auto line = m_program.readLine(15000)) {
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
            if (object.contains("msg"))
                return object;
            m_requests.push_back(object);
        }
        return {};
    }
    const std::vector<QJsonObject>& requests() const { return m_requests; }

private:
    testsupport::RunningProgram m_program;
    std::vector<QJsonObject> m_requests;
};

TEST_F(TolvanWidgetTest, DetailButtonSendsThePageOfTheTypeToTheClientWindow)
{
    ClientStandIn client;
    ASSERT_TRUE(client.ready());
    createPopup();
    m_popup->slotTolvanPushInfo(message("113"));
    QTest::mouseClick(actionButton(), Qt::LeftButton);
    const QJsonObject copy = client.nextMessage();
    // The page is the configured grabUrl, with the non-ASCII part sent as raw UTF-8 bytes.
    const QByteArray page = QByteArray("http://127.0.0.1/grab?a=1&b=") + QString::fromUtf8("抢单").toUtf8();
    EXPECT_EQ(copy.value("msg").toInt(), 0x4A);
    EXPECT_EQ(copy.value("wParam").toInt(), 0);
    EXPECT_EQ(copy.value("dwData").toInt(), 0);
    // cbData equals the byte count of the page, and the hex dump must match the page byte for
    // byte.
    EXPECT_EQ(copy.value("cbData").toInt(), page.size());
    EXPECT_EQ(copy.value("hex").toString().toLatin1(), page.toHex());
    // The hidden client window was shown maximised first.
    ASSERT_FALSE(client.requests().empty());
    EXPECT_EQ(client.requests().front().value("request").toString(), "show");
    EXPECT_EQ(client.requests().front().value("cmd").toInt(), 3);
    // The popup is done with; the tray stops blinking.
    EXPECT_FALSE(m_popup->isVisible());
    EXPECT_FALSE(m_bubble->last().at(0).toBool());

    // A type outside the table sends an empty page.
    m_popup->slotTolvanPushInfo(message("130"));
    QTest::mouseClick(actionButton(), Qt::LeftButton);
    const QJsonObject empty = client.nextMessage();
    EXPECT_EQ(empty.value("msg").toInt(), 0x4A);
    EXPECT_EQ(empty.value("cbData").toInt(), 0);
}

TEST_F(TolvanWidgetTest, ForcedLogOffOpensTheLogoutPageAndReloginTheExpPage)
{
    // The fixture has already run SetUp with the default lines, so SetUp is called again to write
    // configure.ini holding only this logoutUrl.
    m_installLines = "logoutUrl=http://127.0.0.1/out\n";
    SetUp();
    ClientStandIn client;
    ASSERT_TRUE(client.ready());
    createPopup();
    m_popup->slotTolvanPushInfo(QString::fromUtf8("下线"));
    // With a client running, the notice itself sends the configured logout page.
    EXPECT_EQ(client.nextMessage().value("text").toString(), "http://127.0.0.1/out");
    EXPECT_TRUE(m_popup->isVisible());  // the notice stays

    // The action button of the notice sends the site root, stores it as expUrl, raises the relogin
    // request to 1 and hides the popup.
    QTest::mouseClick(actionButton(), Qt::LeftButton);
    EXPECT_EQ(client.nextMessage().value("text").toString().toStdString(), tolvan::kSiteRoot);
    EXPECT_NE(testsupport::readFile(m_folder.file("configure.ini")).find("expUrl=" + std::string(tolvan::kSiteRoot)),
              std::string::npos);
    EXPECT_EQ(traytool::reloginRequest(), 1);
    EXPECT_FALSE(m_popup->isVisible());
}

} // namespace
