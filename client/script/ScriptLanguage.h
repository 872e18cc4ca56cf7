#pragma once
// The script language's own conversions (ECMAScript ToString, ToNumber,
// ToInt32, ToBoolean), applied to values copied from a page. They give what
// the page itself would get for numbers, strings, booleans, null, undefined
// and arrays of them:
//
//   ToString   undefined "undefined", null "null", true "true", numbers as
//              the language writes them (1e21, 0.1, -0 is "0", NaN,
//              Infinity), arrays their elements' texts joined with ","
//              (undefined and null elements as empty text), other objects
//              "[object Object]", functions "function () { [native code] }"
//   ToNumber   undefined NaN, null 0, booleans 1 and 0, strings by the
//              language's numeric grammar (blanks around it ignored, empty
//              text 0, 0x/0o/0b prefixes, Infinity, anything else NaN),
//              arrays the number of their text, other objects NaN
//   ToInt32    ToNumber, cut towards zero and taken modulo 2^32 (NaN and
//              the infinities are 0)
//   ToBoolean  false for undefined, null, false, 0, NaN and empty text
//
// A copy holds an object's own enumerable properties only, so an object with
// a toString or valueOf of its own converts as a plain object would.

#include "engine/cef/CefV8.h"

#include <cstddef>
#include <optional>
#include <string>

// The text, or nothing when it would be longer than `maxLength` UTF-16 units
// (an array can join to far more text than it took to send).
std::optional<std::u16string> ScriptToText(const CefRefPtr<CefV8Value>& value, std::size_t maxLength);
double ScriptToNumber(const CefRefPtr<CefV8Value>& value);
int ScriptToInt32(const CefRefPtr<CefV8Value>& value);
bool ScriptToBoolean(const CefRefPtr<CefV8Value>& value);

// The conversions on their own, for fuzzing and tests.
std::u16string NumberToScriptText(double value);
double ScriptTextToNumber(std::u16string_view text);
int NumberToInt32(double value);
