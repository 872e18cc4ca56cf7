/*
 * Asks the desktop's notification service for one notification with a single blocking Notify call
 * on the session bus. Success means a method reply came back, so an error reply, a missing service
 * or a timeout all give false.
 */
#include "platform/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The service may be started on demand by the bus; give it that long.
constexpr int kAnswerTimeoutMs = 3000;
// Urgency hint values of the notification protocol.
constexpr unsigned char kUrgencyNormal = 1;
constexpr unsigned char kUrgencyCritical = 2;
// -1: the server's own display time.
constexpr int kServerDefaultTimeout = -1;

} // namespace

bool showDesktopNotification(const std::string& appName, const std::string& summary, const std::string& body,
                             NotificationUrgency urgency)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    QVariantMap hints;
    // The protocol defines the urgency hint as a byte, so the value is wrapped as uchar and not as
    // int.
    hints.insert("urgency", QVariant::fromValue<uchar>(urgency == NotificationUrgency::Critical ? kUrgencyCritical
                                                                                                : kUrgencyNormal));
    // Notify's arguments in protocol order: application name, replaces-id 0 (a new notification),
    // empty icon, summary, body, no actions, hints and expiry time.
    call << QString::fromStdString(appName) << uint(0) << QString() << QString::fromStdString(summary)
         << QString::fromStdString(body) << QStringList() << hints << kServerDefaultTimeout;
    // Blocks the calling thread for up to kAnswerTimeoutMs while the bus may start the service.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kAnswerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace platform
