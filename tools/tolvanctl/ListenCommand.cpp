// tolvanctl listen: stands in for a program's window in tests and support
// sessions, printing every message and request that reaches it.

#include "Commands.h"
#include "Json.h"

#include "platform/TerminationSignals.h"
#include "platform/Windows.h"

#include <QCoreApplication>
#include <QTimer>

namespace tolvanctl {
namespace {

// Any value outside the three handled requests prints "?".
const char* showRequestName(platform::ShowRequest request)
{
    switch (request) {
    case platform::ShowRequest::Show: return "show";
    case platform::ShowRequest::Raise: return "raise";
    case platform::ShowRequest::Activate: return "activate";
    }
    return "?";
}

// Acts as the window procedure: prints each message as one JSON line with its numbers; for
// WM_COPYDATA it prints the copied bytes instead of the pointer, as text up to the first NUL and
// as hex of all cbData bytes, and it always answers 0.
platform::LRESULT printMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    JsonLine line;
    line.add("msg", std::int64_t(message)).add("wParam", std::int64_t(wParam));
    if (message == platform::WM_COPYDATA && lParam) {
        auto* copy = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
        // A null lpData gives an empty view whatever cbData says.
        std::string_view bytes(static_cast<const char*>(copy->lpData), copy->lpData ? copy->cbData : 0);
        line.add("lParam", std::int64_t(0))
            .add("dwData", std::int64_t(copy->dwData))
            .add("cbData", std::int64_t(copy->cbData))
            .add("text", bytes.substr(0, bytes.find('\0')))
            .add("hex", hexBytes(bytes));
    } else {
        line.add("lParam", std::int64_t(lParam));
    }
    line.print();
    // WM_CLOSE with a non-zero wParam ends the listener, after the answer.
    if (message == platform::WM_CLOSE && wParam != 0)
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    return 0;
}

} // namespace

// Needs exactly one word, the title; the window exists until exec returns, and the "ready" line is
// printed only after both handlers are installed, so a test can wait for it.
int listen(int argc, char** argv, const std::vector<std::string>& words)
{
    if (words.size() != 1)
        return failure(kBadUsage, "usage: tolvanctl listen TITLE");
    QCoreApplication application(argc, argv);
    platform::quitOnTerminationSignals();

    auto window = platform::Window::create(words[0], printMessage);
    // A diagnostic stand-in: it shows whatever arrives, and its procedure
    // treats wParam and lParam as plain numbers.
    window->acceptAnyMessageFromOtherProcesses();
    // Shared by reference with the show handler; the window starts out hidden.
    bool visible = false;
    // Answers show requests: for Show it records visibility (anything but SW_HIDE) and the
    // minimized state and returns the visibility before the change, e.g. hide after show returns
    // true; raise and activate return true.
    window->setShowHandler([&](platform::ShowRequest request, int showCommand) -> bool {
        JsonLine line;
        line.add("request", showRequestName(request));
        if (request == platform::ShowRequest::Show)
            line.add("cmd", std::int64_t(showCommand));
        line.print();
        const bool wasVisible = visible;
        if (request == platform::ShowRequest::Show) {
            visible = showCommand != platform::SW_HIDE;
            window->setState(visible, showCommand == platform::SW_SHOWMINIMIZED ||
                                          showCommand == platform::SW_MINIMIZE);
        } else if (request == platform::ShowRequest::Activate) {
            window->setActive(true);
        }
        return request == platform::ShowRequest::Show ? wasVisible : true;
    });
    JsonLine().add("ready", true).print();
    return application.exec();
}

} // namespace tolvanctl
