// The automation runtime against real servers on a private session bus: the
// registry, creation (started on demand, activated by the bus, in-process),
// type information, calls and their failures, the running object table.
#include "AutomationWorld.h"

#include "com/Apartment.h"
#include "com/ObjectCreation.h"
#include "com/Registration.h"
#include "com/RunningObjectTable.h"
#include "platform/Processes.h"

#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <filesystem>
#include <thread>

using namespace com;
using namespace automationtest;

namespace {

const std::string kStandinClsid = "{0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B60}";
const std::string kInProcClsid = "{6A4B8E2C-51D7-4C3A-8E19-27F04B6D93A5}";

std::string inProcLibrary() { return testsupport::testDir() + "/libtolvan_test_inproc.so"; }

class AutomationRuntime : public AutomationWorld {};

// Returns the display name of every moniker in the running object table, or an empty list if the
// table or its enumerator cannot be had. Each UTF-16 unit is narrowed to a char, which keeps ASCII
// names such as braced CLSIDs intact.
std::vector<std::string> runningDisplayNames()
{
    ComPtr<IRunningObjectTable> table;
    ComPtr<IEnumMoniker> monikers;
    std::vector<std::string> names;
    if (FAILED(GetRunningObjectTable(0, table.put())) || FAILED(table->EnumRunning(monikers.put())))
        return names;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
        char16_t* name = nullptr;
        if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name)))
            names.push_back(std::string(name, name + std::char_traits<char16_t>::length(name)));
        CoTaskMemFree(name);
    }
    return names;
}

} // namespace

// A file under XDG_DATA_HOME shadows one in XDG_DATA_DIRS whose ProgID differs only in case.
// Lookup ignores case, so "SHEET.application" finds CLSID …0001.
TEST(AutomationRegistry, FirstFileForAProgIdWinsWithoutRegardToCase)
{
    testsupport::TempFolder home("tolvan-data"), system("tolvan-sysdata");
    testsupport::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", home.path());
    environment.set("XDG_DATA_DIRS", system.path());
    // Each file goes to <folder>/tolvan/automation/ and starts with an [Automation] section.
    const auto write = [](const std::string& folder, const std::string& file, const std::string& text) {
        std::filesystem::create_directories(folder + "/tolvan/automation");
        testsupport::writeFile(folder + "/tolvan/automation/" + file, "[Automation]\n" + text);
    };
    const std::string bus = "BusName=org.tolvan.A\nObjectPath=/a\nInterface=org.tolvan.A\n";
    write(home.path(), "Sheet.Application.ini", "ProgID=Sheet.Application\nCLSID={00000000-0000-0000-0000-000000000001}\n" + bus);
    write(system.path(), "sheet.application.ini", "ProgID=sheet.application\nCLSID={00000000-0000-0000-0000-000000000002}\n" + bus);
    // The Library path is relative and is expected to resolve against the folder of its file.
    write(system.path(), "Lib.Only.ini", "ProgID=Lib.Only\nCLSID={00000000-0000-0000-0000-000000000003}\nLibrary=lib/x.so\n");
    // Files that do not count, each with its reason.
    write(home.path(), "Wrong.Name.ini", "ProgID=Other.Name\nCLSID={00000000-0000-0000-0000-000000000004}\n" + bus);
    // The CLSID lacks its braces.
    write(home.path(), "No.Clsid.ini", "ProgID=No.Clsid\nCLSID=00000000-0000-0000-0000-000000000005\n" + bus);
    // It names both a Library and a bus server.
    write(home.path(), "Both.Kinds.ini", "ProgID=Both.Kinds\nCLSID={00000000-0000-0000-0000-000000000006}\nLibrary=x.so\n" + bus);
    // The ObjectPath does not begin with '/'.
    write(home.path(), "Bad.Path.ini", "ProgID=Bad.Path\nCLSID={00000000-0000-0000-0000-000000000007}\n"
                                       "BusName=org.tolvan.A\nObjectPath=a/b\nInterface=org.tolvan.A\n");
    // The ProgID starts with a digit.
    write(home.path(), "1Digit.ini", "ProgID=1Digit\nCLSID={00000000-0000-0000-0000-000000000008}\n" + bus);

    const auto found = findClassByProgId("SHEET.application");
    ASSERT_TRUE(found);
    EXPECT_EQ(guidToString(found->clsid), "{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(findClassByProgId("Lib.Only")->library, system.path() + "/tolvan/automation/lib/x.so");
    // "Other.Name" is also not found, because the ProgID inside a file must match the file's name.
    for (const char* name : {"Other.Name", "Wrong.Name", "No.Clsid", "Both.Kinds", "Bad.Path", "1Digit"})
        EXPECT_FALSE(findClassByProgId(name)) << name;

    // The five problem files are Wrong.Name, No.Clsid, Both.Kinds, Bad.Path and 1Digit. The one
    // shadowed file is the system-wide sheet.application.ini.
    int problems = 0, shadowed = 0;
    for (const RegistrationFile& file : scanRegistrations()) {
        problems += !file.problem.empty();
        shadowed += file.shadowed;
    }
    EXPECT_EQ(problems, 5);
    EXPECT_EQ(shadowed, 1);

    // Only an initialised thread may ask.
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Sheet.Application", &clsid), CO_E_NOTINITIALIZED);
    CoInitialize(nullptr);
    // A second initialisation returns S_FALSE and still needs its own CoUninitialize, hence the
    // two calls below.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CLSIDFromProgID(u"Sheet.Application", &clsid), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"Not.Registered", &clsid), CO_E_CLASSSTRING);
    const CLSID unknown{0x12345678, 0, 0, {}};
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_SERVER, IID_IDispatch, object.putVoid()), REGDB_E_CLASSNOTREG);
    CoUninitialize();
    CoUninitialize();
    // Once both CoUninitialize calls have balanced the two initialisations, the thread counts as
    // uninitialised again.
    EXPECT_EQ(CLSIDFromProgID(u"Sheet.Application", &clsid), CO_E_NOTINITIALIZED);
}

// Lowercase hex is accepted and written back in uppercase. Rejected inputs: empty, unbraced, one
// digit short, a non-hex digit, and a wrong separator.
TEST(AutomationRegistry, GuidsReadAndWriteTheirBracedForm)
{
    const auto guid = guidFromString("{00024500-0000-0000-c000-000000000046}");
    ASSERT_TRUE(guid);
    EXPECT_EQ(guidToString(*guid), "{00024500-0000-0000-C000-000000000046}");
    for (const char* bad : {"", "00024500-0000-0000-C000-000000000046", "{00024500-0000-0000-C000-00000000004}",
                            "{00024500-0000-0000-C000-00000000004G}", "{00024500+0000-0000-C000-000000000046}"})
        EXPECT_FALSE(guidFromString(bad)) << bad;
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(u"{not a guid}", &clsid), CO_E_CLASSSTRING);
}

TEST_F(AutomationRuntime, ALocalServerStartsOnDemandAndDescribesItsFunctions)
{
    registerStandin("Test.Standin", kStandinClsid, "org.tolvan.Test.Standin");
    HRESULT hr = E_FAIL;
    ComPtr<IDispatch> object = createObject("test.STANDIN", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(object);
    EXPECT_EQ(standinStarts().size(), 1u);
    // A second creation uses the running server (the object at ObjectPath).
    ComPtr<IDispatch> second = createObject("Test.Standin");
    ASSERT_TRUE(second);
    EXPECT_EQ(standinStarts().size(), 1u);

    // For each function, keeps a copy of its FUNCDESC and its names: the function name first, then
    // its parameter names. After ReleaseFuncDesc, the copy's pointer fields point into freed
    // memory, so only its scalar fields are read below.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    std::map<std::u16string, FUNCDESC> functions;
    std::map<std::u16string, std::vector<std::u16string>> names;
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
        BSTR all[256] = {};
        UINT count = 0;
        ASSERT_EQ(info->GetNames(function->memid, all, 256, &count), S_OK);
        const std::u16string name(BstrView(all[0]));
        functions[name] = *function;
        for (UINT n = 0; n < count; ++n) {
            names[name].emplace_back(BstrView(all[n]));
            SysFreeString(all[n]);
        }
        info->ReleaseFuncDesc(function);
    }
    FUNCDESC none;
    // A null out-pointer gives E_POINTER. The index one past the last function gives
    // TYPE_E_ELEMENTNOTFOUND.
    EXPECT_EQ(info->GetFuncDesc(attributes->cFuncs, nullptr), E_POINTER);
    FUNCDESC* beyond = &none;
    EXPECT_EQ(info->GetFuncDesc(attributes->cFuncs, &beyond), TYPE_E_ELEMENTNOTFOUND);
    info->ReleaseTypeAttr(attributes);

    EXPECT_EQ(names[u"Sleep"], (std::vector<std::u16string>{u"Sleep", u"milliseconds"}));
    EXPECT_EQ(functions[u"Sleep"].cParams, 1);
    EXPECT_EQ(functions[u"Sleep"].elemdescFunc.tdesc.vt, VT_I4);
    EXPECT_EQ(functions[u"Give_aai"].elemdescFunc.tdesc.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(functions[u"Give_o"].elemdescFunc.tdesc.vt, VT_DISPATCH);
    // Properties: read with no argument, write with one.
    EXPECT_EQ(functions[u"Label"].cParams, 1);
    EXPECT_EQ(functions[u"Label"].cParamsOpt, 1);
    // Version takes no argument, and Secret can only be written: its read form has no optional
    // parameter and no return type.
    EXPECT_EQ(functions[u"Version"].cParams, 0);
    EXPECT_EQ(functions[u"Secret"].cParamsOpt, 0);
    EXPECT_EQ(functions[u"Secret"].elemdescFunc.tdesc.vt, VT_EMPTY);

    // Names: exactly, else without regard to case.
    EXPECT_EQ(describe(call(object.get(), u"pid").value), describe(call(object.get(), u"Pid").value));
    EXPECT_EQ(call(object.get(), u"NoSuchMethod").hr, DISP_E_UNKNOWNNAME);
}

// Label reads and writes a string. An I4 is not converted and gives a type mismatch. Version
// refuses an argument, and Secret requires exactly one.
TEST_F(AutomationRuntime, PropertiesReadAndWriteAsFunctions)
{
    registerStandin("Test.Standin", kStandinClsid, "org.tolvan.Test.Standin");
    ComPtr<IDispatch> object = createObject("Test.Standin");
    ASSERT_TRUE(object);
    EXPECT_EQ(describe(call(object.get(), u"Label").value), "BSTR:标签");
    EXPECT_EQ(call(object.get(), u"Label", {VARIANT::fromString(u"新")}).hr, S_OK);
    EXPECT_EQ(describe(call(object.get(), u"Label").value), "BSTR:新");
    EXPECT_EQ(call(object.get(), u"Label", {VARIANT::fromI4(1)}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(call(object.get(), u"Version", {VARIANT::fromString(u"2")}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(call(object.get(), u"Secret").hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(call(object.get(), u"Secret", {VARIANT::fromI4(4)}).hr, S_OK);
}

TEST_F(AutomationRuntime, CallsFailWithTheirAutomationCodes)
{
    registerStandin("Test.Standin", kStandinClsid, "org.tolvan.Test.Standin");
    ComPtr<IDispatch> object = createObject("Test.Standin");
    ASSERT_TRUE(object);

    EXPECT_EQ(call(object.get(), u"Sleep").hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(call(object.get(), u"Sleep", {VARIANT::fromI4(1), VARIANT::fromI4(2)}).hr, DISP_E_BADPARAMCOUNT);
    // argErr 0 names the first argument, the string that did not convert.
    const CallResult mismatch = call(object.get(), u"Sleep", {VARIANT::fromString(u"10")});
    EXPECT_EQ(mismatch.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(mismatch.argErr, 0u);
    const CallResult refused = call(object.get(), u"Fail");
    EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
    // The exception source and description carry the D-Bus error name and message.
    EXPECT_EQ(refused.exceptionSource, "org.tolvan.Test.Error.Refused");
    EXPECT_EQ(refused.exceptionDescription, "refused on purpose");
    EXPECT_EQ(describe(call(object.get(), u"Sleep", {VARIANT::fromI4(50)}).value), "I4:50");

    // The proxy belongs to the thread that made it.
    HRESULT elsewhere = S_OK;
    // The call is made from a thread that did not create the proxy.
    std::thread([&] { elsewhere = call(object.get(), u"Pid").hr; }).join();
    EXPECT_EQ(elsewhere, RPC_E_WRONG_THREAD);

    // A server that ended fails the next call at once; it is not started again.
    const pid_t server = pid_t(call(object.get(), u"Pid").value.lVal);
    ASSERT_TRUE(platform::terminateProcess(server));
    ASSERT_TRUE(platform::waitForProcessEnd(server, 5000));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(call(object.get(), u"Pid").hr, RPC_E_DISCONNECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(standinStarts().size(), 1u);
    // A new creation starts it again.
    ComPtr<IDispatch> again = createObject("Test.Standin");
    ASSERT_TRUE(again);
    EXPECT_EQ(standinStarts().size(), 2u);
    EXPECT_EQ(call(again.get(), u"Pid").hr, S_OK);
}

// The server is killed 300 ms into a 20-second Sleep. The call must fail within 5 s, so the
// runtime notices the server's end while the call is still waiting.
TEST_F(AutomationRuntime, ACallInProgressWhenItsServerDiesFailsAtOnce)
{
    registerStandin("Test.Standin", kStandinClsid, "org.tolvan.Test.Standin");
    ComPtr<IDispatch> object = createObject("Test.Standin");
    ASSERT_TRUE(object);
    const pid_t server = pid_t(call(object.get(), u"Pid").value.lVal);
    std::thread killer([server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::terminateProcess(server);
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(call(object.get(), u"Sleep", {VARIANT::fromI4(20000)}).hr, RPC_E_DISCONNECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    killer.join();
}

TEST_F(AutomationRuntime, ServersThatCannotStartFailCreation)
{
    // The program ends before its name appears: no wait for the bound.
    registerStandin("Test.Quitter", kStandinClsid, "org.tolvan.Test.Quitter", "--exit-at-once");
    HRESULT hr = S_OK;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(createObject("Test.Quitter", &hr));
    EXPECT_EQ(hr, CO_E_SERVER_EXEC_FAILURE);
    // Quitting at once must fail creation quickly, well within 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));

    // The Exec program does not exist.
    registerClass("Test.Nothing", "{0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B61}",
                  {{"BusName", "org.tolvan.Test.Nothing"}, {"ObjectPath", "/x"}, {"Interface", "org.tolvan.X"},
                   {"Exec", "/no/such/program"}});
    EXPECT_FALSE(createObject("Test.Nothing", &hr));
    EXPECT_EQ(hr, CO_E_SERVER_EXEC_FAILURE);

    // A running server whose object lacks the registered interface.
    registerClass("Test.Other", "{0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B62}",
                  {{"BusName", "org.tolvan.Test.Other"}, {"ObjectPath", "/org/tolvan/Test"},
                   {"Interface", "org.tolvan.Elsewhere"}, {"Exec", standinCommand("org.tolvan.Test.Other")}});
    EXPECT_FALSE(createObject("Test.Other", &hr));
    // The server runs, but its object lacks the registered interface.
    EXPECT_EQ(hr, E_NOINTERFACE);

    // Without a session bus nothing local can be made.
    registerStandin("Test.Standin", kStandinClsid, "org.tolvan.Test.Standin");
    // The variable is restored when the scope ends.
    testsupport::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/bus"));
    EXPECT_FALSE(createObject("Test.Standin", &hr));
    EXPECT_EQ(hr, CO_E_SERVER_EXEC_FAILURE);
}

class ActivatedServer : public AutomationWorld {
protected:
    void SetUp() override
    {
        // The bus reads its service files when it starts.
        writeServiceFile("org.tolvan.Test.Activated", standinCommand("org.tolvan.Test.Activated"));
        AutomationWorld::SetUp();
    }
};

TEST_F(ActivatedServer, TheBusStartsAServerItCanActivate)
{
    // No Exec: only the bus can start it.
    registerClass("Test.Activated", kStandinClsid,
                  {{"BusName", "org.tolvan.Test.Activated"}, {"ObjectPath", "/org/tolvan/Test"},
                   {"Interface", "org.tolvan.Test"}});
    ComPtr<IDispatch> object = createObject("Test.Activated");
    ASSERT_TRUE(object);
    // The server is counted as started once, although only the bus could have started it.
    EXPECT_EQ(standinStarts().size(), 1u);
    EXPECT_EQ(call(object.get(), u"Give_i").value.lVal, -7);
}

TEST_F(AutomationRuntime, TheRunningObjectTableListsRegisteredClassesWhoseNameHasAnOwner)
{
    registerStandin("Test.Standin", kStandinClsid, "org.tolvan.Test.Standin");
    registerStandin("Test.Idle", "{0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B63}", "org.tolvan.Test.Idle");
    // Registered classes whose servers are not running are not listed.
    EXPECT_TRUE(runningDisplayNames().empty());

    ComPtr<IDispatch> created = createObject("Test.Standin");
    ASSERT_TRUE(created);
    // A running class appears as "!" followed by its braced CLSID.
    EXPECT_EQ(runningDisplayNames(), std::vector<std::string>{"!" + kStandinClsid});

    ComPtr<IRunningObjectTable> table;
    ComPtr<IBindCtx> context;
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    ASSERT_EQ(GetRunningObjectTable(0, table.put()), S_OK);
    ASSERT_EQ(table->EnumRunning(monikers.put()), S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(monikers->Next(1, moniker.put(), nullptr), S_OK);
    ComPtr<IUnknown> running;
    // Binding through the listed moniker reaches the same server as the created object, as the
    // equal Pid values show.
    ASSERT_EQ(table->GetObject(moniker.get(), running.put()), S_OK);
    ComPtr<IDispatch> attached;
    ASSERT_EQ(running.as(IID_IDispatch, attached), S_OK);
    EXPECT_EQ(call(attached.get(), u"Pid").value.lVal, call(created.get(), u"Pid").value.lVal);

    // A server that ends leaves the table with its name.
    const pid_t server = pid_t(call(created.get(), u"Pid").value.lVal);
    platform::terminateProcess(server);
    platform::waitForProcessEnd(server, 5000);
    // The table is polled until it empties, so the entry need not leave at the very moment the
    // process ends.
    ASSERT_TRUE(testsupport::waitUntil([] { return runningDisplayNames().empty(); }));
    EXPECT_EQ(table->GetObject(moniker.get(), running.put()), MK_E_UNAVAILABLE);
    EXPECT_EQ(table->IsRunning(moniker.get()), S_FALSE);
}

TEST_F(AutomationRuntime, InProcessLibrariesServeTheirClassesAndReleaseThem)
{
    registerClass("Test.InProc", kInProcClsid, {{"Library", inProcLibrary()}});
    ComPtr<IDispatch> first = createObject("Test.InProc");
    ASSERT_TRUE(first);
    EXPECT_EQ(describe(call(first.get(), u"Add", {VARIANT::fromI4(2), VARIANT::fromI4(3)}).value), "I4:5");
    EXPECT_EQ(call(first.get(), u"Add", {VARIANT::fromI4(2)}).hr, DISP_E_BADPARAMCOUNT);
    // The array has lower bound 1 and holds 10, 20 and 30.
    EXPECT_EQ(describe(call(first.get(), u"NumbersFromOne").value), "I4@1[10,20,30]");
    {
        ComPtr<IDispatch> second = createObject("Test.InProc");
        // Alive counts the library's live objects: two while `second` exists, one after it is
        // released at the end of the block.
        EXPECT_EQ(call(first.get(), u"Alive").value.lVal, 2);
    }
    EXPECT_EQ(call(first.get(), u"Alive").value.lVal, 1);

    // Only the kinds the caller allows.
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"Test.InProc", &clsid), S_OK);
    ComPtr<IDispatch> local;
    // A class that has only a Library is not offered when the caller allows only a local server.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, local.putVoid()), REGDB_E_CLASSNOTREG);

    HRESULT hr = S_OK;
    registerClass("Test.Missing", "{6A4B8E2C-51D7-4C3A-8E19-27F04B6D93A6}", {{"Library", "no-such-library.so"}});
    EXPECT_FALSE(createObject("Test.Missing", &hr));
    EXPECT_EQ(hr, CO_E_DLLNOTFOUND);
    Dl_info libc{};
    // (A function no sanitizer wraps: a wrapped one lies in the test program.)
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &libc), 0);
    // The C library is a real library that lacks the library entry point the runtime looks for, so
    // creation gives CO_E_ERRORINDLL.
    registerClass("Test.NoEntry", "{6A4B8E2C-51D7-4C3A-8E19-27F04B6D93A7}", {{"Library", libc.dli_fname}});
    EXPECT_FALSE(createObject("Test.NoEntry", &hr));
    EXPECT_EQ(hr, CO_E_ERRORINDLL);
    // The test library loads, but it does not serve this CLSID.
    registerClass("Test.Foreign", "{6A4B8E2C-51D7-4C3A-8E19-27F04B6D93A8}", {{"Library", inProcLibrary()}});
    EXPECT_FALSE(createObject("Test.Foreign", &hr));
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
}
