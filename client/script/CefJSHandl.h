#pragma once
// The native side of `external`: one handler serves every native function of
// every page, on the engine's user-interface thread. A call is dispatched by
// name:
//
//  - CreateCOMObj, GetExcelObj, DeleteCOMObj: automation of other programs
//    (AutomationBridge.cpp): the page gets a wrapper, a script object whose
//    functions are the automation object's methods;
//  - a function of an object whose `cefObjName` is not empty (read as the
//    script language reads a value as text; the text "undefined" counts as
//    empty): a method of the automation object of that name;
//  - anything else: a page function. The converted arguments (empty values
//    dropped, so later ones move up) travel to the host view's window as
//    UM_SCRIPT_CALL, which waits for the page function, and its result comes
//    back to the page (undefined when it gives none).
//
// No call ever throws into the page. The automation objects live until the
// page deletes them, the host view goes or the handler ends.

#include "com/Dispatch.h"
#include "com/SafeArray.h"
#include "engine/cef/CefV8.h"
#include "platform/Windows.h"

#include <map>
#include <vector>

class CChromView;

class CCefJSHandl : public CefV8Handler {
public:
    CCefJSHandl(platform::WindowHandle hostWindow, CChromView* hostView);
    ~CCefJSHandl() override;

    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

    // The host view is going away: later calls give undefined, and the
    // automation objects are released.
    void DetachHostView();

private:
    void DestroyArrayArgs();
    void ReleaseAutomationObjects();

    // ---- automation (AutomationBridge.cpp) ----
    // CreateCOMObj, GetExcelObj and DeleteCOMObj as the page calls them;
    // `objectName` is the receiver's.
    CefRefPtr<CefV8Value> AutomationCall(const CefString& name, const CefString& objectName,
                                         const CefV8ValueList& arguments);
    com::HRESULT CreateObject(const CefString& name);
    com::HRESULT AttachRunningExcel();
    com::HRESULT FindRunningExcel(com::ComPtr<com::IDispatch>& dispatch);
    void BuildWrapper(const CefRefPtr<CefV8Value>& wrapper, com::IDispatch* dispatch);
    void DeleteObject(const CefString& name);
    CefRefPtr<CefV8Value> InvokeMethod(const CefString& name, const CefString& method, const CefV8ValueList& arguments);

    platform::WindowHandle hostWindow;
    std::map<CefString, CefRefPtr<CefV8Value>> wrappers;  // by object name
    std::vector<com::SAFEARRAY*> arrayArgs;  // arrays made for the current call
    std::map<CefString, com::ComPtr<com::IDispatch>> dispatchers;  // behind `wrappers`
    CChromView* hostView;

    IMPLEMENT_REFCOUNTING(CCefJSHandl);
};
