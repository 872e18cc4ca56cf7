#pragma once
// The proxy of an object on the session bus: an IDispatch whose functions are
// the methods and properties of one interface of the object, as its
// introspection lists them (the type information gives one function per
// method, then one per property; DISPIDs count from 1 in that order).
//
//  - A property's function reads the property with no argument and writes
//    it with one (read-only and write-only properties allow only their one
//    form; the other count is DISP_E_BADPARAMCOUNT).
//  - A method takes exactly its in-arguments; its result is its one
//    out-argument, VT_EMPTY without one, and VT_ARRAY | VT_VARIANT of them
//    all when it has several. Values convert by BusValues.h.
//  - Calls go to the unique name that owned the server's bus name when the
//    proxy was made, so a server that ended is never started again behind
//    the caller's back: its calls fail with RPC_E_DISCONNECTED at once.
//  - A D-Bus error reply is DISP_E_EXCEPTION, with the error's name and
//    message in the EXCEPINFO (source and description). A call has
//    kBusTimeout; one that runs out while the server lives is RPC_E_TIMEOUT.
//  - The proxy belongs to the thread that made it: its IDispatch calls from
//    another thread fail with RPC_E_WRONG_THREAD.

#include "com/Dispatch.h"
#include "com/bus/Introspection.h"

#include <QDBusConnection>

#include <optional>

namespace com::bus {

struct BusObjectAddress {
    QString owner;  // unique name
    QString path;
    QString interfaceName;
    // When the object lacks that interface (objects a method returned): the
    // first interface it lists that is not D-Bus's own.
    bool anyInterface = false;
};

// The object's introspection XML: S_OK, or RPC_E_DISCONNECTED when its
// server is gone, CO_E_SERVER_EXEC_FAILURE when it does not answer.
HRESULT introspectObject(const QDBusConnection& connection, const QString& owner, const QString& path, QString& xml);

// A proxy for the object at `path` of `owner` with `interfaceName`, made from
// its introspection now: RPC_E_DISCONNECTED or CO_E_SERVER_EXEC_FAILURE as
// introspectObject gives them, E_NOINTERFACE when it lacks the interface.
HRESULT connectBusObject(const QDBusConnection& connection, const QString& owner, const QString& path,
                         const QString& interfaceName, IDispatch** object);

// A new proxy (one reference). Without a description the object is
// introspected at its first use.
IDispatch* createBusObject(const QDBusConnection& connection, BusObjectAddress address,
                           std::optional<BusInterface> description);

} // namespace com::bus
