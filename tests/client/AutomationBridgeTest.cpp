// Automation from the page over the fake engine, with an in-process server
// (the tests' library): wrappers, method calls with their results and error
// texts, deletion, the receiver's object name, and the release of every
// object when the host view goes.
#include "ClientHarness.h"

#include "client/script/ExcelApplication.h"

#include <dlfcn.h>
#include <filesystem>

using engine::fake::CallFunction;
using engine::fake::CallMethod;

namespace {

const std::string kLibrary = testsupport::testDir() + "/libtolvan_test_inproc.so";

CefRefPtr<CefV8Value> Int(int value) { return CefV8Value::CreateInt(value); }
CefRefPtr<CefV8Value> Text(const char* value) { return CefV8Value::CreateString(CefString(value)); }

// The in-process objects alive, asked of the library itself.
int objectsAlive()
{
    void* library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto alive = library ? reinterpret_cast<int (*)()>(dlsym(library, "TolvanTestObjectsAlive")) : nullptr;
    const int count = alive ? alive() : -1;
    if (library)
        dlclose(library);
    return count;
}

class AutomationBridge : public ClientHarness {
protected:
    void SetUp() override
    {
        const std::string folder = desktopFolder.file("tolvan/automation");
        std::filesystem::create_directories(folder);
        testsupport::writeFile(folder + "/Test.InProc.ini",
                               "[Automation]\nProgID=Test.InProc\nCLSID={6A4B8E2C-51D7-4C3A-8E19-27F04B6D93A5}\n"
                               "Library=" + kLibrary + "\n");
        testsupport::writeFile(folder + "/Test.Untyped.ini",
                               "[Automation]\nProgID=Test.Untyped\nCLSID={6A4B8E2C-51D7-4C3A-8E19-27F04B6D93A9}\n"
                               "Library=" + kLibrary + "\n");
        browser = waitForBrowser();
        ASSERT_TRUE(browser);
        external = browser->CreateContext()->GetGlobal()->GetValue(CefString("external"));
        ASSERT_TRUE(external);
    }

    CefRefPtr<CefV8Value> create(const char* progId)
    {
        return CallMethod(external, CefString("CreateCOMObj"), {Text(progId)}).retval;
    }

    CefRefPtr<CefV8Value> invoke(const CefRefPtr<CefV8Value>& wrapper, const char* method, CefV8ValueList arguments = {})
    {
        return CallMethod(wrapper, CefString(method), arguments).retval;
    }

    std::string text(const CefRefPtr<CefV8Value>& value) { return value ? value->GetStringValue().ToString() : "<none>"; }

    CefRefPtr<FakeBrowser> browser;
    CefRefPtr<CefV8Value> external;
};

} // namespace

TEST_F(AutomationBridge, AWrapperCallsTheObjectsMethodsAndReportsFailuresAsText)
{
    CefRefPtr<CefV8Value> wrapper = create("Test.InProc");
    ASSERT_TRUE(wrapper && wrapper->IsObject());
    EXPECT_EQ(text(wrapper->GetValue(CefString("cefObjName"))), "Test.InProc");
    std::vector<CefString> keys;
    wrapper->GetKeys(keys);
    std::vector<std::string> names;
    for (const CefString& key : keys)
        names.push_back(key.ToString());
    // A method named cefObjName does not take the place of the name.
    EXPECT_EQ(names, (std::vector<std::string>{"cefObjName", "Add", "NumbersFromOne", "Matrix", "Flags", "Variants",
                                               "Self", "Alive", "Pause", "DeleteCOMObj"}));
    // The same ProgID gives the same wrapper and no second object.
    EXPECT_TRUE(create("Test.InProc")->IsSame(wrapper));
    EXPECT_EQ(objectsAlive(), 1);

    EXPECT_EQ(invoke(wrapper, "Add", {Int(2), Int(3)})->GetIntValue(), 5);
    // A function of the handler whose name the object does not know (a page
    // can call one wrapper's function on another).
    CefRefPtr<CefV8Handler> handler = wrapper->GetValue(CefString("Add"))->GetFunctionHandler();
    EXPECT_EQ(text(CallFunction(CefV8Value::CreateFunction(CefString("Quit"), handler), wrapper, {}).retval),
              "Find FunName Failed:80020006");
    EXPECT_EQ(text(invoke(wrapper, "Add", {Text("2"), Int(3)})), "Exec Function Failed:80020005");
    EXPECT_EQ(text(invoke(wrapper, "Add", {Int(2)})), "Exec Function Failed:8002000e");
    // undefined and null count as arguments here (VT_EMPTY).
    EXPECT_EQ(text(invoke(wrapper, "Add", {Int(2), CefV8Value::CreateNull()})), "Exec Function Failed:80020005");

    CefRefPtr<CefV8Value> numbers = invoke(wrapper, "NumbersFromOne");
    ASSERT_TRUE(numbers && numbers->IsArray());
    EXPECT_EQ(numbers->GetArrayLength(), 4);
    EXPECT_FALSE(numbers->HasValue(0));
    EXPECT_EQ(numbers->GetValue(3)->GetIntValue(), 30);
    CefRefPtr<CefV8Value> matrix = invoke(wrapper, "Matrix");  // 2 x 3: page[k][i] = (i, k)
    ASSERT_EQ(matrix->GetArrayLength(), 3);
    EXPECT_EQ(matrix->GetValue(2)->GetValue(1)->GetDoubleValue(), 1.2);
    EXPECT_TRUE(invoke(wrapper, "Flags")->GetValue(0)->IsNull());
    EXPECT_TRUE(invoke(wrapper, "Variants")->IsNull());
    EXPECT_TRUE(invoke(wrapper, "Self")->IsNull());  // another object is out of the page's reach
}

TEST_F(AutomationBridge, DeletedObjectsAnswerNullAndAreMadeAgainOnTheNextCreation)
{
    CefRefPtr<CefV8Value> wrapper = create("Test.InProc");
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(invoke(wrapper, "DeleteCOMObj"), nullptr);
    EXPECT_EQ(objectsAlive(), 0);
    EXPECT_TRUE(invoke(wrapper, "Add", {Int(1), Int(1)})->IsNull());

    CefRefPtr<CefV8Value> again = create("Test.InProc");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->IsSame(wrapper));
    EXPECT_EQ(objectsAlive(), 1);
    // The old wrapper names the same object again.
    EXPECT_EQ(invoke(wrapper, "Add", {Int(1), Int(1)})->GetIntValue(), 2);

    // Names that nothing registers, other spellings of Excel, and Excel
    // without a registered program give undefined.
    EXPECT_EQ(create("Not.Registered"), nullptr);
    EXPECT_EQ(create("excel.application"), nullptr);
    EXPECT_EQ(CallMethod(external, CefString("CreateCOMObj"), {}).retval, nullptr);
    EXPECT_EQ(CallMethod(external, CefString("CreateCOMObj"), {Int(5)}).retval, nullptr);
    EXPECT_EQ(ExcelProgram(), "");
    EXPECT_EQ(create("Excel.Application"), nullptr);
    EXPECT_EQ(CallMethod(external, CefString("GetExcelObj"), {}).retval, nullptr);

    // The host view going releases every object.
    delete app.m_pMainWnd;
    app.m_pMainWnd = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(objectsAlive(), 0);
}

TEST_F(AutomationBridge, AnObjectWithoutTypeInformationCanStillBeLetGo)
{
    CefRefPtr<CefV8Value> wrapper = create("Test.Untyped");
    ASSERT_TRUE(wrapper);
    std::vector<CefString> keys;
    wrapper->GetKeys(keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].ToString(), "cefObjName");
    EXPECT_EQ(keys[1].ToString(), "DeleteCOMObj");
    EXPECT_EQ(objectsAlive(), 1);
    invoke(wrapper, "DeleteCOMObj");
    EXPECT_EQ(objectsAlive(), 0);
}

TEST_F(AutomationBridge, TheReceiversObjectNameIsItsTextAndUndefinedIsNone)
{
    CefRefPtr<CefV8Value> wrapper = create("Test.InProc");
    ASSERT_TRUE(wrapper);
    CefRefPtr<CefV8Handler> handler = wrapper->GetValue(CefString("Add"))->GetFunctionHandler();
    const auto callAddOn = [&](CefRefPtr<CefV8Value> name) {
        CefRefPtr<CefV8Value> receiver = CefV8Value::CreateObject();
        receiver->SetValue(CefString("cefObjName"), name);
        return CallFunction(CefV8Value::CreateFunction(CefString("Add"), handler), receiver, {Int(1), Int(2)}).retval;
    };
    // A copy from the page with the name of a live object reaches it.
    EXPECT_EQ(callAddOn(Text("Test.InProc"))->GetIntValue(), 3);
    // A number or null is a name (of nothing here); so is an array's text.
    EXPECT_TRUE(callAddOn(Int(5))->IsNull());
    EXPECT_TRUE(callAddOn(CefV8Value::CreateNull())->IsNull());
    // The text "undefined" is no name: the call is a page function's, and
    // no page function is called Add.
    EXPECT_EQ(callAddOn(Text("undefined")), nullptr);
    EXPECT_EQ(callAddOn(CefV8Value::CreateUndefined()), nullptr);
}
