#pragma once
// Type information from a table of functions: the ITypeInfo of our own
// dispatch objects (the bus proxies, in-process servers built with
// TableDispatch.h).
//
// Names are found as IDispatch::GetIDsOfNames finds them: exactly first,
// else without regard to case (ASCII letters), the first entry winning.

#include "com/Dispatch.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace com {

struct FunctionInfo {
    std::u16string name;
    DISPID id = DISPID_UNKNOWN;
    INVOKEKIND kind = INVOKE_FUNC;
    std::vector<std::u16string> parameterNames;
    std::vector<VARTYPE> parameterTypes;  // as many as parameterNames
    SHORT optionalParameters = 0;         // the last ones may be left out
    VARTYPE resultType = VT_EMPTY;        // VT_EMPTY: no result
};

using FunctionTable = std::vector<FunctionInfo>;

// The entry named `name`: exact match first, else without regard to case.
const FunctionInfo* findFunction(const FunctionTable& table, std::u16string_view name);
const FunctionInfo* findFunction(const FunctionTable& table, DISPID id);

// IDispatch::GetIDsOfNames over a table: names[0] is a function, later names
// its parameters (their index as DISPID). DISP_E_UNKNOWNNAME when a name is
// not found (its DISPID is then DISPID_UNKNOWN; the others are still set).
HRESULT idsOfNames(const FunctionTable& table, OLECHAR** names, UINT count, DISPID* ids);

// A new ITypeInfo (one reference) describing the table; the table is shared.
ITypeInfo* createTableTypeInfo(std::shared_ptr<const FunctionTable> table);

} // namespace com
