// CCefJSHandl's automation of other programs: objects made by ProgID or
// found running (Excel), the wrappers pages call them through, and the calls
// themselves. Everything runs on the engine's user-interface thread, which
// the client handler initialised for the runtime when the browser was made.
#include "client/script/CefJSHandl.h"

#include "client/script/ExcelApplication.h"
#include "client/script/ScriptValueConversion.h"
#include "com/Apartment.h"
#include "com/DispatchCall.h"
#include "com/ObjectCreation.h"
#include "com/Registration.h"
#include "com/RunningObjectTable.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

const CefString kObjectNameProperty("cefObjName");
const CefString kDeleteFunction("DeleteCOMObj");
// The most names read of one function description.
constexpr com::UINT kMaxNames = 256;
// What FindRunningExcel gives when no entry matched.
constexpr com::HRESULT kNotFound = -1;

// "<prefix>" followed by the code as eight lower-case hexadecimal digits.
CefRefPtr<CefV8Value> failureText(const char* prefix, com::HRESULT hr)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%08x", prefix, unsigned(hr));
    return CefV8Value::CreateString(CefString(text));
}

} // namespace

CefRefPtr<CefV8Value> CCefJSHandl::AutomationCall(const CefString& name, const CefString& objectName,
                                                  const CefV8ValueList& arguments)
{
    if (name == CefString("CreateCOMObj")) {
        // The first argument's text; without one (or with no text) nothing happens.
        const CefString progId = arguments.empty() ? CefString() : arguments.front()->GetStringValue();
        if (progId.empty() || com::FAILED(CreateObject(progId)))
            return nullptr;
        const auto found = wrappers.find(progId);
        return found == wrappers.end() ? nullptr : found->second;
    }
    if (name == CefString("GetExcelObj")) {
        if (com::FAILED(AttachRunningExcel()))
            return nullptr;
        const auto found = wrappers.find(CefString(kExcelProgId));
        return found == wrappers.end() ? nullptr : found->second;
    }
    // DeleteCOMObj on a wrapper.
    DeleteObject(objectName);
    return nullptr;
}

com::HRESULT CCefJSHandl::CreateObject(const CefString& name)
{
    // At most one object per name.
    if (const auto found = wrappers.find(name); found != wrappers.end())
        return found->second && found->second->IsObject() ? com::S_OK : com::E_FAIL;
    const CefRefPtr<CefV8Value> nameValue = CefV8Value::CreateString(name);
    const CefRefPtr<CefV8Value> wrapper = CefV8Value::CreateObject();

    if (name == CefString(kExcelProgId)) {
        // Excel registers itself in the running object table once it runs;
        // the wrapper AttachRunningExcel makes is the one the page gets.
        if (!StartExcel())
            return com::E_FAIL;
        const auto deadline = std::chrono::steady_clock::now() + kExcelStartBound;
        while (true) {
            const com::HRESULT hr = AttachRunningExcel();
            if (com::SUCCEEDED(hr) || std::chrono::steady_clock::now() >= deadline)
                return hr;
            std::this_thread::sleep_for(kExcelPollPause);
        }
    }

    com::CLSID clsid;
    com::HRESULT hr = com::CLSIDFromProgID(name.ToString16().c_str(), &clsid);
    if (com::FAILED(hr))
        return hr;
    com::ComPtr<com::IDispatch> dispatch;
    hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_SERVER, com::IID_IDispatch, dispatch.putVoid());
    if (com::FAILED(hr))
        return hr;
    wrapper->SetValue(kObjectNameProperty, nameValue, V8_PROPERTY_ATTRIBUTE_READONLY);
    BuildWrapper(wrapper, dispatch.get());
    wrappers[name] = wrapper;
    dispatchers[name] = std::move(dispatch);
    return com::S_OK;
}

com::HRESULT CCefJSHandl::AttachRunningExcel()
{
    com::ComPtr<com::IDispatch> dispatch;
    const com::HRESULT hr = FindRunningExcel(dispatch);
    if (com::FAILED(hr))
        return hr;
    // Each attachment makes a fresh wrapper.
    const CefString name(kExcelProgId);
    const CefRefPtr<CefV8Value> wrapper = CefV8Value::CreateObject();
    wrapper->SetValue(kObjectNameProperty, CefV8Value::CreateString(name), V8_PROPERTY_ATTRIBUTE_READONLY);
    BuildWrapper(wrapper, dispatch.get());
    wrappers[name] = wrapper;
    dispatchers[name] = std::move(dispatch);
    return hr;
}

com::HRESULT CCefJSHandl::FindRunningExcel(com::ComPtr<com::IDispatch>& dispatch)
{
    com::ComPtr<com::IBindCtx> context;
    com::ComPtr<com::IRunningObjectTable> table;
    com::ComPtr<com::IEnumMoniker> monikers;
    com::HRESULT hr = com::CreateBindCtx(0, context.put());
    if (com::SUCCEEDED(hr))
        hr = com::GetRunningObjectTable(0, table.put());
    if (com::SUCCEEDED(hr))
        hr = table->EnumRunning(monikers.put());
    if (com::FAILED(hr))
        return hr;
    hr = kNotFound;
    com::ComPtr<com::IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == com::S_OK) {
        char16_t* displayName = nullptr;
        if (com::FAILED(moniker->GetDisplayName(context.get(), nullptr, &displayName)) || !displayName)
            continue;
        const bool excel = std::u16string_view(displayName) == kExcelRunningName;
        com::CoTaskMemFree(displayName);
        if (!excel)
            continue;
        com::ComPtr<com::IUnknown> running;
        hr = table->GetObject(moniker.get(), running.put());
        if (com::SUCCEEDED(hr))
            hr = running.as(com::IID_IDispatch, dispatch);
        if (com::SUCCEEDED(hr))
            break;
    }
    return hr;
}

void CCefJSHandl::BuildWrapper(const CefRefPtr<CefV8Value>& wrapper, com::IDispatch* dispatch)
{
    if (!wrapper || !wrapper->IsObject() || !dispatch)
        return;
    com::ComPtr<com::ITypeInfo> info;
    com::TYPEATTR* attributes = nullptr;
    if (com::SUCCEEDED(dispatch->GetTypeInfo(0, com::LOCALE_USER_DEFAULT, info.put()))
        && com::SUCCEEDED(info->GetTypeAttr(&attributes))) {
        for (com::UINT i = 0; i < attributes->cFuncs; ++i) {
            com::FUNCDESC* function = nullptr;
            if (com::FAILED(info->GetFuncDesc(i, &function)))
                continue;
            com::BSTR names[kMaxNames] = {};
            com::UINT count = 0;
            if (com::SUCCEEDED(info->GetNames(function->memid, names, kMaxNames, &count)) && count > 0) {
                const CefString functionName(com::BstrView(names[0]));
                // A function must not take the place of the object's name.
                if (!functionName.empty() && functionName != kObjectNameProperty)
                    wrapper->SetValue(functionName, CefV8Value::CreateFunction(functionName, this),
                                      V8_PROPERTY_ATTRIBUTE_READONLY);
            }
            for (com::UINT n = 0; n < count; ++n)
                com::SysFreeString(names[n]);
            info->ReleaseFuncDesc(function);
        }
        info->ReleaseTypeAttr(attributes);
    }
    // Also without type information: the page can always let the object go.
    wrapper->SetValue(kDeleteFunction, CefV8Value::CreateFunction(kDeleteFunction, this),
                      V8_PROPERTY_ATTRIBUTE_READONLY);
}

void CCefJSHandl::DeleteObject(const CefString& name)
{
    dispatchers.erase(name);
    wrappers.erase(name);
}

CefRefPtr<CefV8Value> CCefJSHandl::InvokeMethod(const CefString& name, const CefString& method,
                                                const CefV8ValueList& arguments)
{
    const auto found = dispatchers.find(name);
    if (found == dispatchers.end() || !found->second)
        return CefV8Value::CreateNull();
    // Every argument counts here (undefined and null are VT_EMPTY).
    std::vector<com::VARIANT> values;
    values.reserve(arguments.size());
    com::ArrayBudget budget;
    for (const CefRefPtr<CefV8Value>& argument : arguments)
        values.push_back(ScriptToVariant(argument, arrayArgs, budget));
    const com::DispatchCallResult call = com::callByName(found->second.get(), method.ToString16(), std::move(values));
    DestroyArrayArgs();
    if (com::FAILED(call.lookup))
        return failureText("Find FunName Failed:", call.lookup);
    if (com::FAILED(call.invoke))
        return failureText("Exec Function Failed:", call.invoke);
    return MethodResultToScript(call.value);
}
