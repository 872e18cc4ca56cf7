#pragma once
// A session bus of a test's own (dbus-daemon --session), named in
// DBUS_SESSION_BUS_ADDRESS for the object's life, so programs the test starts
// use it and tests running side by side never meet on a bus. The bus reads
// its service files (bus activation) from the folders of the environment it
// starts in: $XDG_DATA_HOME/dbus-1/services and those of $XDG_DATA_DIRS.
// It ends with the object; servers it started lose their connection then.

#include "TestSupport.h"

#include <memory>
#include <string>

namespace testsupport {

class PrivateSessionBus {
public:
    PrivateSessionBus();

    // The bus's address once it runs; empty when it did not start.
    const std::string& address() const { return m_address; }

private:
    std::unique_ptr<RunningProgram> m_daemon;
    std::string m_address;
    ScopedEnvironment m_variable;
};

} // namespace testsupport
