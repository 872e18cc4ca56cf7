/*
 * Starts the notification_recorder helper on a given session bus and reads the JSON lines it
 * prints until a notification with the wanted summary turns up. It also points a client
 * environment at a private X display with the xcb platform. The constructor must have seen the
 * helper's "ready" line before waitFor can be relied on.
 */
#include "DesktopSession.h"

#include <QJsonDocument>

NotificationRecorder::NotificationRecorder(const std::string& busAddress)
{
    // The bus address sits in this process's environment while the helper starts, so the helper
    // inherits it.
    testsupport::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", busAddress);
    m_program = std::make_unique<testsupport::RunningProgram>(testsupport::testDir() + "/notification_recorder",
                                                              QStringList{});
    // ready() stays false if no "ready" line arrives within 10 s.
    m_ready = m_program->waitForLine("ready", 10000).has_value();
}

std::optional<QJsonObject> NotificationRecorder::waitFor(const std::string& summary, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // One deadline covers every read, so lines with other summaries cannot stretch the wait:
        // with 30000 ms and 12 s spent on such lines, the next read gets about 18000 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto line = m_program->readLine(int(left.count()));
        // A read that yields nothing ends the wait.
        if (!line)
            return std::nullopt;
        QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
        // Notifications with another summary are read here and lost; a later waitFor cannot see
        // them.
        if (object.value("summary").toString().toStdString() == summary)
            return object;
    }
}

void useDisplay(ClientEnvironment& environment, const testsupport::PrivateDisplay& display)
{
    environment.set("DISPLAY", display.display());
    environment.set("QT_QPA_PLATFORM", "xcb");
}
