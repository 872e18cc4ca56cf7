#pragma once
// In-process servers: a shared library that a registration names with
// Library=. The runtime loads it (once; it is never unloaded, since its
// objects may live as long as the process) and calls its entry point
//
//   extern "C" com::HRESULT TolvanCreateAutomationObject(const com::CLSID* clsid,
//                                                        com::IDispatch** object);
//
// which makes a new object of the class and hands out its IDispatch with one
// reference (or fails with an HRESULT, e.g. REGDB_E_CLASSNOTREG for a class
// it does not serve). The library is built with this compiler and this
// com/ library (com/TableDispatch.h makes such objects easily).

#include "com/Dispatch.h"
#include "com/Registration.h"

namespace com {

using CreateAutomationObjectFunction = HRESULT (*)(const CLSID* clsid, IDispatch** object);
inline constexpr const char* kCreateAutomationObjectSymbol = "TolvanCreateAutomationObject";

// CO_E_DLLNOTFOUND when the library does not load, CO_E_ERRORINDLL when it
// has no entry point, else what the entry point gives.
HRESULT createInProcessObject(const AutomationClass& automationClass, IDispatch** object);

} // namespace com
