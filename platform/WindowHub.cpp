// Delivering window messages: locally through the owner's queue or as a
// direct call, remotely over the wire, and the handling of a message on its
// window's thread.
#include "platform/WindowHub.h"

#include "platform/CrossProcessPolicy.h"
#include "platform/WindowRegistry.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace platform::detail {

namespace {

bool isMinimizingCommand(int command) { return command == SW_SHOWMINIMIZED || command == SW_MINIMIZE; }

// How long a send between threads that timed out waits, again and again,
// for a message its owner is handling.
constexpr auto kRunningSendWait = std::chrono::seconds(1);

} // namespace

WindowHub& WindowHub::instance()
{
    // Never destroyed: windows may be touched while static objects go away.
    static WindowHub* hub = new WindowHub;
    return *hub;
}

WindowHub::WindowHub()
    : m_self(currentProcessKey()),
      m_windows(m_self),
      m_queues([this] { dispatchQueued(false); }),
      m_listener(m_self,
                 [this](int connection, Request&& request, IncomingBudget::Share&& share) {
                     answerRequest(connection, std::move(request), std::move(share));
                 })
{
}

WindowHandle WindowHub::addWindow(const std::string& title, WindowProcedure procedure, WindowKind kind)
{
    if (kind == WindowKind::TopLevel && m_listener.start())
        std::call_once(m_exitHandler, [] { std::atexit([] { WindowHub::instance().removeOwnFiles(); }); });
    // The queue first: other processes may send as soon as the window's
    // record is written.
    m_queues.ensureForCurrentThread();
    const std::uint32_t id = m_windows.add(title, std::move(procedure), kind);
    return WindowHandle{m_self.pid, m_self.start, id};
}

void WindowHub::removeOwnFiles()
{
    m_windows.removeRecords();
    m_listener.removeFiles();
}

// ---- from other processes ----------------------------------------------------

void WindowHub::answerRequest(int connection, Request&& request, IncomingBudget::Share&& share)
{
    QueuedMessage message;
    message.kind = RequestKind(request.header.kind);
    message.windowId = request.header.windowId;
    message.message = request.header.message;
    message.wParam = WPARAM(request.header.wParam);
    message.lParam = LPARAM(request.header.lParam);
    message.showCommand = request.header.showCommand;
    message.carriesCopyData = message.message == WM_COPYDATA;
    message.dwData = request.header.dwData;
    message.payload = std::move(request.payload);
    message.share = std::move(share);  // given back once the message is answered or taken

    const auto window = m_windows.entry(message.windowId);
    if (const auto refusal = refusalFromOtherProcess(message.kind, message.message, window ? &*window : nullptr)) {
        writeReply(connection, *refusal, 0);
        ::close(connection);
        return;
    }
    if (message.kind == RequestKind::Post) {
        // Answer first: the window's thread may end the process as soon
        // as it has the message.
        writeReply(connection, ReplyStatus::Handled, 0);
        ::close(connection);
        enqueue(std::move(message));
        return;
    }
    message.replyFd = connection;  // answered by the window's thread
    if (!enqueue(std::move(message))) {
        writeReply(connection, ReplyStatus::NoSuchWindow, 0);
        ::close(connection);
    }
}

// ---- on the owner's thread ---------------------------------------------------

bool WindowHub::enqueue(QueuedMessage&& message)
{
    const auto window = m_windows.entry(message.windowId);
    if (!window)
        return false;
    const auto queue = m_queues.of(window->ownerThread);
    if (!queue)
        return false;
    queue->push(std::move(message));
    return true;
}

void WindowHub::dispatchQueued(bool sentOnly)
{
    const auto queue = m_queues.of(std::this_thread::get_id());
    if (!queue)
        return;
    queue->beginDispatch(sentOnly);
    while (auto next = queue->takeNext(sentOnly)) {
        QueuedMessage& message = *next;  // a send between threads is Running from here
        bool known = false;
        LRESULT result = handle(message, &known);
        if (message.replyFd >= 0) {
            writeReply(message.replyFd, known ? ReplyStatus::Handled : ReplyStatus::NoSuchWindow, result);
            ::close(message.replyFd);
        }
        if (message.localReply) {
            std::lock_guard lock(message.localReply->mutex);
            message.localReply->phase = LocalReply::Done;
            message.localReply->delivered = known;
            message.localReply->result = result;
            wakeEventFd(message.localReply->eventFd);
        }
    }
}

LRESULT WindowHub::handle(QueuedMessage& message, bool* known)
{
    const auto window = m_windows.entry(message.windowId);
    *known = window.has_value();
    if (!window)
        return 0;
    assert(window->ownerThread == std::this_thread::get_id());

    switch (message.kind) {
    case RequestKind::Send:
    case RequestKind::Post: {
        COPYDATASTRUCT copy;
        LPARAM lParam = message.lParam;
        if (message.carriesCopyData) {
            copy.dwData = std::uintptr_t(message.dwData);
            copy.cbData = std::uint32_t(message.payload.size());
            copy.lpData = message.payload.empty() ? nullptr : message.payload.data();
            lParam = reinterpret_cast<LPARAM>(&copy);
        }
        return (*window->procedure)(message.message, message.wParam, lParam);
    }
    case RequestKind::Show:
        if (window->showHandler)
            return (*window->showHandler)(ShowRequest::Show, message.showCommand);
        // A window without a widget only records what it was asked.
        setState(message.windowId, message.showCommand != SW_HIDE, isMinimizingCommand(message.showCommand));
        return window->visible;
    case RequestKind::Raise:
        return window->showHandler ? (*window->showHandler)(ShowRequest::Raise, 0) : 1;
    case RequestKind::Activate:
        if (window->showHandler)
            return (*window->showHandler)(ShowRequest::Activate, 0);
        writeForeground(WindowHandle{m_self.pid, m_self.start, message.windowId});
        return 1;
    }
    return 0;
}

// ---- sending -----------------------------------------------------------------

bool WindowHub::waitHandlingSent(int fd, short events, Clock::time_point deadline, const std::function<bool()>& done)
{
    const auto ownQueue = m_queues.of(std::this_thread::get_id());
    while (!done || !done()) {
        pollfd watched[2] = {{fd, events, 0}, {ownQueue ? ownQueue->wakeFd() : -1, POLLIN, 0}};
        int ready = ::poll(watched, 2, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;  // timed out
        if (watched[1].revents & POLLIN)
            dispatchQueued(true);  // messages sent to us while we wait
        if (watched[0].revents)
            return true;
    }
    return false;
}

std::optional<LRESULT> WindowHub::deliverLocal(RequestKind kind, std::uint32_t id, UINT message, WPARAM wParam,
                                               LPARAM lParam, int showCommand, int timeoutMs)
{
    const auto window = m_windows.entry(id);
    if (!window)
        return std::nullopt;
    const std::thread::id owner = window->ownerThread;

    QueuedMessage queued;
    queued.kind = kind;
    queued.windowId = id;
    queued.message = message;
    queued.wParam = wParam;
    queued.lParam = lParam;  // in-process pointers stay valid: the sender waits
    queued.showCommand = showCommand;

    if (kind == RequestKind::Post)
        return enqueue(std::move(queued)) ? std::optional<LRESULT>(0) : std::nullopt;

    if (owner == std::this_thread::get_id()) {
        bool known = false;
        LRESULT result = handle(queued, &known);
        return known ? std::optional<LRESULT>(result) : std::nullopt;
    }

    auto reply = std::make_shared<LocalReply>();
    queued.localReply = reply;
    if (!enqueue(std::move(queued)))
        return std::nullopt;
    auto finished = [&reply] {
        std::lock_guard lock(reply->mutex);
        return reply->phase == LocalReply::Done;
    };
    waitHandlingSent(reply->eventFd, POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs), finished);
    while (!finished()) {
        // Timed out. A message not yet taken is withdrawn; one being handled
        // may still use the sender's pointers, so wait for it to finish.
        if (m_queues.of(owner)->withdraw(reply))
            return std::nullopt;
        waitHandlingSent(reply->eventFd, POLLIN, Clock::now() + kRunningSendWait, finished);
    }
    std::lock_guard lock(reply->mutex);
    return reply->delivered ? std::optional<LRESULT>(reply->result) : std::nullopt;
}

std::optional<LRESULT> WindowHub::deliverRemote(RequestKind kind, const WindowHandle& window, UINT message,
                                                WPARAM wParam, LPARAM lParam, int showCommand, int timeoutMs)
{
    if (kind == RequestKind::Post && message == WM_COPYDATA)
        return std::nullopt;
    if (message == WM_COPYDATA && lParam && reinterpret_cast<const COPYDATASTRUCT*>(lParam)->cbData > kMaxPayload)
        return std::nullopt;  // the receiver would refuse it
    // Every wait of the send, from the connect on, handles what is sent to
    // this thread's windows meanwhile, and all of it ends at the deadline.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const SocketWait wait = [this](int fd, short events, Clock::time_point until) {
        return waitHandlingSent(fd, events, until, {});
    };
    int fd = connectToProcess(ProcessKey{window.pid, window.processStart}, deadline, wait);
    if (fd < 0)
        return std::nullopt;

    RequestHeader header;
    header.kind = std::uint32_t(kind);
    header.windowId = window.id;
    header.message = message;
    header.wParam = wParam;
    header.lParam = lParam;
    header.showCommand = showCommand;
    const void* payload = nullptr;
    if (message == WM_COPYDATA && lParam) {
        auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        header.dwData = copy->dwData;
        header.payloadSize = copy->lpData ? copy->cbData : 0;
        payload = copy->lpData;
        header.lParam = 0;
    }

    std::optional<LRESULT> result;
    if (writeRequest(fd, header, payload, deadline, wait)) {
        waitHandlingSent(fd, POLLIN, deadline, {});
        // Only a reply that is already there counts; readReply does not wait.
        if (auto reply = readReply(fd, Clock::now()); reply && reply->status == std::int32_t(ReplyStatus::Handled))
            result = LRESULT(reply->result);
    }
    ::close(fd);
    return result;
}

} // namespace platform::detail
