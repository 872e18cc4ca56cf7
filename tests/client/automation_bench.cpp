// Measures automation from the page in the real client (not a test), on a
// private session bus:
//  - the round trip page -> local server method -> page (the demo server's
//    Add(1, 2), 10 000 calls), beside the bare page -> native call
//    (external.PlaySound, 10 000 calls) and a bare D-Bus round trip from C++
//    to the same method of the same server (10 000 blocking calls, a new
//    message each); the goal: the first at most the sum of the other two plus
//    30 us. Five rounds of all three; the medians are those of the rounds.
//    For comparison: page -> in-process method -> page (no bus), the same
//    with a method that sleeps 150 us (what blocking the engine thread
//    costs by itself), and the runtime's own call from C++;
//  - CreateCOMObj of an object with 300 methods whose server already runs,
//    as the page sees it (lookup, introspection, the wrapper and its way to
//    the page), and the runtime's part alone in C++ (creation and reading the
//    300 function descriptions); the goal: at most 10 ms.
// Page timers are coarse (Chromium rounds performance.now()), so page calls
// are timed in batches of 100; the median is that of the batch averages.
#include "ClientProcess.h"
#include "PrivateSessionBus.h"

#include "com/Apartment.h"
#include "com/Dispatch.h"
#include "com/DispatchCall.h"
#include "com/ObjectCreation.h"
#include "com/Registration.h"
#include "shared/WindowTitles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

using testsupport::median;

const char* kRoundTripScript = R"(
function batches(call) {
  var averages = [];
  for (var b = 0; b < 100; ++b) {
    var start = performance.now();
    for (var i = 0; i < 100; ++i)
      call(i);
    averages.push((performance.now() - start) * 1000 / 100);
  }
  averages.sort(function (a, b) { return a - b; });
  return averages[50].toFixed(1);
}
var demo = external.CreateCOMObj('Tolvan.AutomationDemo');
demo.Add(1, 2);
var method = batches(function () { demo.Add(1, 2); });
var native = batches(function (i) { external.PlaySound(i & 1); });
var inproc = external.CreateCOMObj('Test.InProc');
var inprocess = batches(function () { inproc.Add(1, 2); });
var paused = batches(function () { inproc.Pause(150); });
report('bench round ' + location.search.substring(1) + ' method_us=' + method + ' native_us=' + native +
       ' inprocess_us=' + inprocess + ' paused_us=' + paused);
)";

const char* kWrapperScript = R"(
external.CreateCOMObj('Test.ManyWarm');
var times = [];
for (var run = 0; run < 21; ++run) {
  var start = performance.now();
  var many = external.CreateCOMObj('Test.Many');
  times.push(performance.now() - start);
  if (typeof many.Method299 !== 'function') { report('bench wrapper incomplete'); break; }
  many.DeleteCOMObj();
}
times.sort(function (a, b) { return a - b; });
report('bench wrapper_ms=' + times[10].toFixed(2) + ' worst_ms=' + times[20].toFixed(2));
)";

// The value for `key` in the page's last line that starts with `marker`.
double reported(const DemoSite& site, const std::string& marker, const std::string& key)
{
    double value = -1;
    for (const auto& line : site.log()) {
        const auto at = line.find(key + "=");
        if (line.find("page: " + marker) != std::string::npos && at != std::string::npos)
            value = std::stod(line.substr(at + key.size() + 1));
    }
    return value;
}

// Blocking D-Bus calls of the demo server's Add on an object of our own.
double bareBusRoundTripMicroseconds()
{
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                        "bench");
    const QString service = "org.tolvan.AutomationDemo", interface = "org.tolvan.AutomationDemo";
    const QDBusMessage made = bus.call(
        QDBusMessage::createMethodCall(service, "/org/tolvan/AutomationDemo", interface, "NewObject"));
    if (made.type() != QDBusMessage::ReplyMessage)
        return -1;
    const QString path = made.arguments().first().value<QDBusObjectPath>().path();
    std::vector<double> times;
    for (int i = 0; i < 10000; ++i) {
        const auto start = std::chrono::steady_clock::now();
        QDBusMessage add = QDBusMessage::createMethodCall(service, path, interface, "Add");
        add.setArguments({1, 2});
        const QDBusMessage reply = bus.call(add);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (reply.type() != QDBusMessage::ReplyMessage)
            return -1;
    }
    return median(times);
}

// The runtime's call of the same method (callByName on its proxy).
double runtimeCallMicroseconds()
{
    com::CoInitialize(nullptr);
    com::CLSID clsid;
    com::ComPtr<com::IDispatch> object;
    if (com::FAILED(com::CLSIDFromProgID(u"Tolvan.AutomationDemo", &clsid))
        || com::FAILED(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_SERVER, com::IID_IDispatch, object.putVoid())))
        return -1;
    std::vector<double> times;
    for (int i = 0; i < 10000; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const com::DispatchCallResult call =
            com::callByName(object.get(), u"Add", {com::VARIANT::fromI4(1), com::VARIANT::fromI4(2)});
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (call.hr() != com::S_OK)
            return -1;
    }
    com::CoUninitialize();
    return median(times);
}

// CoCreateInstance of Test.Many and every function description with its names.
double runtimeWrapperMilliseconds()
{
    com::CoInitialize(nullptr);
    std::vector<double> times;
    for (int run = 0; run < 21; ++run) {
        const auto start = std::chrono::steady_clock::now();
        com::CLSID clsid;
        com::ComPtr<com::IDispatch> object;
        com::ComPtr<com::ITypeInfo> info;
        com::TYPEATTR* attributes = nullptr;
        if (com::FAILED(com::CLSIDFromProgID(u"Test.Many", &clsid))
            || com::FAILED(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_SERVER, com::IID_IDispatch, object.putVoid()))
            || com::FAILED(object->GetTypeInfo(0, com::LOCALE_USER_DEFAULT, info.put()))
            || com::FAILED(info->GetTypeAttr(&attributes)))
            return -1;
        for (com::UINT i = 0; i < attributes->cFuncs; ++i) {
            com::FUNCDESC* function = nullptr;
            info->GetFuncDesc(i, &function);
            com::BSTR names[256] = {};
            com::UINT count = 0;
            info->GetNames(function->memid, names, 256, &count);
            for (com::UINT n = 0; n < count; ++n)
                com::SysFreeString(names[n]);
            info->ReleaseFuncDesc(function);
        }
        info->ReleaseTypeAttr(attributes);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    com::CoUninitialize();
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testsupport::TempFolder data("tolvan-data"), systemData("tolvan-sysdata");
    testsupport::ScopedEnvironment desktop;
    desktop.set("XDG_DATA_HOME", data.path());
    desktop.set("XDG_DATA_DIRS", systemData.path());
    const std::string registrations = data.file("tolvan/automation");
    std::filesystem::create_directories(registrations);
    // One server with 300 methods, under two names: the first starts it.
    const std::string many = "BusName=org.tolvan.Test.Many\nObjectPath=/org/tolvan/Test\nInterface=org.tolvan.Test\n"
                             "Exec=" + testsupport::testDir() + "/automation_standin --name org.tolvan.Test.Many --methods 300\n";
    testsupport::writeFile(registrations + "/Test.ManyWarm.ini",
                           "[Automation]\nProgID=Test.ManyWarm\nCLSID={0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B70}\n" + many);
    // The tests' in-process server: a method call without the bus.
    testsupport::writeFile(registrations + "/Test.InProc.ini",
                           "[Automation]\nProgID=Test.InProc\nCLSID={6A4B8E2C-51D7-4C3A-8E19-27F04B6D93A5}\nLibrary=" +
                               testsupport::testDir() + "/libtolvan_test_inproc.so\n");
    std::filesystem::copy_file(testsupport::binDir() + "/automation/Tolvan.AutomationDemo.ini",
                               registrations + "/Tolvan.AutomationDemo.ini");
    testsupport::writeFile(registrations + "/Test.Many.ini",
                           "[Automation]\nProgID=Test.Many\nCLSID={0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B71}\n" + many);
    testsupport::PrivateSessionBus bus;
    if (bus.address().empty()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }

    DemoSite site;
    if (!site.running()) {
        std::fprintf(stderr, "the demo site did not start\n");
        return 1;
    }
    site.addPage("first.html", reportingPage(""));
    site.addPage("roundtrip.html", reportingPage(kRoundTripScript));
    site.addPage("wrapper.html", reportingPage(kWrapperScript));
    ClientInstallation installation(site);
    installation.addAutomationDemo();
    ClientEnvironment environment;
    auto client = startClient(installation, environment, {"-" + QString::fromStdString(site.url("/first.html"))});
    const platform::WindowHandle window = waitForWindow(std::string(tolvan::kClientWindowTitle));
    if (!window || !site.waitForLog("GET /first.html 200")) {
        std::fprintf(stderr, "the client did not start\n");
        return 1;
    }

    // Rounds that each measure all of them right after another, so that they
    // share what else the machine does at the time.
    constexpr int kRounds = 5;
    std::vector<double> methods, natives, inprocess, paused, bares, runtimes, bridge;
    for (int round = 1; round <= kRounds; ++round) {
        const std::string marker = "bench round " + std::to_string(round);
        sendAddress(window, site.url("/roundtrip.html?" + std::to_string(round)));
        if (!site.waitForLog("page: " + marker, 300000)) {
            std::fprintf(stderr, "the round-trip page did not report\n");
            return 1;
        }
        methods.push_back(reported(site, marker, "method_us"));
        natives.push_back(reported(site, marker, "native_us"));
        inprocess.push_back(reported(site, marker, "inprocess_us"));
        paused.push_back(reported(site, marker, "paused_us"));
        bares.push_back(bareBusRoundTripMicroseconds());
        runtimes.push_back(runtimeCallMicroseconds());
        bridge.push_back(methods.back() - natives.back() - bares.back());
        std::printf("round %d: page -> method -> page %.1f us, page -> PlaySound %.1f us, bare D-Bus %.1f us "
                    "(bridge's part %.1f us); page -> in-process method %.1f us, runtime call from C++ %.1f us\n",
                    round, methods.back(), natives.back(), bares.back(), bridge.back(), inprocess.back(),
                    runtimes.back());
    }
    std::printf("page -> local server method (Add) -> page: median %.1f us per call\n", median(methods));
    std::printf("page -> native call (external.PlaySound) -> page: median %.1f us per call\n", median(natives));
    std::printf("bare D-Bus round trip from C++ to the same method: median %.1f us\n", median(bares));
    std::printf("the bridge's part (method - PlaySound - bare, per round): median %.1f us (goal: at most 30 us)\n",
                median(bridge));
    std::printf("  page -> in-process method -> page (no bus): median %.1f us\n", median(inprocess));
    std::printf("  page -> in-process method sleeping 150 us -> page: median %.1f us (a blocked engine thread)\n",
                median(paused));
    std::printf("  the runtime's call of the same method from C++ (callByName): median %.1f us\n", median(runtimes));

    sendAddress(window, site.url("/wrapper.html"));
    if (!site.waitForLog("page: bench wrapper", 120000)) {
        std::fprintf(stderr, "the wrapper page did not report\n");
        return 1;
    }
    std::printf("CreateCOMObj of an object with 300 methods (server running), from the page: median %.2f ms, "
                "worst %.2f ms of 21 (goal: at most 10 ms)\n",
                reported(site, "bench wrapper", "wrapper_ms"), reported(site, "bench wrapper", "worst_ms"));
    std::printf("  of which the runtime (creation and 300 function descriptions, in C++): median %.2f ms\n",
                runtimeWrapperMilliseconds());

    tolvanctl({"close", QString::fromStdString(std::string(tolvan::kClientWindowTitle)), "--wparam", "1"});
    client->waitForExit(30000);
    return 0;
}
