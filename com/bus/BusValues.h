#pragma once
// Values between VARIANTs and the bus, by the type signature of the method's
// argument or result:
//
//   bus                     VARIANT
//   i n q y (and u x t      VT_I4; u, x and t that do not fit VT_I4 come as
//   that fit)               VT_R8 (exact up to 2^53)
//   d                       VT_R8
//   s o g                   VT_BSTR (an o result: VT_DISPATCH, see below)
//   b                       VT_BOOL (VARIANT_TRUE, VARIANT_FALSE)
//   aX (X one of the above) one-dimensional safe array of X's type, from 0;
//                           for u, x, t: VT_R8 elements when one does not fit
//   aaX                     two-dimensional safe array: element (i, j) is
//                           element j of inner array i (the first index is
//                           the outer array's, as the script bridge builds
//                           them); as wide as the longest inner array,
//                           shorter ones padded with zero, empty or false
//   v                       the natural VARIANT of what it holds
//   av                      VT_ARRAY | VT_VARIANT
//
// Arguments: numbers (VT_I2, VT_I4, VT_UI1, VT_R4, VT_R8) go to every number
// type when they are whole (for integer types) and in the type's range;
// VT_BSTR to s and g, and to o when it is an object path; VT_BOOL to b; a
// VT_DISPATCH that is an object of the same server to o; safe arrays of one
// (aX) or two (aaX) dimensions to arrays, element by element by the same
// rules (VT_VARIANT elements too); VT_EMPTY (undefined or null in a page) is
// the type's empty value, as Automation coerces it: 0, "", false, an empty
// array. A v argument takes the natural type of the VARIANT (VT_I4 i, VT_R8 d,
// VT_BSTR s, VT_BOOL b, arrays as above); VT_EMPTY cannot be one. Anything
// else is DISP_E_TYPEMISMATCH, as is every argument of a type outside the
// table (structures, dictionaries, file descriptors, deeper arrays).
//
// Results outside the table, and arrays beyond com/ArrayLimits.h, become
// VT_EMPTY: the call itself succeeded.

#include "com/ArrayLimits.h"
#include "com/Dispatch.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace com::bus {

struct BusValueContext {
    // The object path of `object` when it is an object of the same server
    // (for VT_DISPATCH arguments); empty otherwise.
    std::function<QString(IDispatch* object)> pathOf;
    // A new object (one reference) for an o result; null gives VT_EMPTY.
    std::function<IDispatch*(const QString& path)> objectAt;
};

// The VARTYPE a signature has in type information (VT_VARIANT for types
// outside the table). `result`: an o is VT_DISPATCH.
VARTYPE automationTypeOf(const QString& signature, bool result);

// The argument as a value Qt marshals with exactly `signature`, or
// DISP_E_TYPEMISMATCH. Arrays count against `budget`.
HRESULT toBusValue(const VARIANT& value, const QString& signature, const BusValueContext& context,
                   ArrayBudget& budget, QVariant& out);

// A value as Qt demarshals it (from QDBusMessage::arguments(), a property's
// QDBusVariant content or a QDBusArgument), with its signature.
VARIANT fromBusValue(const QVariant& value, const QString& signature, const BusValueContext& context,
                     ArrayBudget& budget);

} // namespace com::bus
