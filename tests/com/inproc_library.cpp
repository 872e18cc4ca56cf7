// An in-process automation server for the tests: a shared library with the
// runtime's entry point, serving one class ({6A4B8E2C-...A5}) whose methods
// give the results a page must see by the array-result rules (arrays that
// start at 1, boolean, variant and object results), count the objects alive
// (so tests see releases) and sleep (for the benchmark), and one class
// ({...A9}) without type information.
#include "com/InProcServer.h"
#include "com/TableDispatch.h"

#include <atomic>
#include <ctime>

using namespace com;

namespace {

constexpr CLSID kClass{0x6A4B8E2C, 0x51D7, 0x4C3A, {0x8E, 0x19, 0x27, 0xF0, 0x4B, 0x6D, 0x93, 0xA5}};
// A class whose objects give no type information.
constexpr CLSID kUntypedClass{0x6A4B8E2C, 0x51D7, 0x4C3A, {0x8E, 0x19, 0x27, 0xF0, 0x4B, 0x6D, 0x93, 0xA9}};

std::atomic<int> alive{0};

FunctionInfo function(const char16_t* name, DISPID id, std::vector<VARTYPE> parameters, VARTYPE result)
{
    FunctionInfo info;
    info.name = name;
    info.id = id;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        info.parameterNames.push_back(u"p" + std::u16string(1, char16_t(u'0' + i)));
    info.parameterTypes = std::move(parameters);
    info.resultType = result;
    return info;
}

// A vector of `count` VT_I4 values 10, 20, ... starting at index `lowerBound`.
SAFEARRAY* numbersFrom(LONG lowerBound, ULONG count)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, lowerBound, count);
    for (ULONG i = 0; i < count; ++i) {
        const LONG index = lowerBound + LONG(i);
        const LONG value = LONG(i + 1) * 10;
        SafeArrayPutElement(array, &index, &value);
    }
    return array;
}

// Counts itself among the objects alive for as long as the table lives.
struct AliveMark {
    AliveMark() { ++alive; }
    ~AliveMark() { --alive; }
};

// An object that answers calls but describes none of its functions.
class Untyped final : public ComObject<IDispatch> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answerQuery(iid, object, {{IID_IDispatch, static_cast<IDispatch*>(this)}});
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    AliveMark m_mark;
};

IDispatch* newObject()
{
    auto mark = std::make_shared<AliveMark>();
    std::vector<TableEntry> entries;
    entries.push_back({function(u"Add", 1, {VT_I4, VT_I4}, VT_I4), [mark](const std::vector<VARIANT>& a, VARIANT& r) {
                           if (a[0].vt != VT_I4 || a[1].vt != VT_I4)
                               return DISP_E_TYPEMISMATCH;
                           r = VARIANT::fromI4(a[0].lVal + a[1].lVal);
                           return S_OK;
                       }});
    entries.push_back({function(u"NumbersFromOne", 2, {}, VT_ARRAY | VT_I4), [](const std::vector<VARIANT>&, VARIANT& r) {
                           r = VARIANT::fromArray(numbersFrom(1, 3));
                           return S_OK;
                       }});
    entries.push_back({function(u"Matrix", 3, {}, VT_ARRAY | VT_R8), [](const std::vector<VARIANT>&, VARIANT& r) {
                           // 2 x 3, element (i, j) = i + j / 10, from index 0.
                           const SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
                           SAFEARRAY* array = SafeArrayCreate(VT_R8, 2, bounds);
                           for (LONG i = 0; i < 2; ++i)
                               for (LONG j = 0; j < 3; ++j) {
                                   const LONG indices[2] = {i, j};
                                   const double value = i + j / 10.0;
                                   SafeArrayPutElement(array, indices, &value);
                               }
                           r = VARIANT::fromArray(array);
                           return S_OK;
                       }});
    entries.push_back({function(u"Flags", 4, {}, VT_ARRAY | VT_BOOL), [](const std::vector<VARIANT>&, VARIANT& r) {
                           r = VARIANT::fromArray(SafeArrayCreateVector(VT_BOOL, 0, 2));
                           return S_OK;
                       }});
    entries.push_back({function(u"Variants", 5, {}, VT_ARRAY | VT_VARIANT), [](const std::vector<VARIANT>&, VARIANT& r) {
                           r = VARIANT::fromArray(SafeArrayCreateVector(VT_VARIANT, 0, 2));
                           return S_OK;
                       }});
    entries.push_back({function(u"Self", 6, {}, VT_DISPATCH), [](const std::vector<VARIANT>&, VARIANT& r) {
                           r = VARIANT::fromDispatch(newObject());
                           return S_OK;
                       }});
    entries.push_back({function(u"Alive", 7, {}, VT_I4), [](const std::vector<VARIANT>&, VARIANT& r) {
                           r = VARIANT::fromI4(alive.load());
                           return S_OK;
                       }});
    // Sleeps the given microseconds: what blocking the caller's thread costs.
    entries.push_back({function(u"Pause", 9, {VT_I4}, VT_I4), [](const std::vector<VARIANT>& a, VARIANT& r) {
                           struct timespec t{0, long(a[0].lVal) * 1000};
                           nanosleep(&t, nullptr);
                           r = VARIANT::fromI4(0);
                           return S_OK;
                       }});
    // A method named like the wrapper's own name property.
    entries.push_back({function(u"cefObjName", 8, {}, VT_BSTR), [](const std::vector<VARIANT>&, VARIANT& r) {
                           r = VARIANT::fromString(u"not the name");
                           return S_OK;
                       }});
    return createTableDispatch(std::move(entries));
}

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT TolvanCreateAutomationObject(const CLSID* clsid, IDispatch** object)
{
    if (!clsid || !object)
        return E_POINTER;
    if (*clsid == kUntypedClass) {
        *object = new Untyped;
        return S_OK;
    }
    if (*clsid != kClass)
        return REGDB_E_CLASSNOTREG;
    *object = newObject();
    return S_OK;
}

// For tests that cannot call an object any more: the objects alive.
extern "C" __attribute__((visibility("default"))) int TolvanTestObjectsAlive() { return alive.load(); }
