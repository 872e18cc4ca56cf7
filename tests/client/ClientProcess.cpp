#include "ClientProcess.h"

#include "shared/ProgramNames.h"
#include "shared/SiteAddresses.h"

#include "platform/Processes.h"

#include <QFile>
#include <QTcpServer>
#include <filesystem>
#include <sstream>

namespace {

// The dojopr probe: every page that loaded with status 200 logs its path.
const char* kProbeScript =
    "var probe = new XMLHttpRequest();"
    "probe.open('GET', '/api/log?text=' + encodeURIComponent('dojopr ' + location.pathname), true);"
    "probe.send();";

void copyProgram(const std::string& from, const std::string& to)
{
    // Overwrites any earlier copy, then adds owner read, write and execute to the copied bits, so
    // the copy can run even if the source's mode was narrower.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(line);
    // One part per tab-separated field: an empty line gives no parts, and a trailing tab adds no
    // empty last part, so "12, tab, x, tab" gives two parts.
    while (std::getline(stream, part, '\t'))
        parts.push_back(part);
    return parts;
}

// A port nothing listens on right now.
int freeLocalPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port, which is read while the probe still listens and
    // released when the probe is destroyed on return; if listening fails, serverPort gives 0.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// ---- DemoSite ---------------------------------------------------------------

DemoSite::DemoSite()
{
    // The push service always runs too; it gets a free port of its own.
    m_program = std::make_unique<testsupport::RunningProgram>(
        testsupport::binDir() + "/../demo/tolvan-demo",
        QStringList{"--site-port", "0", "--site-pages", QString::fromStdString(m_pages.path()), "--push-port",
                    QString::number(freeLocalPort()), "--push-control-port", "0"});
    addPage(kQuietLogoutPage, reportingPage("report('quiet logout' + location.search);"));
    const std::string marker = "site system on http://127.0.0.1:";
    if (auto line = m_program->waitForLine(marker, 20000)) {
        m_lines.push_back(*line);
        m_port = std::stoi(line->substr(line->find(marker) + marker.size()));
    }
}

std::string DemoSite::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void DemoSite::addPage(const std::string& name, const std::string& html)
{
    testsupport::writeFile(m_pages.file(name), html);
}

bool DemoSite::waitForLog(const std::string& text, int timeoutMs)
{
    // Lines read by earlier waits are checked first, so a line that was already consumed still
    // counts, and waiting twice for the same text succeeds at once.
    for (const auto& line : m_lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // readLine is given only the time left, so the whole wait keeps to timeoutMs; getting no
        // line ends the wait with false.
        auto line = m_program->readLine(int(left.count()));
        if (!line)
            return false;
        m_lines.push_back(*line);
        if (line->find(text) != std::string::npos)
            return true;
    }
}

std::string reportingPage(const std::string& script, const std::string& body)
{
    // report sends a synchronous request (third argument false), so its log line exists before the
    // page's next statement runs, even when the script then navigates away.
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>test</title><script>"
           "function report(text) { var r = new XMLHttpRequest();"
           " r.open('GET', '/api/log?text=' + encodeURIComponent(text), false); r.send(); }"
           "</script></head><body>" +
           body + "<script>" + script + "</script></body></html>";
}

// ---- ClientInstallation -----------------------------------------------------

ClientInstallation::ClientInstallation(const DemoSite& site)
{
    const std::string bin = testsupport::binDir();
    copyProgram(bin + "/" + std::string(tolvan::kClientProgram), file(std::string(tolvan::kClientProgram)));
    const std::string standIn = testsupport::testDir() + "/client_standin";
    for (const std::string& name : {std::string(tolvan::kTrayToolProgram), std::string(tolvan::kUpdaterProgram),
                                   std::string("xdg-open")})
        copyProgram(standIn, file(name));

    testsupport::writeFile(file("config.ini"), "[url]\nurl=" + site.url("/") + "\n");
    testsupport::writeFile(file("chrome.ini"), "[LinkInfo]\nlogoutUrl=" + site.url(std::string("/") + kQuietLogoutPage) +
                                                   "\nloginUrl=" + site.url(std::string(tolvan::kLoginPath)) + "\n");
    std::filesystem::create_directory(file("httproot"));
    testsupport::writeFile(file("httproot/dojopr.txt"), "httproot/probe.js\n");
    testsupport::writeFile(file("httproot/probe.js"), kProbeScript);
}

ClientInstallation::~ClientInstallation() { endStandIns(); }

std::vector<std::vector<std::string>> ClientInstallation::starts(const std::string& standIn) const
{
    std::vector<std::vector<std::string>> result;
    std::istringstream lines(testsupport::readFile(file(standIn + ".args")));
    std::string line;
    while (std::getline(lines, line)) {
        auto parts = splitTabs(line);
        if (!parts.empty())
            result.emplace_back(parts.begin() + 1, parts.end());
    }
    return result;
}

void ClientInstallation::endStandIns()
{
    std::istringstream lines(testsupport::readFile(file(std::string(tolvan::kTrayToolProgram) + ".args")));
    std::string line;
    while (std::getline(lines, line)) {
        const pid_t pid = pid_t(std::stol(splitTabs(line).at(0)));
        // Termination is sent only to a process that still runs, and its end is awaited for at
        // most 5 s only when termination succeeded.
        if (platform::isProcessRunning(pid) && platform::terminateProcess(pid))
            platform::waitForProcessEnd(pid, 5000);
    }
}

void ClientInstallation::addAutomationDemo()
{
    const std::string bin = testsupport::binDir();
    std::filesystem::create_directory(file("automation"));
    std::filesystem::copy_file(bin + "/automation/Tolvan.AutomationDemo.ini", file("automation/Tolvan.AutomationDemo.ini"));
    copyProgram(bin + "/tolvan-automation-demo", file("tolvan-automation-demo"));
}

// ---- ClientEnvironment ------------------------------------------------------

ClientEnvironment::ClientEnvironment()
{
    set("TMPDIR", m_temp.path());
    set("XDG_CONFIG_HOME", m_config.path());
}

// ---- the client ---------------------------------------------------------------

std::unique_ptr<testsupport::RunningProgram> startClient(const ClientInstallation& installation,
                                                         const ClientEnvironment& environment,
                                                         const QStringList& arguments)
{
    // The work folder becomes the client's current directory, where it writes ConsoleMsg.log;
    // ClientEnvironment's variables reach it by inheritance.
    return std::make_unique<testsupport::RunningProgram>(installation.file(std::string(tolvan::kClientProgram)),
                                                         arguments, environment.workFolder());
}

platform::WindowHandle waitForWindow(const std::string& title, int timeoutMs)
{
    platform::WindowHandle window;
    // The assignment inside the lambda keeps the last handle looked up, polling every 50 ms; after
    // a timeout it is the empty handle, which callers test as false.
    testsupport::waitUntil([&] { return bool(window = platform::findWindow(title)); },
                           std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(50));
    return window;
}

bool sendAddress(platform::WindowHandle window, const std::string& address)
{
    platform::COPYDATASTRUCT data{0, std::uint32_t(address.size()), address.data()};
    return platform::sendMessage(window, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&data), 30000)
        .has_value();
}

testsupport::ProgramResult tolvanctl(const QStringList& arguments)
{
    return testsupport::runProgram(testsupport::binDir() + "/tolvanctl", arguments, 30000);
}
