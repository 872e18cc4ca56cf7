#pragma once
// An IDispatch over a table of native functions, for in-process servers and
// tests: each function gets the arguments in call order (first argument
// first) and gives its result. Invoke checks the member, the flags (a method
// call or a property read), named arguments (none) and the count (from
// cParams - cParamsOpt to cParams) before calling; the function itself
// checks the types and returns DISP_E_TYPEMISMATCH as it sees fit.

#include "com/FunctionTable.h"

#include <functional>
#include <vector>

namespace com {

using TableFunction = std::function<HRESULT(const std::vector<VARIANT>& arguments, VARIANT& result)>;

struct TableEntry {
    FunctionInfo info;
    TableFunction function;
};

// A new object (one reference).
IDispatch* createTableDispatch(std::vector<TableEntry> entries);

} // namespace com
