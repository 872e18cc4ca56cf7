/*
 * Converts JSON arguments into VARIANTs and VARIANT results back into JSON; variantFromJson builds
 * SAFEARRAYs and calls scalarFromJson for each element, which recurses back for nested arrays,
 * while jsonFromVariant maps scalar types directly and reads one- or two-dimensional arrays
 * element by element.
 */
#include "VariantJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace tolvanctl {
namespace {

using namespace com;

std::optional<VARIANT> scalarFromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return VARIANT();
    case QJsonValue::Bool: return VARIANT::fromBool(value.toBool() ? VARIANT_TRUE : VARIANT_FALSE);
    case QJsonValue::String: return VARIANT::fromString(value.toString().toStdU16String());
    case QJsonValue::Double: {
        // 3.0 becomes VT_I4 3, while 3.5, or 3e10, which exceeds LONG, becomes VT_R8.
        const double number = value.toDouble();
        if (std::trunc(number) == number && number >= std::numeric_limits<LONG>::min()
            && number <= std::numeric_limits<LONG>::max())
            return VARIANT::fromI4(LONG(number));
        return VARIANT::fromR8(number);
    }
    case QJsonValue::Array: return variantFromJson(value);
    default: return std::nullopt;
    }
}

// NaN and infinities have no JSON number, so they become null.
QJsonValue number(double value) { return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null); }

} // namespace

std::optional<VARIANT> variantFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return scalarFromJson(value);
    const QJsonArray array = value.toArray();
    // Only a non-empty array whose every element is an array is a matrix; [[1],2] stays
    // one-dimensional with a nested array at index 0, and [] gives an empty one-dimensional array.
    const bool matrix = !array.isEmpty()
                        && std::all_of(array.begin(), array.end(), [](const QJsonValue& row) { return row.isArray(); });
    ULONG columns = 0;
    if (matrix)
        for (const QJsonValue& row : array)
            columns = std::max<ULONG>(columns, ULONG(row.toArray().size()));
    // Rows come from the outer length and columns from the longest row, both with lower bound 0;
    // [[1],[2,3]] gives 2 by 2, and element (0,1) is never written.
    const SAFEARRAYBOUND bounds[2] = {{ULONG(array.size()), 0}, {columns, 0}};
    SAFEARRAY* result = SafeArrayCreate(VT_VARIANT, matrix ? 2 : 1, bounds);
    VARIANT holder = VARIANT::fromArray(result);
    if (!result)
        return std::nullopt;
    for (LONG i = 0; i < LONG(array.size()); ++i) {
        // A plain element is treated as a one-element row, so its indices are {i, 0}, and a
        // one-dimensional array uses only i.
        const QJsonArray row = matrix ? array[i].toArray() : QJsonArray{array[i]};
        for (LONG j = 0; j < LONG(row.size()); ++j) {
            const std::optional<VARIANT> element = scalarFromJson(row[j]);
            if (!element)
                return std::nullopt;
            const LONG indices[2] = {i, j};
            SafeArrayPutElement(result, indices, &*element);
        }
    }
    return holder;
}

QJsonValue jsonFromVariant(const VARIANT& value)
{
    switch (value.vt) {
    case VT_EMPTY: return QJsonValue::Null;
    case VT_I2: return value.iVal;
    case VT_I4: return value.lVal;
    case VT_UI1: return value.bVal;
    case VT_R4: return number(value.fltVal);
    case VT_R8: return number(value.dblVal);
    case VT_BOOL: return value.boolVal != 0;
    case VT_BSTR: return QString::fromStdU16String(std::u16string(BstrView(value.bstrVal)));
    case VT_DISPATCH: return QJsonObject{{"object", true}};
    default: break;
    }
    const SAFEARRAY* array = (value.vt & VT_ARRAY) ? ((value.vt & VT_BYREF) ? *value.pparray : value.parray) : nullptr;
    if (!array || array->cDims < 1 || array->cDims > 2)
        return QJsonValue::Null;
    const ULONG rows = array->rgsabound[0].cElements;
    const ULONG columns = array->cDims == 2 ? array->rgsabound[1].cElements : 1;
    QJsonArray result;
    for (ULONG i = 0; i < rows; ++i) {
        if (array->cDims == 1) {
            result.append(jsonFromVariant(elementAsVariant(array, i)));
            continue;
        }
        QJsonArray row;
        for (ULONG j = 0; j < columns; ++j)
            row.append(jsonFromVariant(elementAsVariant(array, i + std::size_t(j) * rows)));
        result.append(row);
    }
    return result;
}

} // namespace tolvanctl
