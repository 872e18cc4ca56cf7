#pragma once
// IDispatch and ITypeInfo: late-bound calls by name, and the description of
// an object's functions.
//
// A caller asks GetIDsOfNames for the dispatch identifier (DISPID) of a
// name, then calls Invoke with it. Arguments travel in DISPPARAMS in reverse
// order (rgvarg[0] is the last argument); named arguments are not used here.
// Invoke fails with DISP_E_MEMBERNOTFOUND for an unknown DISPID,
// DISP_E_BADPARAMCOUNT for a wrong number of arguments, DISP_E_TYPEMISMATCH
// (and the argument's rgvarg index in *argErr) for an argument that cannot be
// converted, and DISP_E_EXCEPTION (with the EXCEPINFO filled when one is
// given) when the object reports a failure of its own.
//
// ITypeInfo describes the functions: GetTypeAttr gives the count, GetFuncDesc
// each function's DISPID, kind and parameters, GetNames its name followed by
// its parameters' names. What GetTypeAttr and GetFuncDesc hand out belongs to
// the caller until it gives it back with ReleaseTypeAttr and ReleaseFuncDesc.
//
// Type descriptions are reduced to one VARTYPE: VT_ARRAY | element type for
// arrays (VT_ARRAY | VT_ARRAY never occurs: a two-dimensional array is
// VT_ARRAY | its element type too), VT_VARIANT for anything.

#include "com/Unknown.h"
#include "com/Variant.h"

namespace com {

using DISPID = LONG;
using MEMBERID = DISPID;

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct DISPPARAMS {
    VARIANT* rgvarg = nullptr;             // the arguments, last first
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

// Filled by Invoke with DISP_E_EXCEPTION; the caller frees the strings
// (ClearExcepInfo does).
struct EXCEPINFO {
    WORD wCode = 0;
    WORD wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    DWORD dwHelpContext = 0;
    void* pvReserved = nullptr;
    void* pfnDeferredFillIn = nullptr;
    SCODE scode = S_OK;
};
void ClearExcepInfo(EXCEPINFO* info);

enum TYPEKIND { TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS };
enum FUNCKIND { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum CALLCONV { CC_CDECL = 1, CC_STDCALL = 4 };

struct TYPEDESC {
    VARTYPE vt = VT_EMPTY;
};
struct ELEMDESC {
    TYPEDESC tdesc;
};

struct FUNCDESC {
    MEMBERID memid = DISPID_UNKNOWN;
    ELEMDESC* lprgelemdescParam = nullptr;  // cParams entries
    FUNCKIND funckind = FUNC_DISPATCH;
    INVOKEKIND invkind = INVOKE_FUNC;
    CALLCONV callconv = CC_STDCALL;
    SHORT cParams = 0;
    SHORT cParamsOpt = 0;  // how many of the last parameters may be left out
    ELEMDESC elemdescFunc;  // the result
    WORD wFuncFlags = 0;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid = 0;
    TYPEKIND typekind = TKIND_DISPATCH;
    WORD cFuncs = 0;
    WORD cVars = 0;
    WORD cImplTypes = 0;
    WORD wTypeFlags = 0;
    WORD wMajorVerNum = 0;
    WORD wMinorVerNum = 0;
};

class ITypeInfo : public IUnknown {
public:
    virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
    // index from 0 to cFuncs - 1; TYPE_E_ELEMENTNOTFOUND beyond.
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** description) = 0;
    // The member's name, then its parameters' names, at most maxNames.
    virtual HRESULT GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) = 0;
    virtual HRESULT GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* members) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* description) = 0;

protected:
    ~ITypeInfo() = default;
};

class IDispatch : public IUnknown {
public:
    // 1 when the object has type information, else 0.
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    // names[0] is the member; further names are its parameters. Names are
    // found exactly, else without regard to case.
    virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                           VARIANT* result, EXCEPINFO* exception, UINT* argErr) = 0;

protected:
    ~IDispatch() = default;
};

} // namespace com
