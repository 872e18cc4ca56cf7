// The push connection against a push service that dies or hangs at random
// moments: the demo push service (tolvan-demo, a real process) pushes
// numbered messages and is killed and restarted, or frozen (SIGSTOP: its
// connection stays open and nothing answers) until the tray side gives it up,
// then killed and restarted. After every reconnection it sends again what
// has not been acknowledged. The tray side is the push client and the popup
// of the tray tool, wired as in the program, in this process, so the test
// sees what the popup shows.
//
// Every cut must be followed by a reconnection, every message must be shown
// and acknowledged, no message may be acknowledged before the popup showed
// it, and the push client must still answer at the end. The figures
// (reconnections, messages, time from the cut to the new login: median and
// worst) are printed.
//
// TOLVAN_PUSH_CHAOS_ROUNDS (default 12) sets the number of cuts, every sixth
// a freeze; TOLVAN_PUSH_CHAOS_SEED repeats a run.
#include "PushClientConfig.h"
#include "TestSupport.h"

#include "traytool/core/Configure.h"
#include "traytool/core/ProcessState.h"
#include "traytool/notify/TolvanWidget.h"
#include "traytool/push/SocketToService.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <signal.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRounds = 12;
constexpr int kFreezeEvery = 6;
const QString kMember = QStringLiteral("U200");

int environmentNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Lets the event loop run for a while.
void pump(std::chrono::milliseconds duration)
{
    testsupport::waitUntil([] { return false; }, duration, 5ms);
}

QByteArray numberedMessage(int id)
{
    return QStringLiteral(R"({"channelNo":"05","memberId":"U200","id":"%1","documentId":"D%1","status":"1",)"
                          R"("pushType":"1","type":"113","title":"新的抢单消息","subtitle":"寄件订单",)"
                          R"("content":"第%1条寄件订单","taskNum":"1"})")
        .arg(id)
        .toUtf8();
}

// One run of the demo push service on a fixed port; its log lines are handed
// to `onLine` as they come.
class ServiceInstance {
public:
    ServiceInstance(quint16 port, std::function<void(const QString&)> onLine)
        : m_onLine(std::move(onLine))
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { drain(); });
        m_process.start(QString::fromUtf8(TOLVAN_DEMO_PROGRAM),
                        {"--push-port", QString::number(port), "--push-control-port", "0", "--site-port", "0"});
    }
    ~ServiceInstance() { kill(); }

    bool waitUntilListening()
    {
        return testsupport::waitUntil([this] { return m_listening || m_process.state() == QProcess::NotRunning; },
                                      10s) &&
               m_listening;
    }
    void send(const QByteArray& text) { m_process.write("send member=" + kMember.toUtf8() + " " + text + "\n"); }
    void freeze() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();  // also ends a frozen one
        m_process.waitForFinished(5000);
        drain();
    }

private:
    void drain()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            if (line.contains("listening on"))
                m_listening = true;
            m_onLine(line);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    bool m_listening = false;
    std::function<void(const QString&)> m_onLine;
};

struct Figures {
    std::vector<double> killSeconds;    // from the kill to the new login
    std::vector<double> freezeSeconds;  // from the freeze to the new login
};

void printFigures(const char* what, std::vector<double> seconds)
{
    if (seconds.empty())
        return;
    std::sort(seconds.begin(), seconds.end());
    std::printf("push chaos: %-7s %3zu reconnections, time to the new login: median %.2f s, worst %.2f s\n", what,
                seconds.size(), seconds[seconds.size() / 2], seconds.back());
}

class PushChaosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_port = freePort();
        traytool::setClientStateText("1");
        traytool::setReloginRequest(0);
    }
    void TearDown() override { traytool::setClientStateText("0"); }

    void startService()
    {
        ++m_instance;
        m_service = std::make_unique<ServiceInstance>(m_port, [this, instance = m_instance](const QString& line) {
            onServiceLine(instance, line);
        });
        ASSERT_TRUE(m_service->waitUntilListening());
    }

    void onServiceLine(int instance, const QString& line)
    {
        static const QRegularExpression acknowledged(" acknowledged (.*)$");
        if (instance == m_instance && line.contains(" is member " + kMember)) {
            m_loggedIn = true;
            m_loggedInAt = Clock::now();
            // Everything not acknowledged yet goes out again.
            for (int id : m_unacknowledged)
                m_service->send(numberedMessage(id));
            return;
        }
        const auto match = acknowledged.match(line);
        if (!match.hasMatch())
            return;
        bool numeric = false;
        const int id = match.captured(1).toInt(&numeric);
        if (!numeric || !m_shown.count(id))
            m_acknowledgedUnshown << match.captured(1);
        m_unacknowledged.erase(id);
        ++m_acknowledgements;
    }

    void pushNext()
    {
        const int id = ++m_lastId;
        m_unacknowledged.insert(id);
        if (m_loggedIn)
            m_service->send(numberedMessage(id));
    }

    // Runs for a while, pushing now and then.
    void pushFor(std::chrono::milliseconds duration)
    {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            pump(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 400)(m_random)));
            pushNext();
        }
    }

    bool waitForLogin(std::chrono::seconds timeout)
    {
        return testsupport::waitUntil([this] { return m_loggedIn; }, timeout);
    }

    testsupport::TempFolder m_folder{"push-chaos"};
    quint16 m_port = 0;
    std::unique_ptr<ServiceInstance> m_service;
    int m_instance = 0;
    bool m_loggedIn = false;
    Clock::time_point m_loggedInAt;
    std::mt19937 m_random;

    int m_lastId = 0;
    std::set<int> m_unacknowledged;
    std::set<int> m_shown;
    int m_showings = 0;
    int m_acknowledgements = 0;
    QStringList m_acknowledgedUnshown;
};

TEST_F(PushChaosTest, EveryMessageIsShownAndAcknowledgedWhateverHappensToTheService)
{
    const int rounds = environmentNumber("TOLVAN_PUSH_CHAOS_ROUNDS", kDefaultRounds);
    const auto seed = unsigned(environmentNumber("TOLVAN_PUSH_CHAOS_SEED", int(std::random_device()() & 0x7FFFFFFF)));
    m_random.seed(seed);
    std::printf("push chaos: %d rounds, seed %u\n", rounds, seed);

    // The tray side, wired as in the program.
    const CConfigure config = traytooltest::pushClientConfig(m_folder, m_port);
    CTolvanWidget popup(config);
    popup.setReferenceSize(470, 217);
    CSocketToService client(config, nullptr);
    QObject::connect(&client, &CSocketToService::signPushInfo, &popup, &CTolvanWidget::slotTolvanPushInfo);
    QObject::connect(&popup, &CTolvanWidget::signOfforOnLine, &client, &CSocketToService::slotBreakConnect1);
    const QLabel* content = popup.findChild<QLabel*>("m_pContensDownLabel");
    ASSERT_NE(content, nullptr);
    // After the popup's own slot: what it shows now.
    QObject::connect(&client, &CSocketToService::signPushInfo, [&](const QString&) {
        static const QRegularExpression number("^第(\\d+)条寄件订单$");
        const auto match = number.match(content->text());
        if (popup.isVisible() && match.hasMatch()) {
            m_shown.insert(match.captured(1).toInt());
            ++m_showings;
        }
    });
    bool offLine = true;
    QObject::connect(&client, &CSocketToService::signOffLine, [&](bool flag) { offLine = flag; });

    startService();
    ASSERT_TRUE(waitForLogin(20s));

    Figures figures;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        pushFor(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 3000)(m_random)));

        const bool freeze = round % kFreezeEvery == 0;
        const Clock::time_point cut = Clock::now();
        m_loggedIn = false;
        if (freeze) {
            // Hung: the connection stays open and nothing answers, until
            // the push client gives it up.
            m_service->freeze();
            offLine = false;
            while (!offLine && Clock::now() - cut < 40s)
                pushFor(500ms);
            ASSERT_TRUE(offLine) << "the frozen service was not noticed";
        } else {
            // At a random point of the tick, of a message or of a reply.
            pump(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 50)(m_random)));
        }
        m_service->kill();
        startService();
        ASSERT_TRUE(waitForLogin(freeze ? 20s : 15s)) << "no reconnection";
        const double seconds = std::chrono::duration<double>(m_loggedInAt - cut).count();
        (freeze ? figures.freezeSeconds : figures.killSeconds).push_back(seconds);
    }

    // Everything pushed is shown and acknowledged in the end.
    ASSERT_TRUE(testsupport::waitUntil([this] { return m_unacknowledged.empty(); }, 20s))
        << m_unacknowledged.size() << " messages not acknowledged";
    for (int id = 1; id <= m_lastId; ++id)
        EXPECT_TRUE(m_shown.count(id)) << "message " << id << " was never shown";
    EXPECT_TRUE(m_acknowledgedUnshown.isEmpty()) << "acknowledged unshown: " << m_acknowledgedUnshown.join(' ').toStdString();

    // Still answering: one more message, shown and acknowledged at once.
    QElapsedTimer last;
    last.start();
    pushNext();
    ASSERT_TRUE(testsupport::waitUntil([this] { return m_unacknowledged.empty(); }, 5s));
    EXPECT_TRUE(m_shown.count(m_lastId));

    std::printf("push chaos: %d messages, shown %d times, %d acknowledgements; the last one took %lld ms\n",
                m_lastId, m_showings, m_acknowledgements, static_cast<long long>(last.elapsed()));
    printFigures("kill", figures.killSeconds);
    printFigures("freeze", figures.freezeSeconds);
    std::fflush(stdout);
}

} // namespace
