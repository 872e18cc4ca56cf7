// The client's conversions between page-script values and VARIANTs (a page
// function's arguments, an automation method's result) and the script
// language's number conversions.
//
// Properties:
//  - no array the conversion makes passes com/ArrayLimits.h (elements, and
//    bytes with the strings' characters), whatever the page describes: a
//    two-dimensional array as wide as its first row for every row, rows
//    far apart, strings in it;
//  - an array argument is refused only when it would pass those limits;
//  - a method result that a page hands back as an argument arrives as the
//    same VARIANT (integers, non-whole numbers, strings, booleans as 1 or 0,
//    one-dimensional arrays of integers, strings and numbers);
//  - a number written as the script language writes it reads back as the
//    same number, also with blanks around it, and ToInt32 is the number cut
//    towards zero modulo 2^32.

#include "FuzzProperty.h"
#include "client/script/ScriptLanguage.h"
#include "client/script/ScriptValueConversion.h"
#include "com/ArrayLimits.h"
#include "com/SafeArray.h"
#include "com/Variant.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using com::VARIANT;

std::u16string textFrom(FuzzedDataProvider& input, std::size_t maxBytes)
{
    const std::string bytes = input.ConsumeRandomLengthString(maxBytes);
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

double numberFrom(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return input.ConsumeIntegral<int>();
    case 1: return input.ConsumeFloatingPoint<double>();
    case 2: return input.ConsumeIntegral<std::int64_t>() / 8.0;
    default: {
        double value;
        const std::uint64_t bits = input.ConsumeIntegral<std::uint64_t>();
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    }
}

CefRefPtr<CefV8Value> scriptValue(FuzzedDataProvider& input, int depth, int& budget)
{
    --budget;
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0: return input.ConsumeBool() ? CefV8Value::CreateNull() : CefV8Value::CreateUndefined();
    case 1: return CefV8Value::CreateInt(input.ConsumeIntegral<int>());
    case 2: return CefV8Value::CreateDouble(numberFrom(input));
    case 3: return CefV8Value::CreateBool(input.ConsumeBool());
    case 4: return CefV8Value::CreateString(CefString(textFrom(input, 40)));
    case 7: return CefV8Value::CreateObject();
    default: break;
    }
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray();
    const int count = depth < 3 ? input.ConsumeIntegralInRange(0, 6) : 0;
    for (int i = 0; i < count && budget > 0; ++i)
        array->SetValue(i, scriptValue(input, depth + 1, budget));
    // An element far out: the array is as long as a page makes it with one
    // assignment, without the elements in between.
    if (input.ConsumeIntegralInRange(0, 3) == 0 && budget > 0)
        array->SetValue(input.ConsumeIntegralInRange(0, 1 << 18), scriptValue(input, 3, budget));
    return array;
}

// Elements and bytes of an array as made.
void checkWithinLimits(const com::SAFEARRAY* array)
{
    std::uint64_t elements = 1;
    for (const auto& bound : array->rgsabound)
        elements *= bound.cElements;
    std::uint64_t bytes = elements * array->cbElements;
    if (array->vt == com::VT_BSTR) {
        for (std::size_t i = 0; i < elements; ++i) {
            const com::BSTR text = static_cast<const com::BSTR*>(array->pvData)[i];
            if (text)
                bytes += com::bstrBytes(com::SysStringLen(text));
        }
    }
    fuzz::require(elements <= com::kMaxArrayElements && bytes <= com::kMaxArrayBytes,
                  "no array passes the limits", std::to_string(elements) + " elements, " + std::to_string(bytes) + " bytes");
}

std::size_t elementSize(const CefRefPtr<CefV8Value>& first)
{
    if (!first)
        return 0;
    if (first->IsInt())
        return 4;
    if (first->IsDouble())
        return 8;
    if (first->IsString())
        return sizeof(com::BSTR);
    if (first->IsBool())
        return 2;
    return 0;
}

// An array argument that is refused would have been large.
void checkRefusalIsForSize(const CefRefPtr<CefV8Value>& value, const VARIANT& converted)
{
    if (!value->IsArray() || converted.vt != com::VT_EMPTY || value->GetArrayLength() == 0)
        return;
    const CefRefPtr<CefV8Value> first = value->GetValue(0);
    std::uint64_t elements = std::uint64_t(value->GetArrayLength());
    std::size_t size = elementSize(first);
    if (first && first->IsArray()) {
        if (first->GetArrayLength() == 0)
            return;
        elements *= std::uint64_t(first->GetArrayLength());
        size = elementSize(first->GetValue(0));
    }
    if (size == 0)
        return;  // no element type: refused as the rules say
    fuzz::require(elements > com::kMaxArrayElements / 4 || elements * size > com::kMaxArrayBytes / 4,
                  "an array is refused only for its size", std::to_string(elements) + " elements");
}

bool sameVariant(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
    case com::VT_I4: return a.lVal == b.lVal;
    case com::VT_R8: return std::memcmp(&a.dblVal, &b.dblVal, sizeof a.dblVal) == 0;
    case com::VT_BOOL: return a.boolVal == b.boolVal;
    case com::VT_BSTR:
        return com::SysStringLen(a.bstrVal) == com::SysStringLen(b.bstrVal) &&
               std::memcmp(a.bstrVal, b.bstrVal, com::SysStringLen(a.bstrVal) * 2) == 0;
    default: break;
    }
    if (!(a.vt & com::VT_ARRAY) || a.parray->rgsabound.size() != 1 || b.parray->rgsabound.size() != 1 ||
        a.parray->rgsabound[0].cElements != b.parray->rgsabound[0].cElements)
        return false;
    for (std::size_t i = 0; i < a.parray->rgsabound[0].cElements; ++i) {
        if (!sameVariant(com::elementAsVariant(a.parray, i), com::elementAsVariant(b.parray, i)))
            return false;
    }
    return true;
}

bool isWhole(double value) { return std::isfinite(value) && value == std::trunc(value); }

// A method result as the automation server hands it over.
VARIANT methodResult(FuzzedDataProvider& input)
{
    auto nonWhole = [&] {
        double value = numberFrom(input);
        if (!std::isfinite(value) || isWhole(value))
            value = std::isfinite(value) && std::fabs(value) < 1e15 ? value + 0.5 : 0.25;
        return value;
    };
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0: return VARIANT::fromI4(input.ConsumeIntegral<com::LONG>());
    case 1: return VARIANT::fromR8(nonWhole());
    case 2: return VARIANT::fromBool(input.ConsumeBool() ? 1 : 0);
    case 3: return VARIANT::fromString(textFrom(input, 40));
    default: break;
    }
    const int kind = input.ConsumeIntegralInRange(0, 2);
    const com::VARTYPE type = kind == 0 ? com::VT_I4 : kind == 1 ? com::VT_BSTR : com::VT_R8;
    const com::ULONG count = input.ConsumeIntegralInRange<com::ULONG>(1, 12);
    com::SAFEARRAY* array = com::SafeArrayCreateVector(type, 0, count);
    for (com::LONG i = 0; i < com::LONG(count); ++i) {
        VARIANT element = type == com::VT_I4     ? VARIANT::fromI4(input.ConsumeIntegral<com::LONG>())
                          : type == com::VT_BSTR ? VARIANT::fromString(textFrom(input, 20))
                          : i == 0               ? VARIANT::fromR8(nonWhole())
                                                 : VARIANT::fromR8(numberFrom(input));
        if (type == com::VT_R8 && std::isnan(element.dblVal))
            element.dblVal = 1.5;  // NaN has many spellings; the page has one
        if (type == com::VT_R8 && element.dblVal == 0)
            element.dblVal = 0;  // -0 reads back as 0 from the page, as script writes it
        void* where = type == com::VT_I4 ? static_cast<void*>(&element.lVal)
                      : type == com::VT_R8 ? static_cast<void*>(&element.dblVal)
                                           : static_cast<void*>(element.bstrVal);
        com::SafeArrayPutElement(array, &i, where);
    }
    return VARIANT::fromArray(array);
}

double int32Reference(double value)
{
    if (!std::isfinite(value))
        return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return wrapped >= 2147483648.0 ? wrapped - 4294967296.0 : wrapped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);

    // Numbers.
    const double number = numberFrom(input);
    const std::u16string written = NumberToScriptText(number);
    const double read = ScriptTextToNumber(u" \t" + written + u"\n ");
    fuzz::require(std::isnan(number) ? std::isnan(read) : read == number, "a written number reads back",
                  fuzz::visible(written));
    fuzz::require(NumberToInt32(number) == int32Reference(number), "ToInt32 wraps modulo 2^32", fuzz::visible(written));
    ScriptTextToNumber(textFrom(input, 40));

    // A method result handed back by the page.
    const VARIANT result = methodResult(input);
    {
        std::vector<com::SAFEARRAY*> arrays;
        const VARIANT back = ScriptToVariant(MethodResultToScript(result), arrays);
        fuzz::require(sameVariant(result, back), "a method result comes back from the page unchanged");
        for (com::SAFEARRAY* array : arrays)
            com::SafeArrayDestroy(array);
    }

    // A call's arguments, as a page makes them.
    int budget = 200;
    std::vector<CefRefPtr<CefV8Value>> arguments;
    for (int i = input.ConsumeIntegralInRange(1, 3); i > 0; --i)
        arguments.push_back(scriptValue(input, 0, budget));
    com::ArrayBudget arrayBudget;
    std::vector<com::SAFEARRAY*> arrays;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const VARIANT converted = ScriptToVariant(arguments[i], arrays, arrayBudget);
        if (converted.vt & com::VT_ARRAY)
            checkWithinLimits(converted.parray);
        if (i == 0)
            checkRefusalIsForSize(arguments[i], converted);
    }
    for (com::SAFEARRAY* array : arrays) {
        checkWithinLimits(array);
        com::SafeArrayDestroy(array);
    }
    return 0;
}
