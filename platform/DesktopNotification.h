#pragma once
// The desktop's notification service (org.freedesktop.Notifications on the
// user's D-Bus session bus): a short message in the desktop's own corner.

#include <string>

namespace platform {

enum class NotificationUrgency { Normal, Critical };

// Shows a notification; false when the desktop has no notification service
// (no session bus, no service, or it did not answer within a few seconds).
// Texts are UTF-8; the body is plain text.
bool showDesktopNotification(const std::string& appName, const std::string& summary, const std::string& body,
                             NotificationUrgency urgency = NotificationUrgency::Normal);

} // namespace platform
