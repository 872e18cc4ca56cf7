#pragma once
// Which requests from other processes reach a window: the rule that
// Windows.h states ("What other processes may ask of a window"), in one
// place.
//
// The programs use wParam and lParam of their own messages as pointers
// between their windows, so a number from outside must never reach such a
// handler. A top-level window takes from other processes WM_COPYDATA (sent,
// never posted: its bytes are copied by this layer), WM_CLOSE, WM_COMMAND and
// the show and foreground requests; a window that accepts any message
// (acceptAnyMessageFromOtherProcesses) takes every message number. A child
// window takes nothing from other processes. Within a process every message
// goes through, so only the listener asks this.

#include "platform/WindowTable.h"
#include "platform/WindowWire.h"

#include <optional>

namespace platform::detail {

// The messages meant to cross between programs; their parameters are plain
// numbers or, for WM_COPYDATA, bytes copied by this layer.
bool crossesBetweenPrograms(UINT message);

// Why a request of `kind` carrying `message` from another process is not
// handed to `window` (null: no such window), or nothing when it is.
std::optional<ReplyStatus> refusalFromOtherProcess(RequestKind kind, UINT message, const WindowEntry* window);

} // namespace platform::detail
