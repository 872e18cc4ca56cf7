#pragma once
// IUnknown, the root of every automation interface, with COM's reference
// counting: AddRef and Release return the new count, an object frees itself
// when its count falls to zero, and QueryInterface hands out another
// interface of the same object with one reference added (E_NOINTERFACE and a
// null pointer when the object has no such interface).
//
// Our own objects derive from ComObject<Interface...>: the count is atomic and
// starts at 1, the reference of whoever made the object; answerQuery serves
// QueryInterface from a list of the object's interfaces. ComPtr holds one
// reference for our own code; the Automation calls take and give raw
// interface pointers as COM does.

#include "com/Guid.h"

#include <atomic>
#include <initializer_list>
#include <utility>

namespace com {

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// Holds one reference. `attach` takes over a reference the caller owns
// (a new object, or an out parameter of an Automation call).
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference.
    explicit ComPtr(T* object) : m_object(object) { addRef(); }
    ComPtr(const ComPtr& other) : m_object(other.m_object) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    static ComPtr attach(T* object)
    {
        ComPtr result;
        result.m_object = object;
        return result;
    }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(m_object, nullptr); }
    void reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            object->Release();
    }
    // For out parameters: releases what it held and gives the slot.
    T** put()
    {
        reset();
        return &m_object;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // QueryInterface into another holder.
    template <class U>
    HRESULT as(REFIID iid, ComPtr<U>& result) const
    {
        if (!m_object)
            return E_POINTER;
        return m_object->QueryInterface(iid, result.putVoid());
    }

private:
    void addRef()
    {
        if (m_object)
            m_object->AddRef();
    }

    T* m_object = nullptr;
};

// Reference counting for our own implementations of one or more interfaces
// (each deriving from IUnknown). The class still answers QueryInterface.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG count = --m_references;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    virtual ~ComObject() = default;

    // QueryInterface over the object's interfaces, given as (IID, the
    // interface pointer, e.g. static_cast<IDispatch*>(this)); IID_IUnknown
    // gives the first one.
    HRESULT answerQuery(REFIID iid, void** object, std::initializer_list<std::pair<IID, void*>> interfaces)
    {
        if (!object)
            return E_POINTER;
        for (const auto& [id, pointer] : interfaces) {
            if (id == iid || (iid == IID_IUnknown && pointer == interfaces.begin()->second)) {
                AddRef();
                *object = pointer;
                return S_OK;
            }
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> m_references{1};
};

} // namespace com
