#pragma once
// The running object table, which here is the session bus: a registered
// local class whose bus name has an owner is running, under the display name
// "!" followed by its CLSID ("!{00024500-0000-0000-C000-000000000046}", the
// item moniker a running application registers for its class). A server that
// ends leaves the table with its name. GetObject gives a proxy to the object
// at the class's ObjectPath on the server that owns the name now.
//
// Only the calls a client needs to find a running application are here:
// enumerate the table, read each moniker's display name, get the object.
// Monikers and enumerators are snapshots taken at EnumRunning.

#include "com/Unknown.h"

namespace com {

class IBindCtx : public IUnknown {
protected:
    ~IBindCtx() = default;
};

class IMoniker : public IUnknown {
public:
    // A new string the caller frees with CoTaskMemFree.
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, char16_t** displayName) = 0;

protected:
    ~IMoniker() = default;
};

class IEnumMoniker : public IUnknown {
public:
    // Up to `count` monikers (each with one reference); S_FALSE when fewer
    // were left.
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** copy) = 0;

protected:
    ~IEnumMoniker() = default;
};

class IRunningObjectTable : public IUnknown {
public:
    virtual HRESULT EnumRunning(IEnumMoniker** monikers) = 0;
    // S_OK when running, S_FALSE when not.
    virtual HRESULT IsRunning(IMoniker* moniker) = 0;
    // MK_E_UNAVAILABLE when the object is not running (any more).
    virtual HRESULT GetObject(IMoniker* moniker, IUnknown** object) = 0;

protected:
    ~IRunningObjectTable() = default;
};

HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table);
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** context);

void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* memory);

// "!" + the braced CLSID.
std::string runningDisplayName(const CLSID& clsid);

} // namespace com
