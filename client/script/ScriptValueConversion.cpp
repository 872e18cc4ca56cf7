/*
 * Turns script values into VARIANTs and SAFEARRAYs for native calls, and automation results back
 * into script values. ScriptToVariant maps scalars directly and passes arrays to
 * ScriptArrayToSafeArray, which takes the element type and shape from the first element. arrayFrom
 * then books the size against the caller's ArrayBudget, converts string texts ahead of time,
 * creates the array and walks it with visitStored, storing each element through putElement. On the
 * way back, MethodResultToScript hands scalars to VariantToScript and arrays to arrayResult, which
 * reads every element through resultElement.
 */
#include "client/script/ScriptValueConversion.h"

#include "client/script/ScriptLanguage.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

using com::LONG;
using com::ULONG;

// The element type an array's first element asks for; VT_EMPTY when none.
com::VARTYPE elementTypeOf(const CefRefPtr<CefV8Value>& first)
{
    if (!first)
        return com::VT_EMPTY;
    if (first->IsInt())
        return com::VT_I4;
    if (first->IsDouble())
        return com::VT_R8;
    if (first->IsString())
        return com::VT_BSTR;
    if (first->IsBool())
        return com::VT_BOOL;
    return com::VT_EMPTY;
}

std::uint64_t elementBytes(com::VARTYPE type)
{
    switch (type) {
    case com::VT_I4: return sizeof(LONG);
    case com::VT_R8: return sizeof(double);
    case com::VT_BSTR: return sizeof(com::BSTR);
    // The only other type that reaches here is VT_BOOL, so it takes the default.
    default: return sizeof(com::VARIANT_BOOL);
    }
}

// Calls visit(i, j, element) for every element the new array stores, in
// order: element i of a vector (j = 0), or element j of row i of a matrix.
// Boolean matrices store nothing.
template <class Visit>
void visitStored(const CefRefPtr<CefV8Value>& array, int length, bool matrix, com::VARTYPE type, LONG columns,
                 Visit visit)
{
    if (!matrix) {
        for (LONG i = 0; i < length; ++i)
            visit(i, 0, array->GetValue(int(i)));
        return;
    }
    // A boolean matrix still has its space booked and its array created, so it comes back filled
    // with zeros.
    if (type == com::VT_BOOL)
        return;
    for (LONG i = 0; i < length; ++i) {
        const CefRefPtr<CefV8Value> row = array->GetValue(int(i));
        // Rows that are not arrays are skipped and keep their zeros.
        if (!row || !row->IsArray())
            continue;
        // Longer rows are cut at the first row's column count.
        const LONG stored = std::min<LONG>(row->GetArrayLength(), columns);
        for (LONG j = 0; j < stored; ++j)
            visit(i, j, row->GetValue(int(j)));
    }
}

// Stores an element read as the array's type (strings come as their texts).
void putElement(com::SAFEARRAY* array, const LONG* indices, const CefRefPtr<CefV8Value>& element,
                const std::u16string* text)
{
    switch (array->vt) {
    case com::VT_I4: {
        const LONG value = ScriptToInt32(element);
        com::SafeArrayPutElement(array, indices, &value);
        break;
    }
    case com::VT_R8: {
        const double value = ScriptToNumber(element);
        com::SafeArrayPutElement(array, indices, &value);
        break;
    }
    case com::VT_BSTR: {
        // The text was already converted in arrayFrom's first pass; a null text pointer stores an
        // empty string.
        com::BSTR value = com::SysAllocString(text ? std::u16string_view(*text) : std::u16string_view());
        com::SafeArrayPutElement(array, indices, value);
        com::SysFreeString(value);
        break;
    }
    case com::VT_BOOL: {
        const com::VARIANT_BOOL value = ScriptToBoolean(element) ? 1 : 0;
        com::SafeArrayPutElement(array, indices, &value);
        break;
    }
    default:
        break;
    }
}

// A vector of `length` elements, or (matrix) `length` rows of `columns`.
// The size is checked against the budget before anything is made, string
// texts included.
com::SAFEARRAY* arrayFrom(const CefRefPtr<CefV8Value>& array, int length, bool matrix, com::VARTYPE type, LONG columns,
                          com::ArrayBudget& budget)
{
    // For [[1,2],[3,4,5]], length 2 and columns 2 give 4 elements and 4 * sizeof(LONG) = 16 bytes
    // to book. The product is taken in 64 bits, so it cannot wrap.
    const std::uint64_t elements = std::uint64_t(length) * std::uint64_t(matrix ? columns : 1);
    // A booking stays taken even when a later step returns null.
    if (elements > com::kMaxArrayElements || !budget.take(elements, elements * elementBytes(type)))
        return nullptr;
    std::vector<std::u16string> texts;
    // Strings are converted in a first pass so that their bytes are booked before anything is
    // allocated; each text is capped at the byte limit's worth of UTF-16 units.
    if (type == com::VT_BSTR) {
        bool fits = true;
        visitStored(array, length, matrix, type, columns, [&](LONG, LONG, const CefRefPtr<CefV8Value>& element) {
            // After the first refusal, the remaining elements are skipped.
            if (!fits)
                return;
            std::optional<std::u16string> text = ScriptToText(element, com::kMaxArrayBytes / sizeof(char16_t));
            fits = text && budget.take(0, com::bstrBytes(text->size()));
            if (fits)
                texts.push_back(std::move(*text));
        });
        if (!fits)
            return nullptr;
    }
    // The second bound is read only when two dimensions are asked for; both dimensions start at
    // index 0.
    const com::SAFEARRAYBOUND bounds[2] = {{ULONG(length), 0}, {ULONG(columns), 0}};
    com::SAFEARRAY* result = com::SafeArrayCreate(type, matrix ? 2 : 1, bounds);
    if (!result)
        return nullptr;
    // Both passes visit the same elements in the same order, so next stays in step with texts.
    std::size_t next = 0;
    visitStored(array, length, matrix, type, columns, [&](LONG i, LONG j, const CefRefPtr<CefV8Value>& element) {
        const LONG indices[2] = {i, j};
        putElement(result, indices, element, type == com::VT_BSTR ? &texts[next++] : nullptr);
    });
    return result;
}

// ---- method results ---------------------------------------------------------

CefRefPtr<CefV8Value> resultElement(const com::SAFEARRAY* array, std::size_t position)
{
    const com::VARIANT element = com::elementAsVariant(array, position);
    // Boolean elements become null, whatever their value.
    if (element.vt == com::VT_BOOL)
        return CefV8Value::CreateNull();
    return MethodResultToScript(element);
}

// One more than the highest script index the dimension gives; 0 when its
// indices reach past the limit.
std::uint64_t scriptLength(const com::SAFEARRAYBOUND& bound)
{
    // A lower bound of 1 with 3 elements gives 4, a script array whose element 0 is empty. A lower
    // bound of -5 with 3 elements ends at -2 and gives 0.
    const long long end = (long long)bound.lLbound + bound.cElements;
    return end > 0 && std::uint64_t(end) <= com::kMaxArrayElements ? std::uint64_t(end) : 0;
}

CefRefPtr<CefV8Value> arrayResult(const com::SAFEARRAY* array)
{
    if (!array || array->cDims < 1 || array->rgsabound.empty())
        return CefV8Value::CreateNull();
    const com::SAFEARRAYBOUND& first = array->rgsabound[0];
    CefRefPtr<CefV8Value> result = CefV8Value::CreateArray();
    if (array->cDims == 1) {
        // An empty dimension passes the check and makes an empty array, whatever its bounds.
        if (first.cElements > 0 && scriptLength(first) == 0)
            return CefV8Value::CreateNull();
        for (ULONG i = 0; i < first.cElements; ++i)
            result->SetValue(int(first.lLbound + LONG(i)), resultElement(array, i));
        return result;
    }
    // Dimension 2 gives the script's outer index; elements of dimensions
    // beyond the second are not read (they sit at those dimensions' lower
    // bounds, which come first in memory).
    const com::SAFEARRAYBOUND& second = array->rgsabound[1];
    // The element count is also checked as a product, since each dimension on its own may be
    // within the limit.
    if (first.cElements > 0 && second.cElements > 0
        && (scriptLength(first) == 0 || scriptLength(second) == 0
            || std::uint64_t(first.cElements) * second.cElements > com::kMaxArrayElements))
        return CefV8Value::CreateNull();
    for (ULONG k = 0; k < second.cElements; ++k) {
        CefRefPtr<CefV8Value> inner = CefV8Value::CreateArray();
        for (ULONG i = 0; i < first.cElements; ++i)
            inner->SetValue(int(first.lLbound + LONG(i)), resultElement(array, i + std::size_t(k) * first.cElements));
        result->SetValue(int(second.lLbound + LONG(k)), inner);
    }
    return result;
}

} // namespace

com::SAFEARRAY* ScriptArrayToSafeArray(const CefRefPtr<CefV8Value>& array, com::ArrayBudget& budget)
{
    // Non-arrays and empty arrays give null, which ScriptToVariant turns into VT_EMPTY.
    if (!array || !array->IsArray())
        return nullptr;
    const int length = array->GetArrayLength();
    if (length <= 0)
        return nullptr;
    const CefRefPtr<CefV8Value> first = array->GetValue(0);
    if (first && first->IsArray()) {
        // The first row decides the element type and the number of columns.
        const int columns = first->GetArrayLength();
        // An empty first row has no element type, so the whole array is refused.
        const com::VARTYPE type = columns > 0 ? elementTypeOf(first->GetValue(0)) : com::VARTYPE(com::VT_EMPTY);
        return type == com::VT_EMPTY ? nullptr : arrayFrom(array, length, true, type, columns, budget);
    }
    const com::VARTYPE type = elementTypeOf(first);
    return type == com::VT_EMPTY ? nullptr : arrayFrom(array, length, false, type, 1, budget);
}

com::SAFEARRAY* ScriptArrayToSafeArray(const CefRefPtr<CefV8Value>& array)
{
    // A fresh budget, so the limits apply to this array alone.
    com::ArrayBudget budget;
    return ScriptArrayToSafeArray(array, budget);
}

com::VARIANT ScriptToVariant(const CefRefPtr<CefV8Value>& value, std::vector<com::SAFEARRAY*>& arrayArgs,
                             com::ArrayBudget& budget)
{
    if (!value)
        return {};
    // Integers are tested before doubles so that they become VT_I4.
    if (value->IsInt())
        return com::VARIANT::fromI4(value->GetIntValue());
    if (value->IsDouble())
        return com::VARIANT::fromR8(value->GetDoubleValue());
    if (value->IsBool())
        return com::VARIANT::fromBool(value->GetBoolValue() ? 1 : 0);
    if (value->IsString())
        return com::VARIANT::fromString(value->GetStringValue().ToString16());
    if (value->IsArray()) {
        com::SAFEARRAY* array = ScriptArrayToSafeArray(value, budget);
        if (!array)
            return {};
        // The array goes into arrayArgs before the copy is made, so its owner destroys it even
        // when the copy fails.
        arrayArgs.push_back(array);
        com::SAFEARRAY* copy = nullptr;
        if (com::FAILED(com::SafeArrayCopy(array, &copy)))
            return {};
        return com::VARIANT::fromArray(copy);
    }
    return {};
}

com::VARIANT ScriptToVariant(const CefRefPtr<CefV8Value>& value, std::vector<com::SAFEARRAY*>& arrayArgs)
{
    com::ArrayBudget budget;
    return ScriptToVariant(value, arrayArgs, budget);
}

CefRefPtr<CefV8Value> VariantToScript(const com::VARIANT& value)
{
    switch (value.vt) {
    case com::VT_I4:
        return CefV8Value::CreateInt(value.lVal);
    case com::VT_R8:
        return CefV8Value::CreateDouble(value.dblVal);
    case com::VT_BSTR:
        return CefV8Value::CreateString(CefString(com::BstrView(value.bstrVal)));
    case com::VT_BOOL:
        return CefV8Value::CreateBool(value.boolVal != 0);
    default:
        // For other types the caller gets null; MethodResultToScript turns that into a script
        // null.
        return nullptr;
    }
}

CefRefPtr<CefV8Value> MethodResultToScript(const com::VARIANT& value)
{
    if (!(value.vt & com::VT_ARRAY)) {
        // VT_BYREF scalars are not among the rules.
        CefRefPtr<CefV8Value> scalar = VariantToScript(value);
        return scalar ? scalar : CefV8Value::CreateNull();
    }
    const com::VARTYPE element = value.vt & com::VT_TYPEMASK;
    if (element != com::VT_I4 && element != com::VT_R8 && element != com::VT_BSTR && element != com::VT_BOOL)
        return CefV8Value::CreateNull();
    const com::SAFEARRAY* array =
        (value.vt & com::VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
    // The array's own element type must match the one the VARIANT names.
    if (!array || array->vt != element)
        return CefV8Value::CreateNull();
    return arrayResult(array);
}
