#pragma once
// A desktop for real-client tests: a private X server, and optionally a
// private D-Bus session bus with a notification service that records what it
// is asked to show.

#include "ClientProcess.h"
#include "PrivateDisplay.h"

#include <QJsonObject>
#include <memory>
#include <optional>
#include <string>

// dbus-daemon --session of the test's own.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    // The bus address; empty when the daemon did not start.
    const std::string& address() const { return m_address; }

private:
    std::unique_ptr<testsupport::RunningProgram> m_daemon;
    std::string m_address;
};

// tests/client/notification_recorder on a bus.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::string& busAddress);
    bool ready() const { return m_ready; }
    // The next notification whose summary is `summary`.
    std::optional<QJsonObject> waitFor(const std::string& summary, int timeoutMs = 30000);

private:
    std::unique_ptr<testsupport::RunningProgram> m_program;
    bool m_ready = false;
};

// Has `environment` run the client on `display` with the X platform.
void useDisplay(ClientEnvironment& environment, const testsupport::PrivateDisplay& display);
