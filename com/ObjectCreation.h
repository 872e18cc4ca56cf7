#pragma once
// CoCreateInstance: a new object of a registered class (Registration.h).
//
// An in-process class is made by its library (InProcServer.h). A local
// class lives in a server on the session bus: the server is started when its
// bus name has no owner (bus/ServerStart.h), the object is the one at
// ObjectPath or a new one from the Factory method, and the caller gets a
// proxy (bus/BusObject.h) whose type information comes from the object's
// introspection.
//
// Results: REGDB_E_CLASSNOTREG (no registration for the CLSID, or none of the
// kinds `context` allows), CLASS_E_NOAGGREGATION (an outer object),
// CO_E_SERVER_EXEC_FAILURE (no session bus, the server cannot be started or
// its factory fails), E_NOINTERFACE (the object lacks the registered
// interface, or the one asked for), CO_E_NOTINITIALIZED.

#include "com/Unknown.h"

namespace com {

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

} // namespace com
