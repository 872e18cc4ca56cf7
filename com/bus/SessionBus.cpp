/*
 * Finds the session bus address in the environment, keeps one named Qt connection to it, and wraps
 * three calls to the bus daemon. sessionBus works under a mutex and reuses the connection while it
 * is still connected to the same address; otherwise it drops the connection and connects again.
 * The query functions make blocking calls bounded by kBusTimeout and treat an error reply or an
 * empty one as no answer.
 */
#include "com/bus/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace com::bus {
namespace {

const QString kConnectionName = QStringLiteral("tolvan-automation");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");

QString sessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return QString::fromLocal8Bit(address);
    // Only an absolute runtime directory is used; a relative one is ignored.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        // The path must exist, be a socket and belong to the effective user; otherwise no address
        // is given.
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == geteuid())
            return QStringLiteral("unix:path=") + QString::fromLocal8Bit(socket.c_str());
    }
    return {};
}

// A call to the bus itself.
QDBusMessage busCall(const QDBusConnection& connection, const char* method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, QString::fromLatin1(method));
    call.setArguments(arguments);
    return connection.call(call, QDBus::Block, int(kBusTimeout.count()));
}

} // namespace

std::optional<QDBusConnection> sessionBus()
{
    static std::mutex lock;
    // The address the named connection was made to, shared by every caller and read only under the
    // lock.
    static QString connectedAddress;
    std::lock_guard guard(lock);
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return std::nullopt;
    {
        // A connection looked up by name is not connected when none was made under that name.
        QDBusConnection existing(kConnectionName);
        if (existing.isConnected() && address == connectedAddress)
            return existing;
    }
    // Qt keeps one connection per name, and connecting under a name already in use would return
    // the old one, so it is removed first.
    QDBusConnection::disconnectFromBus(kConnectionName);
    QDBusConnection connection = QDBusConnection::connectToBus(address, kConnectionName);
    if (!connection.isConnected()) {
        // A failed attempt still occupies the name in Qt; removing it lets the next call start
        // afresh.
        QDBusConnection::disconnectFromBus(kConnectionName);
        return std::nullopt;
    }
    connectedAddress = address;
    return connection;
}

QString nameOwner(const QDBusConnection& connection, const QString& name)
{
    const QDBusMessage reply = busCall(connection, "GetNameOwner", {name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // The unique name of the owner, such as ":1.42".
    return reply.arguments().first().toString();
}

bool hasOwner(const QDBusConnection& connection, const QString& name)
{
    const QDBusMessage reply = busCall(connection, "NameHasOwner", {name});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
           && reply.arguments().first().toBool();
}

bool isActivatable(const QDBusConnection& connection, const QString& name)
{
    const QDBusMessage reply = busCall(connection, "ListActivatableNames", {});
    // The list is fetched anew from the bus on every call.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
           && reply.arguments().first().toStringList().contains(name);
}

} // namespace com::bus
