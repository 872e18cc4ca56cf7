/*
 * Runs a local TCP push server for tests on the Qt event loop. Each accepted socket gets a
 * ServerConnection that stays in m_connections for the server's lifetime, closed or not. Incoming
 * bytes are buffered until a line feed and recorded as whole lines. A keep-alive (status "4") is
 * answered with "4" unless the server is silenced. write and closeConnection act on the newest
 * connection, so one must already exist, and every wait only progresses while the event loop is
 * turned.
 */
#include "PushTestServer.h"

#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace traytooltest {

PushTestServer::PushTestServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One newConnection signal can cover several queued sockets, so the loop takes all of
        // them.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_connections.push_back(std::make_unique<ServerConnection>());
            ServerConnection* connection = m_connections.back().get();
            connection->socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] {
                connection->pending += connection->socket->readAll();
                qsizetype end;
                while ((end = connection->pending.indexOf('\n')) >= 0) {
                    // The recorded line keeps its line feed; JSON allows trailing whitespace, so
                    // the parse below still works.
                    const QByteArray line = connection->pending.left(end + 1);
                    connection->lines.push_back(line);
                    connection->pending.remove(0, end + 1);
                    // A line that is not a JSON object gives an empty object: it is recorded but
                    // never answered.
                    const QJsonObject object = QJsonDocument::fromJson(line).object();
                    if (!m_silent && object.value("status") == QLatin1String("4")) {
                        connection->socket->write(
                            statusReply("4", object.value("memberId").toString()));
                    }
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket,
                             [connection] { connection->closed = true; });
        }
    });
}

PushTestServer::~PushTestServer()
{
    for (auto& connection : m_connections) {
        // Cutting the signals first keeps abort() from running the lambdas, which hold pointers
        // into m_connections, during teardown.
        connection->socket->disconnect();
        connection->socket->abort();
        delete connection->socket;
    }
}

bool PushTestServer::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system picks the port, and serverPort reports the one actually bound.
    m_port = m_server.serverPort();
    return true;
}

void PushTestServer::stopListening() { m_server.close(); }

void PushTestServer::write(const QByteArray& bytes)
{
    last().socket->write(bytes);
    last().socket->flush();
}

void PushTestServer::closeConnection() { last().socket->disconnectFromHost(); }

bool PushTestServer::waitForConnections(int count, int timeoutMs)
{
    // connectionCount includes closed connections, so count is cumulative over the server's life.
    return testsupport::waitUntil([&] { return connectionCount() >= count; },
                                  std::chrono::milliseconds(timeoutMs));
}

bool PushTestServer::waitForLines(int count, int timeoutMs)
{
    // Counts only the newest connection's lines, including ones seen before the call.
    return testsupport::waitUntil(
        [&] { return !m_connections.empty() && int(last().lines.size()) >= count; },
        std::chrono::milliseconds(timeoutMs));
}

bool PushTestServer::waitForClose(int timeoutMs)
{
    return testsupport::waitUntil([&] { return !m_connections.empty() && last().closed; },
                                  std::chrono::milliseconds(timeoutMs));
}

QByteArray statusReply(const QString& status, const QString& memberId)
{
    // %1 takes memberId and %2 takes status, so ("4", "U200") gives
    // {"channelNo":"05","memberId":"U200","status":"4"}.
    return QStringLiteral(R"({"channelNo":"05","memberId":"%1","status":"%2"})")
        .arg(memberId, status)
        .toUtf8();
}

} // namespace traytooltest
