#include "client/script/CefJSHandl.h"

#include "client/script/ScriptCall.h"
#include "client/script/ScriptLanguage.h"
#include "client/script/ScriptValueConversion.h"
#include "engine/cef/CefTask.h"
#include "shared/Messages.h"

#include <cassert>

namespace {

bool isAutomationFunction(const CefString& name)
{
    return name == CefString("CreateCOMObj") || name == CefString("GetExcelObj") ||
           name == CefString("DeleteCOMObj");
}

// The receiver's automation object name: its `cefObjName` as the script
// language makes it text (a number or null is a name too); the text
// "undefined", which an absent property gives, counts as empty.
CefString objectNameOf(const CefRefPtr<CefV8Value>& object)
{
    // No automation object has a longer name than a ProgID can have; a longer
    // text is no name of ours either.
    constexpr std::size_t kLongestName = 4096;
    const std::optional<std::u16string> name = ScriptToText(object->GetValue(CefString("cefObjName")), kLongestName);
    if (!name || *name == u"undefined")
        return {};
    return CefString(*name);
}

} // namespace

CCefJSHandl::CCefJSHandl(platform::WindowHandle hostWindow, CChromView* hostView)
    : hostWindow(hostWindow), hostView(hostView)
{
}

CCefJSHandl::~CCefJSHandl()
{
    DestroyArrayArgs();
    ReleaseAutomationObjects();
}

void CCefJSHandl::DetachHostView()
{
    hostWindow = {};
    hostView = nullptr;
    ReleaseAutomationObjects();
}

void CCefJSHandl::DestroyArrayArgs()
{
    for (com::SAFEARRAY* array : arrayArgs)
        com::SafeArrayDestroy(array);
    arrayArgs.clear();
}

void CCefJSHandl::ReleaseAutomationObjects()
{
    dispatchers.clear();
    wrappers.clear();
}

bool CCefJSHandl::Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                          CefRefPtr<CefV8Value>& retval, CefString&)
{
    assert(CefCurrentlyOn(TID_UI));
    if (!hostWindow || name.empty() || !object || !object->IsObject())
        return true;
    DestroyArrayArgs();

    const CefString objectName = objectNameOf(object);
    if (isAutomationFunction(name)) {
        if (CefRefPtr<CefV8Value> result = AutomationCall(name, objectName, arguments))
            retval = result;
        DestroyArrayArgs();
        return true;
    }
    if (!objectName.empty()) {
        retval = InvokeMethod(objectName, name, arguments);
        DestroyArrayArgs();
        return true;
    }

    // A page function: empty values are dropped, so later arguments move up.
    ScriptCallInfo call;
    call.name = name;
    com::ArrayBudget budget;
    for (const CefRefPtr<CefV8Value>& argument : arguments) {
        com::VARIANT value = ScriptToVariant(argument, arrayArgs, budget);
        if (value.vt != com::VT_EMPTY)
            call.args.push_back(std::move(value));
    }
    platform::sendMessage(hostWindow, tolvan::UM_SCRIPT_CALL, reinterpret_cast<platform::WPARAM>(&call),
                          reinterpret_cast<platform::LPARAM>(hostView));
    if (CefRefPtr<CefV8Value> result = VariantToScript(call.result))
        retval = result;
    DestroyArrayArgs();
    call.Clear();
    return true;
}
