#pragma once
// Starting a local server on demand. A class whose bus name has an owner is
// running. Otherwise the bus starts it when it can activate the name (a D-Bus
// service file); else the registration's Exec line starts it (never through
// a shell). Either way the wait for the name is bounded by kBusTimeout; a
// program started by Exec that ends before its name appears fails at once.

#include "com/Registration.h"

#include <QDBusConnection>

namespace com::bus {

// S_OK with `owner` set to the unique name of the running server, or
// CO_E_SERVER_EXEC_FAILURE when it is not running and cannot be started.
HRESULT ensureServerRunning(const QDBusConnection& connection, const AutomationClass& automationClass,
                            QString& owner);

} // namespace com::bus
