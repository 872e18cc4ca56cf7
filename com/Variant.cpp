/*
 * Gives VARIANT ownership semantics. Copies go through VariantCopy, while destruction and move
 * assignment go through VariantClear. A move takes the 8-byte union word and leaves the source
 * VT_EMPTY. The from* helpers set a tag and one union member, and elementAsVariant reads one
 * SAFEARRAY slot into a VARIANT.
 */
#include "com/Variant.h"

#include "com/Dispatch.h"

#include <utility>

namespace com {

// The members start as VT_EMPTY, so the VariantClear inside VariantCopy frees nothing. If the copy
// fails, the new value stays empty.
VARIANT::VARIANT(const VARIANT& other) { VariantCopy(this, &other); }

// llVal is the widest union member, so copying it carries whichever member is set.
VARIANT::VARIANT(VARIANT&& other) noexcept : vt(other.vt), llVal(other.llVal)
{
    other.vt = VT_EMPTY;
    other.llVal = 0;
}

VARIANT& VARIANT::operator=(const VARIANT& other)
{
    if (this != &other)
        VariantCopy(this, &other);
    return *this;
}

VARIANT& VARIANT::operator=(VARIANT&& other) noexcept
{
    if (this != &other) {
        // Frees what this value held before it takes over the other's contents.
        VariantClear(this);
        vt = std::exchange(other.vt, VARTYPE(VT_EMPTY));
        llVal = std::exchange(other.llVal, 0);
    }
    return *this;
}

VARIANT::~VARIANT() { VariantClear(this); }

VARIANT VARIANT::fromI4(LONG value)
{
    VARIANT result;
    result.vt = VT_I4;
    result.lVal = value;
    return result;
}

VARIANT VARIANT::fromR8(double value)
{
    VARIANT result;
    result.vt = VT_R8;
    result.dblVal = value;
    return result;
}

VARIANT VARIANT::fromBool(VARIANT_BOOL value)
{
    VARIANT result;
    result.vt = VT_BOOL;
    result.boolVal = value;
    return result;
}

VARIANT VARIANT::fromString(std::u16string_view text)
{
    VARIANT result;
    result.vt = VT_BSTR;
    result.bstrVal = SysAllocString(text);
    return result;
}

VARIANT VARIANT::fromArray(SAFEARRAY* array)
{
    VARIANT result;
    if (array) {
        // The tag combines VT_ARRAY with the array's element type, for example VT_ARRAY | VT_R8. A
        // null array leaves the result VT_EMPTY.
        result.vt = VARTYPE(VT_ARRAY | array->vt);
        result.parray = array;
    }
    return result;
}

VARIANT VARIANT::fromDispatch(IDispatch* object)
{
    VARIANT result;
    result.vt = VT_DISPATCH;
    result.pdispVal = object;
    return result;
}

VARIANT elementAsVariant(const SAFEARRAY* array, std::size_t position)
{
    VARIANT result;
    if (!array || !array->pvData || position >= SafeArrayElementCount(array))
        return result;
    // For example, position 3 of a VT_R8 array with cbElements 8 reads bytes 24 to 31. BSTR and
    // VARIANT elements are deep-copied, so the result shares no storage with the array.
    const void* slot = static_cast<const char*>(array->pvData) + position * array->cbElements;
    switch (array->vt) {
    case VT_I2: result.vt = VT_I2; result.iVal = *static_cast<const std::int16_t*>(slot); break;
    case VT_I4: result.vt = VT_I4; result.lVal = *static_cast<const LONG*>(slot); break;
    case VT_R4: result.vt = VT_R4; result.fltVal = *static_cast<const float*>(slot); break;
    case VT_R8: result.vt = VT_R8; result.dblVal = *static_cast<const double*>(slot); break;
    case VT_BOOL: result.vt = VT_BOOL; result.boolVal = *static_cast<const VARIANT_BOOL*>(slot); break;
    case VT_UI1: result.vt = VT_UI1; result.bVal = *static_cast<const std::uint8_t*>(slot); break;
    case VT_ERROR: result.vt = VT_ERROR; result.scode = *static_cast<const HRESULT*>(slot); break;
    case VT_BSTR: result = VARIANT::fromString(BstrView(*static_cast<const BSTR*>(slot))); break;
    case VT_VARIANT: result = *static_cast<const VARIANT*>(slot); break;
    default: break;
    }
    return result;
}

void VariantInit(VARIANT* value)
{
    if (value) {
        value->vt = VT_EMPTY;
        value->llVal = 0;
    }
}

HRESULT VariantClear(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    // VT_BYREF values are not freed. If SafeArrayDestroy fails, the value keeps its contents and
    // the error is returned.
    if (!(value->vt & VT_BYREF)) {
        if (value->vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(value->parray);
            if (FAILED(hr))
                return hr;
        } else if (value->vt == VT_BSTR) {
            SysFreeString(value->bstrVal);
        } else if (value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN) {
            if (value->punkVal)
                value->punkVal->Release();
        }
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source)
{
    if (!dest || !source)
        return E_INVALIDARG;
    if (dest == source)
        return S_OK;
    // The copy is built in a local first, and `dest` is cleared only after that succeeds, so a
    // failed copy leaves `dest` untouched. On failure the local's tag is reset to VT_EMPTY so that
    // its destructor frees nothing.
    VARIANT copy;
    copy.vt = source->vt;
    copy.llVal = source->llVal;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            copy.parray = nullptr;
            const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(hr)) {
                copy.vt = VT_EMPTY;
                return hr;
            }
        } else if (source->vt == VT_BSTR && source->bstrVal) {
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy.bstrVal) {
                copy.vt = VT_EMPTY;
                return E_OUTOFMEMORY;
            }
        } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal) {
            source->punkVal->AddRef();
        }
    }
    // If clearing `dest` fails, the local still holds the duplicate, and its destructor frees it
    // or releases the added reference.
    const HRESULT hr = VariantClear(dest);
    if (FAILED(hr))
        return hr;
    // exchange leaves the local empty, so its destructor does not free what `dest` now owns.
    dest->vt = std::exchange(copy.vt, VARTYPE(VT_EMPTY));
    dest->llVal = std::exchange(copy.llVal, 0);
    return S_OK;
}

} // namespace com
