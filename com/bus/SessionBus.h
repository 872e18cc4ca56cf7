#pragma once
// The automation runtime's connection to the user's session bus, and the
// bus's own services it uses (name owners, activation).
//
// The bus is the one $DBUS_SESSION_BUS_ADDRESS names, else the user's bus
// socket $XDG_RUNTIME_DIR/bus when it exists. Nothing else is tried (no
// autolaunch: that would start a bus of its own for every program). The
// connection is made at first use, shared by every thread, and made anew
// when it was lost or the address changed.

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>

namespace com::bus {

// How long a server may take to appear and a call may take: the bus's own
// activation time-out.
inline constexpr std::chrono::milliseconds kBusTimeout{25000};

// Nothing when no session bus can be reached.
std::optional<QDBusConnection> sessionBus();

// The unique name that owns `name` now; empty when none does (or the bus
// cannot be asked).
QString nameOwner(const QDBusConnection& connection, const QString& name);
bool hasOwner(const QDBusConnection& connection, const QString& name);
// True when the bus knows how to start `name` (a service file).
bool isActivatable(const QDBusConnection& connection, const QString& name);

} // namespace com::bus
