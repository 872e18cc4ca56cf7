// What a window takes from other processes (see CrossProcessPolicy.h).
#include "platform/CrossProcessPolicy.h"

namespace platform::detail {

// Exactly three message numbers pass this check.
bool crossesBetweenPrograms(UINT message)
{
    return message == WM_COPYDATA || message == WM_CLOSE || message == WM_COMMAND;
}

std::optional<ReplyStatus> refusalFromOtherProcess(RequestKind kind, UINT message, const WindowEntry* window)
{
    // Relies on the enum order. Any value outside Send..Activate, such as a number read off the
    // wire, is refused.
    const bool knownKind = kind >= RequestKind::Send && kind <= RequestKind::Activate;
    const bool post = kind == RequestKind::Post;
    // These checks come before the window lookup, so such requests are Refused even for a missing
    // window.
    if (!knownKind || (post && message == WM_COPYDATA))
        return ReplyStatus::Refused;
    if (!window)
        return ReplyStatus::NoSuchWindow;
    if (window->kind != WindowKind::TopLevel)
        return ReplyStatus::Refused;
    // Only Send and Post carry a message number to filter; other known kinds pass once the window
    // is top-level.
    const bool isMessage = kind == RequestKind::Send || post;
    if (isMessage && !crossesBetweenPrograms(message) && !window->acceptsAnyMessageFromOtherProcesses)
        return ReplyStatus::Refused;
    return std::nullopt;
}

} // namespace platform::detail
