// The push client in this process against a TCP server of the test, for what
// a real run cannot drive from outside: several objects in one read, cut-off
// objects, the relogin request, a failed attempt before a reconnection, and
// the exception login, broken objects and texts, a service that falls silent.
#include "traytool/push/SocketToService.h"

#include "traytool/core/Configure.h"
#include "traytool/core/Log.h"
#include "traytool/core/ProcessState.h"

#include "PushClientConfig.h"
#include "PushTestServer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

using traytooltest::PushTestServer;
using traytooltest::statusReply;

QString statusOf(const QByteArray& line)
{
    const QJsonValue status = QJsonDocument::fromJson(line).object().value("status");
    return status.isDouble() ? QString::number(status.toInt()) : status.toString();
}

QString idOf(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object().value("id").toString();
}

// The ids of the acknowledgements (status 3) among the lines, in order.
QStringList ackIds(const std::vector<QByteArray>& lines)
{
    QStringList ids;
    for (const QByteArray& line : lines) {
        if (statusOf(line) == "3")
            ids << idOf(line);
    }
    return ids;
}

// The statuses of the status lines (login "2", keep-alive "4") among the
// lines, in order.
QStringList statusLines(const std::vector<QByteArray>& lines)
{
    QStringList statuses;
    for (const QByteArray& line : lines) {
        if (statusOf(line) != "3")
            statuses << statusOf(line);
    }
    return statuses;
}

// This process's socket connected to 127.0.0.1:port (the push client's).
int clientSocketTo(quint16 port)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

int socketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
}

int logEntries(const QString& message)
{
    const std::string log = testsupport::readFile(CLog::defaultFilePath().toStdString());
    return QString::fromStdString(log).count("Lines: " + message);
}

class SocketToServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen());
        m_config = traytooltest::pushClientConfig(m_folder, m_server.port());
        traytool::setClientStateText("1");
        traytool::setReloginRequest(0);
    }

    void TearDown() override { traytool::setClientStateText("0"); }

    void startClient()
    {
        m_client = std::make_unique<CSocketToService>(m_config, nullptr);
        QObject::connect(m_client.get(), &CSocketToService::signPushInfo,
                         [this](const QString& text) { m_pushed << text; });
        QObject::connect(m_client.get(), &CSocketToService::signOffLine,
                         [this](bool offLine) { m_offLine << offLine; });
    }

    // Connects and logs in: the login line arrives and is answered with "0".
    void logIn()
    {
        ASSERT_TRUE(m_server.waitForConnections(1));
        ASSERT_TRUE(m_server.waitForLines(1));
        EXPECT_EQ(statusOf(m_server.last().lines[0]), "2");
        m_server.write(statusReply("0"));
    }

    testsupport::TempFolder m_folder{"push-client-test"};
    PushTestServer m_server;
    CConfigure m_config;
    std::unique_ptr<CSocketToService> m_client;
    QStringList m_pushed;
    QList<bool> m_offLine;
};

TEST_F(SocketToServiceTest, EveryObjectOfOneReadIsHandledInOrder)
{
    startClient();
    ASSERT_TRUE(m_server.waitForConnections(1));
    ASSERT_TRUE(m_server.waitForLines(1));
    const QByteArray first = R"({"channelNo":"05","memberId":"U200","id":"101","type":"113","content":"抢单"})";
    const QByteArray second = R"({"id":77,"type":"116","content":"成功","taskNum":1})";
    // The login reply and two messages in one write, then a message in two.
    m_server.write(statusReply("0") + first + "\n" + second);
    ASSERT_TRUE(m_server.waitForLines(3));
    const QByteArray third = R"({"id":"103","type":"110","content":"任务 {\"x\"}","taskNum":"3"})";
    m_server.write(third.left(20));
    m_server.write(third.mid(20));
    ASSERT_TRUE(m_server.waitForLines(4));

    EXPECT_EQ(m_pushed, (QStringList{QString::fromUtf8(first), QString::fromUtf8(second),
                                     QString::fromUtf8(third)}));
    const auto& lines = m_server.last().lines;
    EXPECT_EQ(idOf(lines[1]), "101");
    EXPECT_EQ(idOf(lines[2]), "77");
    EXPECT_EQ(idOf(lines[3]), "103");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(statusOf(lines[std::size_t(i)]), "3");
    // The login reply was acted on too: keep-alives now say "4".
    ASSERT_TRUE(m_server.waitForLines(5, 15000));
    EXPECT_EQ(statusOf(lines[4]), "4");
}

TEST_F(SocketToServiceTest, ForcedOffLineHoldsUntilTheUserAsksToLogInAgain)
{
    startClient();
    ASSERT_TRUE(m_server.waitForConnections(1));
    ASSERT_TRUE(m_server.waitForLines(1));
    m_server.write(statusReply("20"));
    ASSERT_TRUE(m_server.waitForClose());
    EXPECT_EQ(m_pushed, QStringList{QString::fromUtf8("下线")});
    ASSERT_FALSE(m_offLine.isEmpty());
    EXPECT_TRUE(m_offLine.last());

    // The client still reports a login, yet two ticks pass without an attempt.
    const int skipped = logEntries(QString::fromUtf8("tcp 不建立连接!"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return logEntries(QString::fromUtf8("tcp 不建立连接!")) >= skipped + 2; },
        std::chrono::seconds(20)));
    EXPECT_EQ(m_server.connectionCount(), 1);

    traytool::setReloginRequest(1);
    ASSERT_TRUE(m_server.waitForConnections(2));
    EXPECT_EQ(traytool::reloginRequest(), 0);
    ASSERT_TRUE(m_server.waitForLines(1));
    EXPECT_EQ(statusOf(m_server.last().lines[0]), "2");
    EXPECT_FALSE(m_offLine.last());
}

TEST_F(SocketToServiceTest, AReconnectionAfterAFailedAttemptLogsInAgain)
{
    startClient();
    logIn();
    ASSERT_TRUE(m_server.waitForLines(2, 15000));
    EXPECT_EQ(statusOf(m_server.last().lines[1]), "4");

    // The service goes away for a tick, then comes back on the same port.
    const quint16 port = m_server.port();
    m_server.stopListening();
    m_server.closeConnection();
    ASSERT_TRUE(m_server.waitForClose());
    const int offLineSignals = int(m_offLine.count(true));
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_offLine.count(true) >= offLineSignals + 2; },
                                       std::chrono::seconds(20)));  // disconnection, failed attempt
    ASSERT_TRUE(m_server.listen(port));
    ASSERT_TRUE(m_server.waitForConnections(2, 20000));
    ASSERT_TRUE(m_server.waitForLines(1));
    EXPECT_EQ(statusOf(m_server.last().lines[0]), "2");
}

TEST_F(SocketToServiceTest, AFailedAttemptBeforeTheFirstLoginAsksForAFreshLoginOnceItIsAnswered)
{
    // The first attempt finds nobody listening; the next one gets through
    // and logs in.
    const quint16 port = m_server.port();
    m_server.stopListening();
    startClient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_offLine.contains(true); }, std::chrono::seconds(20)));
    ASSERT_TRUE(m_server.listen(port));
    logIn();
    // The message that comes with the login reply is acknowledged: the
    // fresh login waits for the send after the acknowledgement.
    m_server.write(R"({"id":"301","type":"113","content":"抢单"})");
    ASSERT_TRUE(m_server.waitForLines(3, 20000));
    const auto& lines = m_server.last().lines;
    EXPECT_EQ(ackIds(lines), QStringList{"301"});
    EXPECT_EQ(statusOf(lines[1]), "3");
    EXPECT_EQ(statusOf(lines[2]), "2");  // the fresh login, once
    m_server.write(statusReply("0"));
    ASSERT_TRUE(m_server.waitForLines(4, 20000));
    EXPECT_EQ(statusLines(lines), (QStringList{"2", "2", "4"}));
}

// An unescaped quote breaks the object; up to there it is one text that
// does not read as an object.
const QByteArray kMalformed = R"({"id":"401","type":"113","content":"5"寸屏"})";
const QString kMalformedText = QString::fromUtf8(R"({"id":"401","type":"113","content":"5")");

TEST_F(SocketToServiceTest, ABrokenObjectIsHandledAtOnceAndTheMessageAfterItOnItsOwn)
{
    startClient();
    logIn();
    const QByteArray good = R"({"id":"402","type":"116","content":"成功"})";
    m_server.write(kMalformed + good);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ackIds(m_server.last().lines).size() >= 2; },
                                       std::chrono::seconds(4)));  // before any keep-alive
    EXPECT_EQ(ackIds(m_server.last().lines), (QStringList{"", "402"}));  // no id can be read from it
    EXPECT_EQ(m_pushed, (QStringList{kMalformedText, QString::fromUtf8(good)}));

    // Alone, and a text with "content" but no object: each acknowledged at
    // once with an empty id.
    m_server.write(kMalformed);
    m_server.write("content: 您有新的任务\r\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return ackIds(m_server.last().lines).size() >= 4; },
                                       std::chrono::seconds(4)));
    EXPECT_EQ(ackIds(m_server.last().lines), (QStringList{"", "402", "", ""}));
    EXPECT_EQ(m_pushed.mid(2), (QStringList{kMalformedText, QString::fromUtf8("content: 您有新的任务")}));
    EXPECT_EQ(m_server.connectionCount(), 1);
}

TEST_F(SocketToServiceTest, ABrokenObjectDoesNotSwallowTheForcedLogOffAfterIt)
{
    startClient();
    logIn();
    m_server.write(kMalformed + statusReply("20"));
    ASSERT_TRUE(m_server.waitForClose(4000));
    EXPECT_EQ(ackIds(m_server.last().lines), QStringList{""});
    EXPECT_EQ(m_pushed, (QStringList{kMalformedText, QString::fromUtf8("下线")}));
    EXPECT_TRUE(m_offLine.last());
}

TEST_F(SocketToServiceTest, AServiceThatFallsSilentIsLeftAndConnectedAgainAtTheNextTick)
{
    startClient();
    logIn();
    ASSERT_TRUE(m_server.waitForLines(2, 15000));  // a keep-alive, answered

    // The connection notices a lost host by itself too.
    const int fd = clientSocketTo(m_server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), push::kKeepAliveIdleSeconds);
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), push::kKeepAliveIntervalSeconds);
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), push::kKeepAliveProbes);
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), push::kUserTimeoutMs);

    // The service hangs: the connection stays open, nothing is answered.
    m_server.setSilent(true);
    QElapsedTimer silent;
    silent.start();
    ASSERT_TRUE(m_server.waitForClose(30000));
    std::printf("silence noticed after %.1f s\n", double(silent.elapsed()) / 1000);
    EXPECT_EQ(logEntries(QString::fromUtf8("tcp 推送服务")), 1);
    EXPECT_TRUE(m_offLine.last());
    // Nothing but the usual lines went out: the login, then keep-alives.
    const QStringList statuses = statusLines(m_server.last().lines);
    EXPECT_EQ(statuses.size(), qsizetype(m_server.last().lines.size()));
    EXPECT_EQ(statuses.count("2"), 1);
    EXPECT_EQ(statuses.count("4"), statuses.size() - 1);

    // The next tick connects again and goes on with the current line.
    m_server.setSilent(false);
    ASSERT_TRUE(m_server.waitForConnections(2, 10000));
    ASSERT_TRUE(m_server.waitForLines(1));
    EXPECT_EQ(statusOf(m_server.last().lines[0]), "4");
    EXPECT_FALSE(m_offLine.last());
}

TEST_F(SocketToServiceTest, AnExceptionLoginMakesNoAttempt)
{
    traytool::setClientStateText("3");
    const int before = logEntries(QString::fromUtf8("tcp 异常登录!"));
    startClient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_offLine.isEmpty(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(m_offLine.last());
    EXPECT_EQ(logEntries(QString::fromUtf8("tcp 异常登录!")), before + 1);
    EXPECT_EQ(m_server.connectionCount(), 0);

    traytool::setClientStateText("1");
    logIn();
}

} // namespace
