/*
 * Starts dbus-daemon, takes the address it prints as its first output line within 10 s, and
 * exports it in DBUS_SESSION_BUS_ADDRESS; without such a line nothing is set.
 */
#include "PrivateSessionBus.h"

namespace testsupport {

PrivateSessionBus::PrivateSessionBus()
    : m_daemon(std::make_unique<RunningProgram>("dbus-daemon",
                                                QStringList{"--session", "--nofork", "--nopidfile", "--print-address=1"}))
{
    if (auto line = m_daemon->readLine(10000); line && !line->empty()) {
        m_address = *line;
        m_variable.set("DBUS_SESSION_BUS_ADDRESS", m_address);
    }
}

} // namespace testsupport
