/*
 * Gives a class's bus name an owner. ensureServerRunning first asks the bus for the current owner.
 * It then either has the bus activate the name, or launches the registration's Exec program and
 * polls until the name appears. Each path leaves the owner's unique name in `owner`, which is
 * empty on failure.
 */
#include "com/bus/ServerStart.h"

#include "com/bus/SessionBus.h"
#include "platform/ProgramStart.h"
#include "platform/Processes.h"

#include <QDBusMessage>

#include <chrono>
#include <thread>

namespace com::bus {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

// The bus starts the service and answers once it owns its name (or failed).
bool activate(const QDBusConnection& connection, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    // StartServiceByName takes a string and a uint32 of flags; the unsigned literal makes Qt
    // marshal the flags as u rather than i.
    call.setArguments({name, 0u});
    // The bus itself gives up after its activation time-out; allow for that.
    const QDBusMessage reply = connection.call(call, QDBus::Block, int(kBusTimeout.count()) + 5000);
    // Any proper reply counts as success; ensureServerRunning asks for the owner again afterwards.
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Starts the Exec line and waits for the name.
bool execute(const QDBusConnection& connection, const AutomationClass& automationClass, QString& owner)
{
    const std::optional<pid_t> started = platform::startProgram(automationClass.exec);
    if (!started)
        return false;
    const QString name = QString::fromStdString(automationClass.busName);
    const auto deadline = std::chrono::steady_clock::now() + kBusTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        owner = nameOwner(connection, name);
        if (!owner.isEmpty())
            return true;
        // A program that has already ended fails at once instead of waiting for the deadline.
        if (!platform::isProcessRunning(*started))
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

} // namespace

HRESULT ensureServerRunning(const QDBusConnection& connection, const AutomationClass& automationClass,
                            QString& owner)
{
    const QString name = QString::fromStdString(automationClass.busName);
    owner = nameOwner(connection, name);
    if (!owner.isEmpty())
        return S_OK;
    if (isActivatable(connection, name)) {
        if (!activate(connection, name))
            return CO_E_SERVER_EXEC_FAILURE;
        owner = nameOwner(connection, name);
    } else if (!automationClass.exec.empty()) {
        // The result is not needed: the check below decides on `owner` alone.
        execute(connection, automationClass, owner);
    }
    // An activation the bus reported as done but that left no owner fails here too.
    return owner.isEmpty() ? CO_E_SERVER_EXEC_FAILURE : S_OK;
}

} // namespace com::bus
