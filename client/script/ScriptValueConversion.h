#pragma once
// Script values to VARIANTs and back, for the page's calls of native
// functions.
//
// Script to VARIANT (the first matching rule wins):
//   integer (fits 32 signed bits)  VT_I4
//   other number                   VT_R8
//   boolean                        VT_BOOL, 1 for true (not -1), 0 for false
//   string                         VT_BSTR
//   array                          VT_ARRAY | element type (below)
//   anything else                  VT_EMPTY (undefined, null, objects, functions)
//
// Arrays take their element type from their first element: an integer gives
// a VT_I4 vector, another number VT_R8, a string VT_BSTR, a boolean VT_BOOL.
// Every element is read as that kind by the script language's own
// conversions (ScriptLanguage.h: ToInt32, ToNumber, ToString, ToBoolean), so
// [1, 2.7] is {1, 2}, [1, "7"] is {1, 7} and ["a", 5] is {"a", "5"}. A first
// element that is itself an array makes a two-dimensional array: n rows (the
// outer length) of as many columns as the first row has, typed by the first
// row's first element; element (i, j) is element j of row i read as that
// type. Longer rows are cut ([[1,2],[3,4,5]] is 2 x 2), shorter rows and
// elements that are no array leave zeros, and boolean elements are not
// stored. An empty array, or one whose first element has no element type,
// gives VT_EMPTY. All arrays start at index 0.
//
// Size: the arrays of one call together stay within com/ArrayLimits.h (64
// MiB or 16 M elements, string characters included). An array argument that
// would pass that is refused as a value that cannot be converted (VT_EMPTY),
// before anything is allocated for it; so is every array inside it.

#include "com/ArrayLimits.h"
#include "com/Variant.h"
#include "engine/cef/CefV8.h"

#include <vector>

// Every array made while converting is added to `arrayArgs`, whose owner
// destroys them at the end of the call; the VARIANT holds a copy. `budget`
// is the call's: every argument of one call converts with the same one.
com::VARIANT ScriptToVariant(const CefRefPtr<CefV8Value>& value, std::vector<com::SAFEARRAY*>& arrayArgs,
                             com::ArrayBudget& budget);
// One value on its own (a budget of its own).
com::VARIANT ScriptToVariant(const CefRefPtr<CefV8Value>& value, std::vector<com::SAFEARRAY*>& arrayArgs);

// The array rules alone: a new array (the caller owns it), or null.
com::SAFEARRAY* ScriptArrayToSafeArray(const CefRefPtr<CefV8Value>& array, com::ArrayBudget& budget);
com::SAFEARRAY* ScriptArrayToSafeArray(const CefRefPtr<CefV8Value>& array);

// A page function's result for the page: VT_I4, VT_R8, VT_BSTR, VT_BOOL (true
// when non-zero); null (the page gets undefined) for any other type.
CefRefPtr<CefV8Value> VariantToScript(const com::VARIANT& value);

// An automation method's result for the page:
//   VT_I4 integer, VT_R8 double, VT_BSTR string (a null BSTR is ""), VT_BOOL
//   boolean (true when non-zero); VT_ARRAY of VT_I4, VT_R8, VT_BSTR or
//   VT_BOOL (also by reference) an array:
//     one dimension: script element i is array element i, at the array's own
//     indices (an array from 1 leaves element 0 empty);
//     two or more (the first two are read): script element k, for every
//     index k of dimension 2, is an array whose element i is (i, k);
//     VT_I4, VT_R8 and VT_BSTR elements convert as above, VT_BOOL elements
//     are null;
//   anything else (VT_EMPTY, VT_DISPATCH, arrays of VT_VARIANT, ...) null.
// Arrays whose indices pass com::kMaxArrayElements are null too.
CefRefPtr<CefV8Value> MethodResultToScript(const com::VARIANT& value);
