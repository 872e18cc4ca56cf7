/*
 * Converts values between Automation VARIANTs and the QVariants that Qt's D-Bus module marshals,
 * guided by a D-Bus signature. toBusValue dispatches on the signature's first code. Integers are
 * range-checked into their exact Qt type, v wraps a value typed from its VARIANT, and aX or aaX
 * arrays come from one- or two-dimensional safe arrays. fromBusValue goes the other way: integers
 * become VT_I4 or VT_R8, object paths become proxies through the BusValueContext, and arrays
 * become safe arrays. Only arrays of basic types or variants, at most two levels deep, are
 * handled, and one ArrayBudget caps the elements and bytes of a whole conversion.
 */
#include "com/bus/BusValues.h"

#include "com/bus/BusNames.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QSequentialIterable>

#include <cmath>
#include <limits>
#include <mutex>

namespace com::bus {
namespace {

using Items = std::vector<QVariant>;

// Both are powers of two and so exact doubles. Comparing with >= against them rejects everything
// that would overflow long long or unsigned long long, whose maxima a double cannot hold exactly.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Two-level arrays travel as lists of lists; Qt marshals them once they are
// registered (the one-level lists are Qt's own).
void registerNestedLists()
{
    // call_once registers the types only once, even when conversions run on several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<QList<QList<bool>>>();
        qDBusRegisterMetaType<QList<QList<short>>>();
        qDBusRegisterMetaType<QList<QList<ushort>>>();
        qDBusRegisterMetaType<QList<QList<int>>>();
        qDBusRegisterMetaType<QList<QList<uint>>>();
        qDBusRegisterMetaType<QList<QList<qlonglong>>>();
        qDBusRegisterMetaType<QList<QList<qulonglong>>>();
        qDBusRegisterMetaType<QList<QList<double>>>();
        qDBusRegisterMetaType<QList<QByteArray>>();
        qDBusRegisterMetaType<QList<QStringList>>();
        qDBusRegisterMetaType<QList<QList<QDBusObjectPath>>>();
        qDBusRegisterMetaType<QList<QVariantList>>();
    });
}

// g is absent from the list, so isTableElement rejects ag and aag.
bool isArrayElementCode(QChar code)
{
    // The basic types the table carries, and variants.
    return QStringView(u"ybnqiuxtdsov").contains(code);
}

// "X" or "aX" with X an element code: the element signatures of aX and aaX.
bool isTableElement(QStringView signature)
{
    // "i" and "ai" pass; "aai", "a{sv}" and "(ii)" do not.
    if (signature.size() == 1)
        return isArrayElementCode(signature[0]);
    return signature.size() == 2 && signature[0] == u'a' && isArrayElementCode(signature[1]);
}

SAFEARRAY* arrayOf(const VARIANT& value)
{
    if (!(value.vt & VT_ARRAY))
        return nullptr;
    // Byref arrays are followed through pparray. A null pointer there gives null, as does any
    // non-array VARIANT.
    return (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
}

// Adds the sizes of the strings in a BSTR array on top of cbElements, which counts only the
// pointers; other arrays add nothing.
std::uint64_t stringBytes(const SAFEARRAY* array)
{
    std::uint64_t bytes = 0;
    if (array->vt == VT_BSTR) {
        const auto* strings = static_cast<const BSTR*>(array->pvData);
        for (ULONG i = 0; i < SafeArrayElementCount(array); ++i)
            bytes += bstrBytes(SysStringLen(strings[i]));
    }
    return bytes;
}

QString textOf(BSTR text)
{
    const std::u16string_view view = BstrView(text);
    // Copies the BSTR's characters into a QString, using the length that BstrView reports.
    return QString(reinterpret_cast<const QChar*>(view.data()), qsizetype(view.size()));
}

// ---- to the bus ---------------------------------------------------------------

bool isWhole(double value) { return std::isfinite(value) && std::trunc(value) == value; }

HRESULT unsignedValue(const VARIANT& value, QVariant& out)
{
    qulonglong number = 0;
    switch (value.vt) {
    case VT_EMPTY: break;
    case VT_I2: case VT_I4: case VT_UI1: {
        const long long small = value.vt == VT_I4 ? value.lVal : value.vt == VT_I2 ? value.iVal : value.bVal;
        if (small < 0)
            return DISP_E_TYPEMISMATCH;
        number = qulonglong(small);
        break;
    }
    case VT_R4: case VT_R8: {
        const double real = value.vt == VT_R8 ? value.dblVal : value.fltVal;
        if (!isWhole(real) || real < 0 || real >= kTwoTo64)
            return DISP_E_TYPEMISMATCH;
        number = qulonglong(real);
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    out = QVariant::fromValue(number);
    return S_OK;
}

HRESULT integerValue(const VARIANT& value, char code, QVariant& out)
{
    // t goes through unsignedValue, since its values above 2^63 - 1 do not fit the long long used
    // below.
    if (code == 't')
        return unsignedValue(value, out);
    long long number = 0;
    switch (value.vt) {
    case VT_EMPTY: break;
    case VT_I2: number = value.iVal; break;
    case VT_I4: number = value.lVal; break;
    case VT_UI1: number = value.bVal; break;
    case VT_R4: case VT_R8: {
        const double real = value.vt == VT_R8 ? value.dblVal : value.fltVal;
        // Doubles must be whole and lie in [-2^63, 2^63) to fit long long.
        if (!isWhole(real) || real < -kTwoTo63 || real >= kTwoTo63)
            return DISP_E_TYPEMISMATCH;
        number = (long long)real;
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    // The range defaults to all of long long, which is the range of x.
    long long low = std::numeric_limits<long long>::min();
    long long high = std::numeric_limits<long long>::max();
    switch (code) {
    case 'y': low = 0; high = 255; break;
    case 'n': low = -32768; high = 32767; break;
    case 'q': low = 0; high = 65535; break;
    case 'i': low = std::numeric_limits<int>::min(); high = std::numeric_limits<int>::max(); break;
    case 'u': low = 0; high = std::numeric_limits<uint>::max(); break;
    default: break;
    }
    // For example, 300 fails for y, and 40000 fails for n but passes for q.
    if (number < low || number > high)
        return DISP_E_TYPEMISMATCH;
    switch (code) {
    case 'y': out = QVariant::fromValue(uchar(number)); break;
    case 'n': out = QVariant::fromValue(short(number)); break;
    case 'q': out = QVariant::fromValue(ushort(number)); break;
    case 'i': out = QVariant::fromValue(int(number)); break;
    case 'u': out = QVariant::fromValue(uint(number)); break;
    default: out = QVariant::fromValue(qlonglong(number)); break;
    }
    return S_OK;
}

HRESULT doubleValue(const VARIANT& value, QVariant& out)
{
    // Any accepted number type fits a double, so no range check is needed; VT_EMPTY gives 0.0.
    switch (value.vt) {
    case VT_EMPTY: out = 0.0; return S_OK;
    case VT_I2: out = double(value.iVal); return S_OK;
    case VT_I4: out = double(value.lVal); return S_OK;
    case VT_UI1: out = double(value.bVal); return S_OK;
    case VT_R4: out = double(value.fltVal); return S_OK;
    case VT_R8: out = value.dblVal; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

template <class T>
QList<T> listFrom(const Items& items)
{
    QList<T> list;
    list.reserve(qsizetype(items.size()));
    // Each item is converted to T with value<T>.
    for (const QVariant& item : items)
        list.append(item.value<T>());
    return list;
}

// The items (each already of the element type) as the list Qt marshals as aX.
QVariant typedList(char code, const Items& items)
{
    switch (code) {
    case 'y': {
        // Byte lists are built as a QByteArray, which Qt marshals as ay.
        QByteArray bytes;
        bytes.reserve(qsizetype(items.size()));
        for (const QVariant& item : items)
            bytes.append(char(item.value<uchar>()));
        return bytes;
    }
    case 'b': return QVariant::fromValue(listFrom<bool>(items));
    case 'n': return QVariant::fromValue(listFrom<short>(items));
    case 'q': return QVariant::fromValue(listFrom<ushort>(items));
    case 'i': return QVariant::fromValue(listFrom<int>(items));
    case 'u': return QVariant::fromValue(listFrom<uint>(items));
    case 'x': return QVariant::fromValue(listFrom<qlonglong>(items));
    case 't': return QVariant::fromValue(listFrom<qulonglong>(items));
    case 'd': return QVariant::fromValue(listFrom<double>(items));
    case 's': return QVariant::fromValue(QStringList(listFrom<QString>(items)));
    case 'o': return QVariant::fromValue(listFrom<QDBusObjectPath>(items));
    // A QVariantList, which Qt marshals as av.
    default: return QVariant::fromValue(QVariantList(items.begin(), items.end()));  // 'v'
    }
}

// The rows (each a typedList of `code`) as the list Qt marshals as aaX.
QVariant nestedList(char code, const Items& rows)
{
    // The nested list types must be registered before they are built, or Qt cannot marshal them.
    registerNestedLists();
    switch (code) {
    // Byte rows are QByteArrays, so the outer list is a QList<QByteArray>.
    case 'y': return QVariant::fromValue(listFrom<QByteArray>(rows));
    case 'b': return QVariant::fromValue(listFrom<QList<bool>>(rows));
    case 'n': return QVariant::fromValue(listFrom<QList<short>>(rows));
    case 'q': return QVariant::fromValue(listFrom<QList<ushort>>(rows));
    case 'i': return QVariant::fromValue(listFrom<QList<int>>(rows));
    case 'u': return QVariant::fromValue(listFrom<QList<uint>>(rows));
    case 'x': return QVariant::fromValue(listFrom<QList<qlonglong>>(rows));
    case 't': return QVariant::fromValue(listFrom<QList<qulonglong>>(rows));
    case 'd': return QVariant::fromValue(listFrom<QList<double>>(rows));
    case 's': return QVariant::fromValue(listFrom<QStringList>(rows));
    case 'o': return QVariant::fromValue(listFrom<QList<QDBusObjectPath>>(rows));
    default: return QVariant::fromValue(listFrom<QVariantList>(rows));  // 'v'
    }
}

HRESULT naturalValue(const VARIANT& value, const BusValueContext& context, ArrayBudget& budget, QVariant& out);

// One element for an aX or aaX list: of X's type, or natural for v.
HRESULT elementValue(const VARIANT& value, char code, const BusValueContext& context, ArrayBudget& budget,
                     QVariant& out)
{
    // Elements of av stay natural values, not wrapped in QDBusVariant, because the QVariantList
    // from typedList supplies the variant layer.
    if (code == 'v')
        return naturalValue(value, context, budget, out);
    return toBusValue(value, QString(QChar(code)), context, budget, out);
}

HRESULT arrayValue(const VARIANT& value, QStringView elementSignature, const BusValueContext& context,
                   ArrayBudget& budget, QVariant& out)
{
    // elementSignature is X for aX or aX for aaX, so its last character is the element code either
    // way.
    const bool nested = elementSignature.size() == 2;
    const char code = char(elementSignature.back().unicode());
    if (value.vt == VT_EMPTY) {
        // VT_EMPTY passes as an empty list of the right type.
        out = nested ? nestedList(code, {}) : typedList(code, {});
        return S_OK;
    }
    const SAFEARRAY* array = arrayOf(value);
    // The dimension count must match the nesting: one for aX, two for aaX.
    if (!array || array->cDims != (nested ? 2 : 1))
        return DISP_E_TYPEMISMATCH;
    const ULONG count = SafeArrayElementCount(array);
    // Elements and bytes are charged to the budget before any element is converted, so an
    // oversized array fails before any work is done.
    if (!budget.take(count, std::uint64_t(count) * array->cbElements + stringBytes(array)))
        return DISP_E_TYPEMISMATCH;
    const ULONG rows = array->rgsabound[0].cElements;
    // A vector has one column, so each row is one element.
    const ULONG columns = nested ? array->rgsabound[1].cElements : 1;
    Items lines;
    for (ULONG i = 0; i < rows; ++i) {
        Items items;
        for (ULONG j = 0; j < columns; ++j) {
            QVariant item;
            // Element (i, j) is read at flat index i + j * rows: with 2 rows and 3 columns, (1, 2)
            // is at 5.
            const HRESULT hr = elementValue(elementAsVariant(array, i + std::size_t(j) * rows), code, context, budget, item);
            if (FAILED(hr))
                return hr;
            items.push_back(std::move(item));
        }
        // Vectors keep each element directly; for matrices, each row is first made into a
        // typedList.
        if (!nested) {
            lines.push_back(std::move(items.front()));
            continue;
        }
        lines.push_back(typedList(code, items));
    }
    out = nested ? nestedList(code, lines) : typedList(code, lines);
    return S_OK;
}

// The code of the aX list a safe array's elements naturally make.
char naturalCode(VARTYPE elementType)
{
    // R4 and R8 both map to d. Element types not listed give 0, which naturalValue rejects.
    switch (elementType) {
    case VT_I2: return 'n';
    case VT_I4: return 'i';
    case VT_UI1: return 'y';
    case VT_R4: case VT_R8: return 'd';
    case VT_BSTR: return 's';
    case VT_BOOL: return 'b';
    case VT_VARIANT: return 'v';
    default: return 0;
    }
}

HRESULT naturalValue(const VARIANT& value, const BusValueContext& context, ArrayBudget& budget, QVariant& out)
{
    // Picks the D-Bus type from the VARIANT alone, for signature v and for av elements: I2 becomes
    // n, I4 becomes i, UI1 becomes y, both reals become d, and a dispatch object becomes an object
    // path.
    switch (value.vt) {
    case VT_I2: out = QVariant::fromValue(short(value.iVal)); return S_OK;
    case VT_I4: out = QVariant::fromValue(int(value.lVal)); return S_OK;
    case VT_UI1: out = QVariant::fromValue(uchar(value.bVal)); return S_OK;
    case VT_R4: out = double(value.fltVal); return S_OK;
    case VT_R8: out = value.dblVal; return S_OK;
    case VT_BSTR: out = textOf(value.bstrVal); return S_OK;
    case VT_BOOL: out = value.boolVal != 0; return S_OK;
    case VT_DISPATCH: return toBusValue(value, QStringLiteral("o"), context, budget, out);
    default: break;
    }
    const SAFEARRAY* array = arrayOf(value);
    const char code = array ? naturalCode(array->vt) : 0;
    // Only arrays of a mapped element type with one or two dimensions qualify. A two-dimensional
    // VT_I4 array goes to arrayValue as ai rows and so becomes aai.
    if (!code || array->cDims < 1 || array->cDims > 2)
        return DISP_E_TYPEMISMATCH;
    const QString element = array->cDims == 2 ? QStringLiteral("a") + QChar(code) : QString(QChar(code));
    return arrayValue(value, element, context, budget, out);
}

// ---- from the bus ---------------------------------------------------------------

QString signatureOf(const QVariant& value)
{
    // A QDBusArgument knows the signature of its unread content; other types ask QDBusMetaType. An
    // unknown type gives an empty signature, which convertFromBus turns into an empty VARIANT.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qvariant_cast<QDBusArgument>(value).currentSignature();
    const char* signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QString();
}

QString stringOf(const QVariant& value)
{
    // Object paths and signatures are unpacked explicitly rather than through toString.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QDBusSignature>())
        return value.value<QDBusSignature>().signature();
    return value.toString();
}

// A variant's content with its own signature.
QVariant unwrapped(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

// The elements of an array value; false when it is none or has more than
// the limit allows.
bool arrayItems(const QVariant& value, Items& items)
{
    // Demarshalled arrays are read element by element and give false once kMaxArrayElements is
    // reached.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        if (argument.currentType() != QDBusArgument::ArrayType)
            return false;
        argument.beginArray();
        while (!argument.atEnd()) {
            if (items.size() >= kMaxArrayElements)
                return false;
            items.push_back(argument.asVariant());
        }
        argument.endArray();
        return true;
    }
    if (value.metaType() == QMetaType::fromType<QByteArray>()) {
        // ay arrives as a QByteArray, and each byte becomes a uchar item.
        for (char byte : value.toByteArray())
            items.push_back(QVariant::fromValue(uchar(byte)));
        return true;
    }
    // Other containers Qt can iterate, such as already typed lists, are capped in the same way.
    if (value.canConvert<QSequentialIterable>()) {
        const QSequentialIterable iterable = value.value<QSequentialIterable>();
        for (const QVariant& item : iterable) {
            if (items.size() >= kMaxArrayElements)
                return false;
            items.push_back(item);
        }
        return true;
    }
    return false;
}

VARIANT convertFromBus(const QVariant& value, QStringView signature, const BusValueContext& context,
                       ArrayBudget& budget, bool element);

// The element type a list of `code` items takes: integers that all fit VT_I4
// stay VT_I4.
VARTYPE elementTypeFor(char code, const Items& items)
{
    switch (code) {
    // y, n, q and i always fit VT_I4. u, x and t stay VT_I4 only if every item fits LONG; a single
    // item that does not, such as 3000000000 in a u array, turns the whole array into VT_R8.
    case 'y': case 'n': case 'q': case 'i': return VT_I4;
    case 'u': case 'x': case 't':
        for (const QVariant& item : items) {
            const bool fits = code == 't' ? item.toULongLong() <= qulonglong(std::numeric_limits<LONG>::max())
                                          : item.toLongLong() >= std::numeric_limits<LONG>::min()
                                                && item.toLongLong() <= std::numeric_limits<LONG>::max();
            if (!fits)
                return VT_R8;
        }
        return VT_I4;
    case 'd': return VT_R8;
    case 'b': return VT_BOOL;
    case 's': case 'o': case 'g': return VT_BSTR;
    case 'v': return VT_VARIANT;
    default: return VT_EMPTY;
    }
}

// Stores one item of a list of `code` at `indices`.
void putItem(SAFEARRAY* array, const LONG* indices, const QVariant& item, char code, const BusValueContext& context,
             ArrayBudget& budget)
{
    switch (array->vt) {
    case VT_I4: {
        // A VT_I4 array holds only items that elementTypeFor found to fit LONG.
        const LONG number = LONG(item.toLongLong());
        SafeArrayPutElement(array, indices, &number);
        break;
    }
    case VT_R8: {
        // t is read unsigned, so values above 2^63 - 1 keep their magnitude.
        const double number = code == 't' ? double(item.toULongLong())
                              : code == 'd' ? item.toDouble()
                                            : double(item.toLongLong());
        SafeArrayPutElement(array, indices, &number);
        break;
    }
    case VT_BOOL: {
        const VARIANT_BOOL truth = item.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
        SafeArrayPutElement(array, indices, &truth);
        break;
    }
    case VT_BSTR: {
        const QString text = stringOf(item);
        // SafeArrayPutElement stores its own copy of a BSTR, so the local copy is freed right
        // after.
        BSTR copy = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), UINT(text.size()));
        SafeArrayPutElement(array, indices, copy);
        SysFreeString(copy);
        break;
    }
    case VT_VARIANT: {
        // Each variant element is unwrapped and converted by its own signature with element false,
        // so an object path inside it can become a proxy.
        const QVariant content = unwrapped(item);
        const VARIANT converted = convertFromBus(content, signatureOf(content), context, budget, false);
        SafeArrayPutElement(array, indices, &converted);
        break;
    }
    default:
        break;
    }
}

std::uint64_t itemBytes(VARTYPE type, const Items& items)
{
    std::uint64_t bytes = 0;
    for (const QVariant& item : items)
        bytes += type == VT_BSTR ? bstrBytes(std::uint64_t(stringOf(item).size())) : 16;
    return bytes;
}

VARIANT vectorFromBus(const QVariant& value, char code, const BusValueContext& context, ArrayBudget& budget)
{
    Items items;
    // Any failure gives an empty VARIANT.
    if (!arrayItems(value, items))
        return {};
    const VARTYPE type = elementTypeFor(code, items);
    if (!budget.take(items.size(), itemBytes(type, items)))
        return {};
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, ULONG(items.size()));
    if (!array)
        return {};
    for (LONG i = 0; i < LONG(items.size()); ++i)
        putItem(array, &i, items[std::size_t(i)], code, context, budget);
    return VARIANT::fromArray(array);
}

VARIANT matrixFromBus(const QVariant& value, char code, const BusValueContext& context, ArrayBudget& budget)
{
    Items rows;
    // Rows may differ in length: columns is the longest row, and cells past a shorter row's end
    // keep whatever the new array holds. Rows of lengths 2 and 3 give a 2 by 3 array.
    if (!arrayItems(value, rows))
        return {};
    std::vector<Items> lines(rows.size());
    Items all;
    std::uint64_t columns = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The total of the items is capped while the rows are read.
        if (!arrayItems(rows[i], lines[i]) || all.size() + lines[i].size() > kMaxArrayElements)
            return {};
        columns = std::max<std::uint64_t>(columns, lines[i].size());
        all.insert(all.end(), lines[i].begin(), lines[i].end());
    }
    const VARTYPE type = elementTypeFor(code, all);
    // The padded size is checked as well, since padding can exceed the limit when the items do
    // not: 1000 rows with one row of 1000 items make 1000000 cells.
    const std::uint64_t elements = std::uint64_t(rows.size()) * columns;
    if (elements > kMaxArrayElements || !budget.take(elements, elements * 16 + itemBytes(type, all)))
        return {};
    // Rows are the first dimension and columns the second, both zero-based.
    const SAFEARRAYBOUND bounds[2] = {{ULONG(rows.size()), 0}, {ULONG(columns), 0}};
    SAFEARRAY* array = SafeArrayCreate(type, 2, bounds);
    if (!array)
        return {};
    for (LONG i = 0; i < LONG(lines.size()); ++i)
        for (LONG j = 0; j < LONG(lines[std::size_t(i)].size()); ++j) {
            const LONG indices[2] = {i, j};
            putItem(array, indices, lines[std::size_t(i)][std::size_t(j)], code, context, budget);
        }
    return VARIANT::fromArray(array);
}

VARIANT convertFromBus(const QVariant& value, QStringView signature, const BusValueContext& context,
                       ArrayBudget& budget, bool element)
{
    // An empty signature, which signatureOf gives for unknown types, converts to an empty VARIANT.
    if (signature.isEmpty())
        return {};
    switch (signature[0].unicode()) {
    case 'y': case 'n': case 'q': case 'i':
        return VARIANT::fromI4(LONG(value.toLongLong()));
    // u and x values outside LONG become doubles, which lose precision above 2^53.
    case 'u': case 'x': {
        const long long number = value.toLongLong();
        if (number >= std::numeric_limits<LONG>::min() && number <= std::numeric_limits<LONG>::max())
            return VARIANT::fromI4(LONG(number));
        return VARIANT::fromR8(double(number));
    }
    case 't': {
        // t is read unsigned, so values above 2^63 - 1 do not turn negative.
        const qulonglong number = value.toULongLong();
        if (number <= qulonglong(std::numeric_limits<LONG>::max()))
            return VARIANT::fromI4(LONG(number));
        return VARIANT::fromR8(double(number));
    }
    case 'd': return VARIANT::fromR8(value.toDouble());
    case 'b': return VARIANT::fromBool(value.toBool() ? VARIANT_TRUE : VARIANT_FALSE);
    case 's': case 'g': return VARIANT::fromString(stringOf(value).toStdU16String());
    case 'o': {
        const QString path = stringOf(value);
        // The path stays a string when an element is converted, when there is no objectAt, or when
        // isObjectPath rejects it. Otherwise it becomes a proxy, or an empty VARIANT if objectAt
        // returns null.
        if (element || !context.objectAt || !isObjectPath(path.toStdString()))
            return VARIANT::fromString(path.toStdU16String());
        IDispatch* object = context.objectAt(path);
        return object ? VARIANT::fromDispatch(object) : VARIANT();
    }
    case 'v': {
        const QVariant content = unwrapped(value);
        // The content is converted by its own signature, so nested variants unwrap one level per
        // call.
        return convertFromBus(content, signatureOf(content), context, budget, false);
    }
    case 'a': {
        const QStringView elementSignature = signature.mid(1);
        // Only table element signatures are converted; signatures such as a{sv} or aaai give an
        // empty VARIANT.
        if (!isTableElement(elementSignature))
            return {};
        const char code = char(elementSignature.back().unicode());
        return elementSignature.size() == 1 ? vectorFromBus(value, code, context, budget)
                                            : matrixFromBus(value, code, context, budget);
    }
    default:
        return {};
    }
}

} // namespace

VARTYPE automationTypeOf(const QString& signature, bool result)
{
    // result sets the direction: an object path result is declared as a dispatch proxy, while an o
    // parameter is declared as a string. Arrays declare their element type, so ai and aai are both
    // VT_ARRAY | VT_I4 and ao is VT_ARRAY | VT_BSTR. Any other signature is VT_VARIANT.
    if (signature.isEmpty())
        return VT_EMPTY;
    switch (signature[0].unicode()) {
    case 'y': case 'n': case 'q': case 'i': case 'u': case 'x': case 't': return VT_I4;
    case 'd': return VT_R8;
    case 's': case 'g': return VT_BSTR;
    case 'o': return result ? VT_DISPATCH : VT_BSTR;
    case 'b': return VT_BOOL;
    case 'a': {
        const QStringView element = QStringView(signature).mid(1);
        if (!isTableElement(element))
            return VT_VARIANT;
        if (element.back() == u'v')
            return VARTYPE(VT_ARRAY | VT_VARIANT);
        return VARTYPE(VT_ARRAY | automationTypeOf(QString(element.back()), false));
    }
    default: return VT_VARIANT;
    }
}

HRESULT toBusValue(const VARIANT& value, const QString& signature, const BusValueContext& context,
                   ArrayBudget& budget, QVariant& out)
{
    if (signature.isEmpty())
        return DISP_E_TYPEMISMATCH;
    const char code = char(signature[0].unicode());
    switch (code) {
    case 'y': case 'n': case 'q': case 'i': case 'u': case 'x': case 't':
        // Integer codes need a signature of exactly one character.
        return signature.size() == 1 ? integerValue(value, code, out) : DISP_E_TYPEMISMATCH;
    case 'd':
        return doubleValue(value, out);
    case 's':
        // VT_EMPTY passes as an empty string, and only VT_BSTR is converted as text.
        if (value.vt == VT_EMPTY)
            out = QString();
        else if (value.vt == VT_BSTR)
            out = textOf(value.bstrVal);
        else
            return DISP_E_TYPEMISMATCH;
        return S_OK;
    case 'o': {
        QString path;
        // Accepts a path string, or a proxy of the same owner through pathOf; whatever path
        // results is judged by isObjectPath.
        if (value.vt == VT_BSTR)
            path = textOf(value.bstrVal);
        else if (value.vt == VT_DISPATCH && value.pdispVal && context.pathOf)
            path = context.pathOf(value.pdispVal);
        if (!isObjectPath(path.toStdString()))
            return DISP_E_TYPEMISMATCH;
        out = QVariant::fromValue(QDBusObjectPath(path));
        return S_OK;
    }
    case 'b':
        // Only VT_BOOL and VT_EMPTY are accepted, and VT_EMPTY gives false; numbers are not
        // converted.
        if (value.vt != VT_BOOL && value.vt != VT_EMPTY)
            return DISP_E_TYPEMISMATCH;
        out = value.vt == VT_BOOL && value.boolVal != 0;
        return S_OK;
    case 'v': {
        QVariant content;
        // The content's type comes from the VARIANT itself, and the result is wrapped as a D-Bus
        // variant.
        const HRESULT hr = naturalValue(value, context, budget, content);
        if (SUCCEEDED(hr))
            out = QVariant::fromValue(QDBusVariant(content));
        return hr;
    }
    case 'a': {
        const QStringView element = QStringView(signature).mid(1);
        if (!isTableElement(element))
            return DISP_E_TYPEMISMATCH;
        return arrayValue(value, element, context, budget, out);
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

VARIANT fromBusValue(const QVariant& value, const QString& signature, const BusValueContext& context,
                     ArrayBudget& budget)
{
    // Top-level conversion with element false, so object paths may become proxies.
    return convertFromBus(value, signature, context, budget, false);
}

} // namespace com::bus
