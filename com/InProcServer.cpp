/*
 * Loads the class's library, looks up its creation entry point and calls it with the class's
 * CLSID.
 */
#include "com/InProcServer.h"

#include <dlfcn.h>

namespace com {

HRESULT createInProcessObject(const AutomationClass& automationClass, IDispatch** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Loading the same library again finds the one already loaded.
    void* library = dlopen(automationClass.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return CO_E_DLLNOTFOUND;
    auto create = reinterpret_cast<CreateAutomationObjectFunction>(dlsym(library, kCreateAutomationObjectSymbol));
    if (!create)
        return CO_E_ERRORINDLL;
    const HRESULT hr = create(&automationClass.clsid, object);
    // Success without an object counts as E_UNEXPECTED, so success always means *object is set.
    if (SUCCEEDED(hr) && !*object)
        return E_UNEXPECTED;
    return hr;
}

} // namespace com
