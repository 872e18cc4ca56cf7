// Commands that find windows and send them messages.

#include "Commands.h"
#include "Json.h"

#include "platform/Windows.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <thread>

namespace tolvanctl {

// Prints the message on stderr with a "tolvanctl:" prefix and hands back the status, so callers
// can return it directly.
int failure(int status, const std::string& message)
{
    std::fprintf(stderr, "tolvanctl: %s\n", message.c_str());
    return status;
}

namespace {

// The values a numeric option may take.
struct Range {
    std::int64_t min;
    std::int64_t max;
};
// WPARAM is unsigned, and listen prints it as a signed 64-bit number.
constexpr Range kWParamRange{0, INT64_MAX};
// A count is checked before the bytes are made: at most what a window takes.
constexpr Range kCbDataRange{0, platform::kMaxCopyDataSize};
// Waits are in milliseconds, up to INT32_MAX.
constexpr Range kWaitRange{0, INT32_MAX};

// Every option of `numbers` takes a whole number in its range.
std::optional<Arguments> parseOrNull(const std::vector<std::string>& words, const std::map<std::string, Range>& numbers,
                                     const std::set<std::string>& flags = {})
{
    // Every option in numbers is a value option; after parsing, one that is out of its range or
    // not a whole number fails the whole parse, while an absent one passes.
    std::set<std::string> values;
    for (const auto& [option, range] : numbers)
        values.insert(option);
    auto arguments = Arguments::parse(words, values, flags);
    if (arguments) {
        for (const auto& [option, range] : numbers) {
            if (!arguments->numberIsValid(option, range.min, range.max))
                return std::nullopt;
        }
    }
    return arguments;
}

// Reports a missing window on stderr but returns the null handle, leaving the caller to return
// kNotFound.
platform::WindowHandle findOrReport(const std::string& title)
{
    platform::WindowHandle window = platform::findWindow(title);
    if (!window)
        failure(kNotFound, "no window titled '" + title + "'");
    return window;
}

// A box or dialog may not be up yet; --wait gives it time to appear.
platform::WindowHandle waitForWindow(const std::string& title, const Arguments& arguments)
{
    // Without --wait the deadline is now, so the window is looked up once; otherwise it is polled
    // every 25 ms until it is found or the deadline passes.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(arguments.number("wait").value_or(0));
    platform::WindowHandle window = platform::findWindow(title);
    while (!window && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        window = platform::findWindow(title);
    }
    return window;
}

// An empty result means the window did not answer, which ends with kNotFound; otherwise the answer
// is printed as a signed number.
int printResult(const std::optional<platform::LRESULT>& result, const std::string& title)
{
    if (!result)
        return failure(kNotFound, "the window '" + title + "' did not answer");
    JsonLine().add("result", std::int64_t(*result)).print();
    return kDone;
}

} // namespace

// Takes no words and prints one JSON line per window from enumWindows.
int listWindows(const std::vector<std::string>& words)
{
    if (!words.empty())
        return failure(kBadUsage, "usage: tolvanctl windows");
    for (const auto& window : platform::enumWindows()) {
        JsonLine()
            .add("title", window.title)
            .add("pid", std::int64_t(window.pid))
            .add("visible", window.visible)
            .add("minimized", window.minimized)
            .add("handle", window.handle.toString())
            .print();
    }
    return kDone;
}

int sendCopyData(const std::vector<std::string>& words)
{
    // TITLE and TEXT are positional; --wparam and --cbdata are checked against their ranges while
    // parsing.
    auto arguments = parseOrNull(words, {{"wparam", kWParamRange}, {"cbdata", kCbDataRange}});
    if (!arguments || arguments->positional().size() != 2)
        return failure(kBadUsage, "usage: tolvanctl send-copydata TITLE TEXT [--wparam N] [--cbdata N]");
    const std::string& title = arguments->positional()[0];
    std::string bytes = arguments->positional()[1];
    // A count larger than the text sends the text, a NUL and zero bytes.
    if (auto count = arguments->number("cbdata"))
        bytes.resize(std::size_t(*count), '\0');

    // The window is looked up only after the arguments are checked, so a usage error never depends
    // on which windows exist.
    platform::WindowHandle window = findOrReport(title);
    if (!window)
        return kNotFound;
    platform::COPYDATASTRUCT copy;
    copy.dwData = 0;
    copy.cbData = std::uint32_t(bytes.size());
    // lpData points into bytes, which outlives the synchronous send.
    copy.lpData = bytes.data();
    auto result = platform::sendMessage(window, platform::WM_COPYDATA,
                                        platform::WPARAM(arguments->number("wparam").value_or(0)),
                                        reinterpret_cast<platform::LPARAM>(&copy));
    return printResult(result, title);
}

int closeWindow(const std::vector<std::string>& words)
{
    auto arguments = parseOrNull(words, {{"wparam", kWParamRange}}, {"post"});
    if (!arguments || arguments->positional().size() != 1)
        return failure(kBadUsage, "usage: tolvanctl close TITLE [--wparam N] [--post]");
    const std::string& title = arguments->positional()[0];
    platform::WindowHandle window = findOrReport(title);
    if (!window)
        return kNotFound;
    const auto wParam = platform::WPARAM(arguments->number("wparam").value_or(0));
    // --post queues WM_CLOSE and reports only whether it was queued; without it the message is
    // sent and the window's answer is printed.
    if (arguments->has("post")) {
        if (!platform::postMessage(window, platform::WM_CLOSE, wParam, 0))
            return failure(kNotFound, "the window '" + title + "' did not take the message");
        JsonLine().add("posted", true).print();
        return kDone;
    }
    return printResult(platform::sendMessage(window, platform::WM_CLOSE, wParam, 0), title);
}

int showWindow(const std::vector<std::string>& words)
{
    // No options are accepted here, so any "--" word leads to the usage error; -1 marks a missing
    // or unknown mode.
    auto arguments = parseOrNull(words, {});
    const auto& positional = arguments ? arguments->positional() : std::vector<std::string>{};
    int command = -1;
    if (positional.size() == 2) {
        const std::string& how = positional[1];
        command = how == "maximized" ? platform::SW_SHOWMAXIMIZED
                  : how == "hide"    ? platform::SW_HIDE
                  : how == "restore" ? platform::SW_RESTORE
                                     : -1;
    }
    if (command < 0)
        return failure(kBadUsage, "usage: tolvanctl show TITLE maximized|hide|restore");
    platform::WindowHandle window = findOrReport(positional[0]);
    if (!window)
        return kNotFound;
    // Prints whether the window was visible before the request, or fails if it did not answer.
    const std::optional<bool> wasVisible = platform::showWindowAnswer(window, command);
    if (!wasVisible)
        return failure(kNotFound, "the window '" + positional[0] + "' did not answer");
    JsonLine().add("wasVisible", *wasVisible).print();
    return kDone;
}

int pressButton(const std::vector<std::string>& words)
{
    auto arguments = parseOrNull(words, {{"wait", kWaitRange}});
    const auto& positional = arguments ? arguments->positional() : std::vector<std::string>{};
    // A parse failure yields empty positionals and so the usage error, which means *arguments
    // below is reached only when parsing succeeded.
    if (positional.size() != 2 || (positional[1] != "ok" && positional[1] != "cancel"))
        return failure(kBadUsage, "usage: tolvanctl press TITLE ok|cancel [--wait MS]");
    const std::string& title = positional[0];
    platform::WindowHandle window = waitForWindow(title, *arguments);
    if (!window)
        return failure(kNotFound, "no window titled '" + title + "'");
    // The button goes as the WM_COMMAND wParam, IDOK or IDCANCEL, with lParam 0.
    const platform::WPARAM button = positional[1] == "ok" ? platform::IDOK : platform::IDCANCEL;
    return printResult(platform::sendMessage(window, platform::WM_COMMAND, button, 0), title);
}

// Sends the text as WM_COPYDATA with wParam 0 to a dialog that may still be appearing; the bytes
// go without a trailing NUL.
int answerDialog(const std::vector<std::string>& words)
{
    auto arguments = parseOrNull(words, {{"wait", kWaitRange}});
    if (!arguments || arguments->positional().size() != 2)
        return failure(kBadUsage, "usage: tolvanctl answer TITLE TEXT [--wait MS]");
    const std::string& title = arguments->positional()[0];
    std::string text = arguments->positional()[1];
    platform::WindowHandle window = waitForWindow(title, *arguments);
    if (!window)
        return failure(kNotFound, "no window titled '" + title + "'");
    platform::COPYDATASTRUCT copy;
    copy.cbData = std::uint32_t(text.size());
    copy.lpData = text.data();
    return printResult(platform::sendMessage(window, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&copy)),
                       title);
}

} // namespace tolvanctl
