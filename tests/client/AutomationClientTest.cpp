// Automation from real pages in the real client, on a private session bus:
// the demo server, a server of the test's own started on demand or by the
// bus, an in-process library, Excel found through the desktop's program for
// workbooks, and array arguments a page makes too large.
#include "ClientProcess.h"
#include "PrivateSessionBus.h"

#include "platform/Processes.h"
#include "shared/WindowTitles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

const std::string kTitle(tolvan::kClientWindowTitle);
const std::string kExcelClsid = "{00024500-0000-0000-C000-000000000046}";
const std::string kStandin = testsupport::testDir() + "/automation_standin";
// The standin's bus name when started without arguments (as a desktop
// file's program is).
const std::string kStandinDefaultName = "org.tolvan.Test.Standin";

class AutomationClient : public ::testing::Test {
protected:
    AutomationClient()
    {
        // The desktop's registrations are the test's own; the MIME database
        // stays reachable.
        std::filesystem::create_directories(data.file("tolvan/automation"));
        std::filesystem::create_directories(data.file("dbus-1/services"));
        std::filesystem::create_directories(data.file("applications"));
        std::filesystem::create_directory_symlink("/usr/share/mime", systemData.file("mime"));
        environment.set("XDG_DATA_HOME", data.path());
        environment.set("XDG_DATA_DIRS", systemData.path());
        environment.set("XDG_CONFIG_DIRS", systemData.path());
        installation.addAutomationDemo();
    }

    // The bus starts after the test wrote its service files.
    void startBus()
    {
        bus = std::make_unique<testsupport::PrivateSessionBus>();
        ASSERT_FALSE(bus->address().empty()) << "dbus-daemon did not start";
    }

    void start()
    {
        ASSERT_TRUE(site.running());
        if (!bus)
            startBus();
        site.addPage("first.html", reportingPage(""));
        client = startClient(installation, environment, {"-" + QString::fromStdString(site.url("/first.html"))});
        window = waitForWindow(kTitle);
        ASSERT_TRUE(window) << "the client's window did not appear";
        ASSERT_TRUE(site.waitForLog("GET /first.html 200"));
    }

    void registerClass(const std::string& progId, const std::string& clsid, const std::string& keys)
    {
        testsupport::writeFile(data.file("tolvan/automation/" + progId + ".ini"),
                               "[Automation]\nProgID=" + progId + "\nCLSID=" + clsid + "\n" + keys);
    }

    std::string standinKeys(const std::string& busName, bool exec = true)
    {
        return "BusName=" + busName + "\nObjectPath=/org/tolvan/Test\nInterface=org.tolvan.Test\n" +
               (exec ? "Exec=" + kStandin + " --name " + busName + " --log " + data.file("starts.log") + "\n" : "");
    }

    int standinStarts() const
    {
        const std::string log = testsupport::readFile(data.file("starts.log"));
        return int(std::count(log.begin(), log.end(), '\n'));
    }

    // Loads a page whose script fills the object `r` and reports it; gives
    // what it reported.
    QJsonObject results(const std::string& name, const std::string& script, int timeoutMs = 60000)
    {
        const std::string marker = "results " + name + " ";
        site.addPage(name, reportingPage("var r = {};\n" + script + "\nreport('" + marker + "' + JSON.stringify(r));"));
        sendAddress(window, site.url("/" + name));
        if (!site.waitForLog("page: " + marker, timeoutMs)) {
            ADD_FAILURE() << name << " reported nothing";
            return {};
        }
        for (const std::string& line : site.log())
            if (const auto at = line.find("page: " + marker); at != std::string::npos)
                return QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(at + 6 + marker.size()))).object();
        return {};
    }

    DemoSite site;
    ClientInstallation installation{site};
    ClientEnvironment environment;
    testsupport::TempFolder data{"tolvan-data"};
    testsupport::TempFolder systemData{"tolvan-sysdata"};
    std::unique_ptr<testsupport::PrivateSessionBus> bus;
    std::unique_ptr<testsupport::RunningProgram> client;
    platform::WindowHandle window;
};

QJsonValue json(const char* text) { return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0); }

} // namespace

TEST_F(AutomationClient, PagesDriveTheDemoServerAndSeeEveryKindOfResult)
{
    start();
    const QJsonObject r = results("demo.html", R"(
var demo = external.CreateCOMObj('Tolvan.AutomationDemo');
r.same = external.CreateCOMObj('Tolvan.AutomationDemo') === demo;
r.name = demo.cefObjName;
r.add = demo.Add(2, 3);
r.half = demo.Half(5);
r.greet = demo.Greet('站点');
r.even = demo.IsEven(4);
r.range = demo.Range(3);
r.table = demo.Table(2, 3);
r.mixed = demo.Mixed();
r.child = demo.Child();
r.sum = demo.Sum([1, 2.5, '3']);
r.fail = demo.Fail('boom');
r.mismatch = demo.Add('x', 1);
r.count = demo.Add(1);
r.unknown = external.PlaySound.call(demo, 1);
r.title = demo.Title();
demo.Title('新标题');
r.newTitle = demo.Title();
r.calls = demo.Count();
demo.DeleteCOMObj();
r.deleted = demo.Add(1, 1);
var fresh = external.CreateCOMObj('Tolvan.AutomationDemo');
r.fresh = fresh !== demo && fresh.Count();
r.otherCase = typeof external.CreateCOMObj('excel.application');
r.noExcel = typeof external.GetExcelObj();
)");
    EXPECT_EQ(r["same"], true);
    EXPECT_EQ(r["name"], "Tolvan.AutomationDemo");
    EXPECT_EQ(r["add"], 5);
    EXPECT_EQ(r["half"], 2.5);
    EXPECT_EQ(r["greet"], "你好，站点");
    EXPECT_EQ(r["even"], true);
    EXPECT_EQ(r["range"], json("[1,2,3]"));
    // Two rows of three: the page's outer index is the second dimension.
    EXPECT_EQ(r["table"], json("[[11,21],[12,22],[13,23]]"));
    EXPECT_EQ(r["mixed"], QJsonValue::Null);
    EXPECT_EQ(r["child"], QJsonValue::Null);
    // [1, 2.5, '3'] is an integer array {1, 2, 3}.
    EXPECT_EQ(r["sum"], 6);
    EXPECT_EQ(r["fail"], "Exec Function Failed:80020009");
    EXPECT_EQ(r["mismatch"], "Exec Function Failed:80020005");
    EXPECT_EQ(r["count"], "Exec Function Failed:8002000e");
    EXPECT_EQ(r["unknown"], "Find FunName Failed:80020006");
    EXPECT_EQ(r["title"], "演示对象");
    EXPECT_EQ(r["newTitle"], "新标题");
    EXPECT_EQ(r["calls"], 11);  // the methods that reached it, this one too
    EXPECT_EQ(r["deleted"], QJsonValue::Null);
    EXPECT_EQ(r["fresh"], 1);  // a new object of its own
    EXPECT_EQ(r["otherCase"], "undefined");
    EXPECT_EQ(r["noExcel"], "undefined");
}

TEST_F(AutomationClient, ServersOfTheirOwnStartOnDemandAndFailAtOnceOnceKilled)
{
    registerClass("Test.Standin", "{0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B60}", standinKeys("org.tolvan.Test.Standin"));
    // Started by the bus, which reads its service files when it starts.
    testsupport::writeFile(data.file("dbus-1/services/org.tolvan.Test.Activated.service"),
                           "[D-BUS Service]\nName=org.tolvan.Test.Activated\nExec=" + kStandin +
                               " --name org.tolvan.Test.Activated --log " + data.file("starts.log") + "\n");
    registerClass("Test.Activated", "{0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B61}", standinKeys("org.tolvan.Test.Activated", false));
    registerClass("Test.InProc", "{6A4B8E2C-51D7-4C3A-8E19-27F04B6D93A5}",
                  "Library=" + testsupport::testDir() + "/libtolvan_test_inproc.so\n");
    start();
    EXPECT_EQ(standinStarts(), 0);

    QJsonObject r = results("own.html", R"(
var own = external.CreateCOMObj('Test.Standin');
r.pid = own.Pid();
r.label = own.Label();
r.matrix = own.Take_aai([[1, 2], [3, 4, 5]]);
r.text = own.Take_as(['a', 7, null]);
r.activated = external.CreateCOMObj('Test.Activated').Give_i();
var inproc = external.CreateCOMObj('Test.InProc');
r.inproc = inproc.Add(20, 22);
r.fromOne = inproc.NumbersFromOne();
r.flags = inproc.Flags();
)");
    EXPECT_GT(r["pid"].toInt(), 0);
    EXPECT_EQ(r["label"], "标签");
    EXPECT_EQ(r["matrix"], "aai [[1,2],[3,4]]");
    EXPECT_EQ(r["text"], "as [\"a\",\"7\",\"null\"]");
    EXPECT_EQ(r["activated"], -7);
    EXPECT_EQ(r["inproc"], 42);
    EXPECT_EQ(r["fromOne"], json("[null,10,20,30]"));  // element 0 is empty
    EXPECT_EQ(r["flags"], json("[null,null]"));
    EXPECT_EQ(standinStarts(), 2);

    // The server ends between two calls: the next one fails at once.
    const pid_t server = pid_t(r["pid"].toInt());
    ASSERT_TRUE(platform::terminateProcess(server));
    ASSERT_TRUE(platform::waitForProcessEnd(server, 5000));
    r = results("killed.html", R"(
var own = external.CreateCOMObj('Test.Standin');
var before = Date.now();
r.pid = own.Pid();
r.ms = Date.now() - before;
)");
    EXPECT_EQ(r["pid"], "Exec Function Failed:80010108");
    EXPECT_LT(r["ms"].toInt(), 2000);
    EXPECT_EQ(standinStarts(), 2);
}

TEST_F(AutomationClient, ExcelIsTheWorkbookProgramThatRegistersExcelsClass)
{
    // A spreadsheet of the test's own: the desktop's program for workbooks,
    // registered for Excel's application class on the bus.
    testsupport::writeFile(data.file("applications/sheet-standin.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Sheet\nExec=" + kStandin +
                               " %f\nMimeType=application/vnd.ms-excel;\n");
    testsupport::writeFile(data.file("applications/mimeapps.list"),
                           "[Default Applications]\napplication/vnd.ms-excel=sheet-standin.desktop\n");
    registerClass("Sheet.Application", kExcelClsid, standinKeys(kStandinDefaultName, false));
    start();
    QJsonObject r = results("excel.html", R"(
r.before = typeof external.GetExcelObj();
var excel = external.CreateCOMObj('Excel.Application');
r.name = excel.cefObjName;
r.version = excel.Version();
var attached = external.GetExcelObj();
r.attached = attached !== excel && attached.cefObjName;
r.pid = attached.Pid();
r.samePid = excel.Pid() === r.pid;
)");
    EXPECT_EQ(r["before"], "undefined");
    EXPECT_EQ(r["name"], "Excel.Application");
    EXPECT_EQ(r["version"], "1.0");
    EXPECT_EQ(r["attached"], "Excel.Application");
    EXPECT_EQ(r["samePid"], true);
    const pid_t sheet = pid_t(r["pid"].toInt());
    ASSERT_GT(sheet, 0);
    platform::terminateProcess(sheet);
}

TEST_F(AutomationClient, AnExcelThatNeverRegistersEndsTheWaitAtItsBound)
{
    // The program for workbooks starts, but nothing registers Excel's class.
    testsupport::writeFile(data.file("applications/quiet.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Quiet\nExec=/bin/true %f\n"
                           "MimeType=application/vnd.ms-excel;\n");
    start();
    const QJsonObject r = results("wait.html", R"(
var before = Date.now();
r.excel = typeof external.CreateCOMObj('Excel.Application');
r.ms = Date.now() - before;
r.after = external.PlaySound(1);
)", 90000);
    EXPECT_EQ(r["excel"], "undefined");
    EXPECT_GE(r["ms"].toInt(), 30000);
    EXPECT_LT(r["ms"].toInt(), 40000);
    EXPECT_EQ(r["after"], 1);  // the client answers again
}

namespace {

// The most memory the process has held (VmHWM), in KiB.
long peakMemoryKiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

TEST_F(AutomationClient, ATwoDimensionalArrayTooLargeForItsTextIsRefusedBeforeItIsMade)
{
    start();
    const long before = peakMemoryKiB(client->pid());
    ASSERT_GT(before, 0);
    // 220 KB of page text: a first row of 20 000 numbers and 60 000 empty
    // rows would be 1.2 G elements (4.8 GB, twice over with the call's copy).
    const QJsonObject r = results("huge.html", R"(
var huge = [new Array(20000).fill(1)];
for (var i = 1; i < 60000; ++i) huge.push([]);
r.sound = external.PlaySound(huge, 7);
var demo = external.CreateCOMObj('Tolvan.AutomationDemo');
r.echo = demo.Echo(huge);
r.small = demo.Sum([[1, 2]].concat(new Array(3).fill([])));
r.sumOfRow = demo.Sum(huge[0].slice(0, 100));
)");
    // The array counts as an empty value: dropped for the page function, an
    // empty value the server's variant cannot take for the method.
    EXPECT_EQ(r["sound"], 7);
    EXPECT_EQ(r["echo"], "Exec Function Failed:80020005");
    EXPECT_EQ(r["small"], "Exec Function Failed:80020005");  // two dimensions for a one-dimensional ad
    EXPECT_EQ(r["sumOfRow"], 100);
    const long after = peakMemoryKiB(client->pid());
    EXPECT_LT(after - before, 256 * 1024) << "peak memory grew from " << before << " to " << after << " KiB";
}
