#pragma once
// Per-thread initialisation of the automation runtime, as COM has it: a
// thread calls CoInitialize before any other call of the runtime and
// CoUninitialize once for every successful CoInitialize. The first call on a
// thread gives S_OK, later ones S_FALSE (still to be balanced).
//
// CLSIDFromProgID, CoCreateInstance, GetRunningObjectTable and CreateBindCtx
// fail with CO_E_NOTINITIALIZED on a thread that is not initialised. Objects
// of local servers belong to the thread that made them (its apartment):
// their calls from any other thread fail with RPC_E_WRONG_THREAD.

#include "com/ComTypes.h"


namespace com {

HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// For the runtime's own checks.
bool isThreadInitialized();

} // namespace com
