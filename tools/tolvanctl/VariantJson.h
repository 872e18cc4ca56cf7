#pragma once
// JSON for automation values, as `tolvanctl com call` reads arguments and
// prints results:
//
//   JSON to VARIANT: whole numbers that fit 32 bits VT_I4, other numbers
//   VT_R8, strings VT_BSTR, true/false VT_BOOL, null VT_EMPTY, an array of
//   arrays a two-dimensional VT_VARIANT array (element (i, j) = [i][j], rows
//   padded with VT_EMPTY), any other array a one-dimensional VT_VARIANT array;
//   objects are refused.
//   VARIANT to JSON: numbers, strings, booleans and null alike (a number
//   JSON cannot hold is null); arrays element by element, a two-dimensional
//   one as its rows by the first index; an object is {"object":true}.

#include "com/Variant.h"

#include <QJsonValue>

#include <optional>

namespace tolvanctl {

std::optional<com::VARIANT> variantFromJson(const QJsonValue& value);
QJsonValue jsonFromVariant(const com::VARIANT& value);

} // namespace tolvanctl
