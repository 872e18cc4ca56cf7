#pragma once
// A desktop for real-client tests: a private X server, and a notification
// service that records what it is asked to show (on a PrivateSessionBus).

#include "ClientProcess.h"
#include "PrivateDisplay.h"

#include <QJsonObject>
#include <memory>
#include <optional>
#include <string>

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
