/*
 * Implements the window calls of Windows.h on top of the process's WindowHub and the shared
 * registry read through detail functions. Each message or show request goes through deliver, which
 * hands a window of this process to the hub's local path and any other window to its remote path.
 * Queries fetch a window record the same way: the hub's own record for local windows, the registry
 * otherwise. A window is local only when both its pid and its process start time match this
 * process. Handles travel as text in the form pid-start-id.
 */
#include "platform/Windows.h"

#include "platform/WindowHub.h"
#include "platform/WindowRegistry.h"

#include <charconv>

namespace platform {

using detail::RequestKind;
using detail::WindowHub;

namespace {

// Comparing the start time as well keeps a handle left by an ended process, whose pid has since
// been reused by this one, from being treated as local.
bool isOwn(const WindowHandle& window)
{
    const auto& self = WindowHub::instance().self();
    return window.pid == self.pid && window.processStart == self.start;
}

std::optional<LRESULT> deliver(RequestKind kind, WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam,
                               int showCommand, int timeoutMs)
{
    // An empty handle (id 0) is refused before the hub is touched, so every caller gets nothing
    // for it.
    if (!window)
        return std::nullopt;
    auto& hub = WindowHub::instance();
    if (isOwn(window))
        return hub.deliverLocal(kind, window.id, message, wParam, lParam, showCommand, timeoutMs);
    return hub.deliverRemote(kind, window, message, wParam, lParam, showCommand, timeoutMs);
}

std::optional<detail::WindowRecord> recordOf(WindowHandle window)
{
    if (!window)
        return std::nullopt;
    if (isOwn(window))
        return WindowHub::instance().localRecord(window.id);
    return detail::readRecord(window);
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so the end check rejects trailing text such as
    // "12x": each field must be wholly a number.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

// ---- handles -----------------------------------------------------------------

std::string WindowHandle::toString() const
{
    // For example, pid 4711, start 90 and id 3 give "4711-90-3", which fromString reads back to
    // the same handle.
    return std::to_string(pid) + "-" + std::to_string(processStart) + "-" + std::to_string(id);
}

WindowHandle WindowHandle::fromString(const std::string& text)
{
    auto first = text.find('-');
    // The second dash is looked for only after a first one is found; with fewer than two dashes
    // the result is an empty handle. All text after the second dash must parse as the id, so
    // "1-2-3-4" fails.
    auto second = first == std::string::npos ? first : text.find('-', first + 1);
    if (second == std::string::npos)
        return {};
    WindowHandle handle;
    std::string_view view(text);
    if (!parseNumber(view.substr(0, first), handle.pid) ||
        !parseNumber(view.substr(first + 1, second - first - 1), handle.processStart) ||
        !parseNumber(view.substr(second + 1), handle.id))
        return {};
    return handle;
}

// ---- windows -----------------------------------------------------------------

std::unique_ptr<Window> Window::create(const std::string& title, WindowProcedure procedure, WindowKind kind)
{
    std::unique_ptr<Window> window(new Window);
    window->m_handle = WindowHub::instance().addWindow(title, std::move(procedure), kind);
    return window;
}

Window::~Window()
{
    auto& hub = WindowHub::instance();
    // The published foreground is cleared only when it is this window, so destroying a background
    // window keeps another window's foreground mark.
    if (detail::readForeground() == m_handle)
        detail::writeForeground({});
    hub.removeWindow(m_handle.id);
}

std::string Window::title() const { return WindowHub::instance().title(m_handle.id); }
void Window::setTitle(const std::string& title) { WindowHub::instance().setTitle(m_handle.id, title); }
void Window::setState(bool visible, bool minimized) { WindowHub::instance().setState(m_handle.id, visible, minimized); }
void Window::setShowHandler(ShowHandler handler) { WindowHub::instance().setShowHandler(m_handle.id, std::move(handler)); }
void Window::acceptAnyMessageFromOtherProcesses() { WindowHub::instance().acceptAnyMessageFromOtherProcesses(m_handle.id); }

void Window::setActive(bool active)
{
    // Deactivation clears the foreground only if this window holds it, so a late deactivate cannot
    // erase another window's activation.
    if (active)
        detail::writeForeground(m_handle);
    else if (detail::readForeground() == m_handle)
        detail::writeForeground({});
}

// ---- lookup ------------------------------------------------------------------

WindowHandle findWindow(const std::string& title)
{
    // Each match overwrites the previous one, so the result is the last match in record order; it
    // stays empty when nothing matches.
    WindowHandle newest;
    for (const auto& record : detail::liveRecords()) {
        if (record.title == title)
            newest = record.handle;  // records come oldest first
    }
    return newest;
}

std::vector<WindowInfo> enumWindows()
{
    std::vector<WindowInfo> windows;
    for (auto& record : detail::liveRecords())
        windows.push_back(WindowInfo{record.handle, std::move(record.title), record.handle.pid, record.visible,
                                     record.minimized});
    return windows;
}

bool isWindow(WindowHandle window) { return recordOf(window).has_value(); }

bool isWindowVisible(WindowHandle window)
{
    auto record = recordOf(window);
    return record && record->visible;
}

bool isIconic(WindowHandle window)
{
    auto record = recordOf(window);
    return record && record->minimized;
}

WindowHandle foregroundWindow() { return detail::readForeground(); }

// ---- messages ----------------------------------------------------------------

std::optional<LRESULT> sendMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs)
{
    return deliver(RequestKind::Send, window, message, wParam, lParam, 0, timeoutMs);
}

bool postMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_COPYDATA is refused before delivery because it must be sent; the call returns false, as
    // it does for a missing window.
    if (message == WM_COPYDATA)
        return false;
    // A post has no timeout of its own, so the default is passed; only whether the hub gave any
    // result counts.
    return deliver(RequestKind::Post, window, message, wParam, lParam, 0, kDefaultSendTimeoutMs).has_value();
}

bool showWindow(WindowHandle window, int showCommand) { return showWindowAnswer(window, showCommand).value_or(false); }

std::optional<bool> showWindowAnswer(WindowHandle window, int showCommand, int timeoutMs)
{
    auto result = deliver(RequestKind::Show, window, 0, 0, 0, showCommand, timeoutMs);
    // A nonzero answer means the window was visible before; no answer stays empty, so showWindow
    // can turn it into false.
    return result ? std::optional<bool>(*result != 0) : std::nullopt;
}

bool bringWindowToTop(WindowHandle window)
{
    // A missing window and a missing answer both become 0 and so report false, like a refusal.
    return deliver(RequestKind::Raise, window, 0, 0, 0, 0, kDefaultSendTimeoutMs).value_or(0) != 0;
}

bool setForegroundWindow(WindowHandle window)
{
    return deliver(RequestKind::Activate, window, 0, 0, 0, 0, kDefaultSendTimeoutMs).value_or(0) != 0;
}

void switchToThisWindow(WindowHandle window, bool /*altTab*/)
{
    // Restores a minimised window and brings it to the foreground.
    if (isIconic(window))
        showWindow(window, SW_RESTORE);
    // Activation is attempted even if restoring did not happen; for a missing window it simply
    // returns false.
    setForegroundWindow(window);
}

void processPendingMessages() { WindowHub::instance().dispatchQueued(false); }

} // namespace platform
