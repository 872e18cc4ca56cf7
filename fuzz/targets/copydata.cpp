// What the client does with WM_COPYDATA from another program, in its real
// windows over the fake engine: the main frame hands the address to its
// active view, the browser host view tests it for the logout address, logs
// it and loads it.
//
// Properties, for any bytes and any cbData:
//  - the address is the bytes up to cbData or the first NUL, whichever comes
//    first; the browser loads exactly that address (decoded from the ANSI
//    code page) and the handler returns 0;
//  - the client logs out (client state 2) exactly when the address is the
//    logout address;
//  - the host view's console-log record ends with the address and its line
//    end.

#include "FuzzProperty.h"
#include "client/framework/Application.h"
#include "client/framework/DocTemplate.h"
#include "client/window/BrowserDoc.h"
#include "client/window/BrowserView.h"
#include "client/window/ChromView.h"
#include "client/window/MainFrame.h"
#include "engine/fake/FakeEngine.h"
#include "platform/CodePage.h"
#include "shared/SharedRegions.h"
#include "shared/SiteAddresses.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using engine::fake::FakeEngine;

std::string folder;
std::unique_ptr<framework::Application> app;
CMainFrame* frame = nullptr;
CChromView* host = nullptr;
CefRefPtr<engine::fake::FakeBrowser> browser;
const std::string kLogout = tolvan::siteAddress(tolvan::kLogoutPath);

std::string consoleLog()
{
    std::ifstream in(folder + "/ConsoleMsg.log", std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tolvan-fuzz-client-XXXXXX";
    if (!::mkdtemp(folder.data()) || ::chdir(folder.c_str()) != 0)
        std::abort();
    ::mkdir((folder + "/rt").c_str(), 0700);
    ::setenv("TOLVAN_RUNTIME_DIR", (folder + "/rt").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LANG");
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    new QApplication(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);

    FakeEngine::reset();
    CefInitialize(CefSettings{}, nullptr);
    app = std::make_unique<framework::Application>();
    app->AddDocTemplate(std::make_unique<framework::SingleDocTemplate>(
        "Browser", [] { return std::make_unique<CBrowserDoc>(); }, [] { return new CMainFrame; },
        [] { return new CBrowserView; }));
    frame = dynamic_cast<CMainFrame*>(app->GetDocTemplate()->OpenDocumentFile({}, false));
    auto* view = frame ? dynamic_cast<CBrowserView*>(frame->GetActiveView()) : nullptr;
    host = view ? view->m_pChromView : nullptr;
    if (!host)
        std::abort();
    host->m_strIniPath = folder + "/chrome.ini";  // none: the built-in logout address
    frame->resize(800, 600);
    frame->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(browser = FakeEngine::mainBrowser()) && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!browser)
        std::abort();
    QCoreApplication::processEvents();
    // At the end of the run: the windows, the engine (its file thread) and the folder.
    std::atexit([] {
        browser = nullptr;
        delete app->m_pMainWnd;
        app->m_pMainWnd = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CefShutdown();
        FakeEngine::reset();
        std::system(("rm -rf '" + folder + "'").c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool toHost = input.ConsumeBool();
    const bool logoutPrefix = input.ConsumeBool();
    std::string bytes = input.ConsumeRemainingBytesAsString();
    if (logoutPrefix)
        bytes.insert(0, kLogout);  // reaches the logout test more often
    const std::uint32_t cbData = std::uint32_t(bytes.size() - (size % 3 == 0 && !bytes.empty() ? 1 : 0));
    const std::string address = bytes.substr(0, std::min<std::size_t>(cbData, bytes.find('\0')));

    host->WriteClientState(tolvan::kClientStateUserInfoSent);
    browser->mainFrame()->loadedUrls.clear();
    ::unlink((folder + "/ConsoleMsg.log").c_str());

    platform::COPYDATASTRUCT copy{0, cbData, bytes.empty() ? nullptr : bytes.data()};
    framework::Wnd* target = toHost ? static_cast<framework::Wnd*>(host) : frame;
    const auto result = target->SendMessage(platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&copy));
    fuzz::require(result == 0, "WM_COPYDATA returns 0");

    const auto& loads = browser->mainFrame()->loadedUrls;
    fuzz::require(loads.size() == 1 && loads.back().ToString16() == platform::ansiToUtf16(address),
                  "the browser loads exactly the address", fuzz::visible(address));
    const bool loggedOut = host->ReadClientState() == tolvan::kClientStateLoggedOut;
    fuzz::require(loggedOut == (address == kLogout), "only the exact logout address logs out", fuzz::visible(address));
    if (toHost && platform::isValidUtf8(address) && address.find_first_of("\r\n") == std::string::npos)
        // The record's line end is CR LF as a text-mode file writes it: CR CR LF.
        fuzz::require(consoleLog().ends_with(address + "\r\r\n"), "the console log records the address",
                      fuzz::visible(consoleLog()));
    return 0;
}
