#pragma once
// The process's side of the window layer, and the front that Windows.cpp
// talks to: it enters windows into the window table (WindowTable.h), and
// delivers messages and show requests, to a window of this process through
// the owning thread's queue (ThreadQueues.h) or as a direct call, and to
// another process's window over the wire (WindowWire.h). Requests from other
// processes arrive through the listener (MessageListener.h), pass the
// cross-process rule (CrossProcessPolicy.h) and are queued like local ones.
//
// A window's procedure and show handler always run on the thread that
// created the window. A thread that waits for the answer to a send handles
// meanwhile what is sent to its own windows, so sends never deadlock.

#include "platform/MessageListener.h"
#include "platform/ProcessIdentity.h"
#include "platform/ThreadQueues.h"
#include "platform/WindowRegistry.h"
#include "platform/WindowTable.h"
#include "platform/WindowWire.h"
#include "platform/Windows.h"

#include <functional>
#include <mutex>
#include <optional>

namespace platform::detail {

class WindowHub {
public:
    static WindowHub& instance();

    const ProcessKey& self() const { return m_self; }

    WindowHandle addWindow(const std::string& title, WindowProcedure procedure, WindowKind kind);
    void removeWindow(std::uint32_t id) { m_windows.remove(id); }
    std::string title(std::uint32_t id) { return m_windows.title(id); }
    void setTitle(std::uint32_t id, const std::string& title) { m_windows.setTitle(id, title); }
    void setState(std::uint32_t id, bool visible, bool minimized) { m_windows.setState(id, visible, minimized); }
    void setShowHandler(std::uint32_t id, ShowHandler handler) { m_windows.setShowHandler(id, std::move(handler)); }
    void acceptAnyMessageFromOtherProcesses(std::uint32_t id) { m_windows.acceptAnyMessageFromOtherProcesses(id); }
    bool hasWindow(std::uint32_t id) { return m_windows.contains(id); }
    std::optional<WindowRecord> localRecord(std::uint32_t id) { return m_windows.record(id); }

    // A message or request for one of this process's windows. Runs it
    // directly when the calling thread owns the window; otherwise queues it
    // for the owner and, unless it is a post, waits for the answer.
    std::optional<LRESULT> deliverLocal(RequestKind kind, std::uint32_t id, UINT message, WPARAM wParam,
                                        LPARAM lParam, int showCommand, int timeoutMs);

    // A message for another process's window: sends it over the wire and
    // waits, handling messages sent to this thread meanwhile.
    std::optional<LRESULT> deliverRemote(RequestKind kind, const WindowHandle& window, UINT message,
                                         WPARAM wParam, LPARAM lParam, int showCommand, int timeoutMs);

    // Handles what is queued for the calling thread; only sent messages when
    // `sentOnly` (the state of a thread that waits in a send).
    void dispatchQueued(bool sentOnly);

    // Removes this process's records, socket and lock (at a normal exit; a
    // killed process leaves them to the next search).
    void removeOwnFiles();

private:
    WindowHub();
    // Hands a request from another process to its window, or refuses it.
    // Runs on the listener thread.
    void answerRequest(int connection, Request&& request, IncomingBudget::Share&& share);
    bool enqueue(QueuedMessage&& message);
    // Runs the message on its window; on the window's own thread only.
    LRESULT handle(QueuedMessage& message, bool* known);
    // Waits until `fd` is ready for `events`, `done` holds or the deadline
    // passes, handling meanwhile the messages sent to the calling thread's
    // windows. True when `fd` became ready.
    bool waitHandlingSent(int fd, short events, Clock::time_point deadline, const std::function<bool()>& done);

    const ProcessKey m_self;
    WindowTable m_windows;
    ThreadQueues m_queues;
    MessageListener m_listener;
    std::once_flag m_exitHandler;
};

} // namespace platform::detail
