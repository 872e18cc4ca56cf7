#include "platform/WindowHub.h"

#include "platform/IncomingBudget.h"
#include "platform/RuntimeFolder.h"
#include "platform/WindowRegistry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::detail {

// The answer to a send between two threads of this process.
struct LocalReply {
    enum Phase { Queued, Running, Done };
    std::mutex mutex;
    Phase phase = Queued;
    bool delivered = false;
    LRESULT result = 0;
    int eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~LocalReply() { ::close(eventFd); }
};

struct QueuedMessage {
    RequestKind kind = RequestKind::Post;
    std::uint32_t windowId = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int showCommand = 0;
    // WM_COPYDATA from another process: its bytes, handed on by value.
    bool carriesCopyData = false;
    std::uint64_t dwData = 0;
    std::vector<char> payload;
    int replyFd = -1;                        // another process waits here
    std::shared_ptr<LocalReply> localReply;  // another thread of ours waits here
    IncomingBudget::Share share;             // what another process makes us hold

    bool isSent() const { return kind != RequestKind::Post; }
};

namespace {

const QEvent::Type kDispatchEvent = QEvent::Type(QEvent::registerEventType());

// Lives in a thread that owns windows; its event loop handles the queue.
class QueueDispatcher : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != kDispatchEvent)
            return QObject::event(event);
        WindowHub::instance().dispatchQueued(false);
        return true;
    }
};

struct ThreadQueue {
    std::mutex mutex;
    std::deque<QueuedMessage> items;
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    QueueDispatcher* dispatcher = nullptr;  // lives as long as the process
    std::atomic<bool> eventPending{false};
};

struct WindowEntry {
    std::string title;
    WindowKind kind = WindowKind::TopLevel;
    std::thread::id ownerThread;
    std::shared_ptr<WindowProcedure> procedure;
    std::shared_ptr<ShowHandler> showHandler;
    bool visible = false;
    bool minimized = false;
    std::uint64_t registeredAt = 0;
    bool acceptsAnyMessageFromOtherProcesses = false;
};

std::uint64_t nowNs()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
}

void wake(int fd)
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(fd, &one, sizeof one);
}

void drain(int fd)
{
    std::uint64_t count;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(left);
}

bool isMinimizingCommand(int command) { return command == SW_SHOWMINIMIZED || command == SW_MINIMIZE; }

// The messages meant to cross between programs; their parameters are plain
// numbers or, for WM_COPYDATA, bytes copied by this layer.
bool crossesBetweenPrograms(UINT message)
{
    return message == WM_COPYDATA || message == WM_CLOSE || message == WM_COMMAND;
}

} // namespace

struct WindowHub::Impl {
    std::mutex mutex;  // guards everything below and the record files
    std::map<std::uint32_t, WindowEntry> windows;
    std::map<std::thread::id, std::shared_ptr<ThreadQueue>> queues;
    std::uint32_t nextId = 1;
    // Runtime folders this process listens in. Normally one; a process whose
    // TOLVAN_RUNTIME_DIR changes (a test program) listens in each it used.
    std::set<std::string> listeningFolders;
    bool exitHandlerInstalled = false;
    IncomingBudget incoming;  // what connections from other processes hold

    std::shared_ptr<ThreadQueue> queueFor(std::thread::id thread)
    {
        auto found = queues.find(thread);
        return found == queues.end() ? nullptr : found->second;
    }

    WindowRecord recordOf(std::uint32_t id, const WindowEntry& entry, const ProcessKey& self) const
    {
        return WindowRecord{WindowHandle{self.pid, self.start, id}, entry.title, entry.visible, entry.minimized,
                            entry.registeredAt};
    }

    void publish(std::uint32_t id, const WindowEntry& entry, const ProcessKey& self)
    {
        if (entry.kind == WindowKind::TopLevel)
            writeRecord(recordOf(id, entry, self));
    }
};

WindowHub& WindowHub::instance()
{
    // Never destroyed: windows may be touched while static objects go away.
    static WindowHub* hub = new WindowHub;
    return *hub;
}

WindowHub::WindowHub() : d(std::make_unique<Impl>()), m_self(currentProcessKey()) {}

// ---- registration -------------------------------------------------------

WindowHandle WindowHub::addWindow(const std::string& title, WindowProcedure procedure, WindowKind kind)
{
    if (kind == WindowKind::TopLevel)
        startListener();

    std::lock_guard lock(d->mutex);
    const std::uint32_t id = d->nextId++;
    WindowEntry& entry = d->windows[id];
    entry.title = title;
    entry.kind = kind;
    entry.ownerThread = std::this_thread::get_id();
    entry.procedure = std::make_shared<WindowProcedure>(std::move(procedure));
    entry.registeredAt = nowNs();
    auto& queue = d->queues[entry.ownerThread];
    if (!queue) {
        queue = std::make_shared<ThreadQueue>();
        queue->dispatcher = new QueueDispatcher;  // belongs to this thread
    }
    d->publish(id, entry, m_self);
    return WindowHandle{m_self.pid, m_self.start, id};
}

void WindowHub::removeWindow(std::uint32_t id)
{
    std::lock_guard lock(d->mutex);
    auto found = d->windows.find(id);
    if (found == d->windows.end())
        return;
    if (found->second.kind == WindowKind::TopLevel)
        removeRecord(WindowHandle{m_self.pid, m_self.start, id});
    d->windows.erase(found);
}

std::string WindowHub::title(std::uint32_t id)
{
    std::lock_guard lock(d->mutex);
    auto found = d->windows.find(id);
    return found == d->windows.end() ? std::string() : found->second.title;
}

void WindowHub::setTitle(std::uint32_t id, const std::string& title)
{
    std::lock_guard lock(d->mutex);
    auto found = d->windows.find(id);
    if (found == d->windows.end() || found->second.title == title)
        return;
    found->second.title = title;
    d->publish(id, found->second, m_self);
}

void WindowHub::setState(std::uint32_t id, bool visible, bool minimized)
{
    std::lock_guard lock(d->mutex);
    auto found = d->windows.find(id);
    if (found == d->windows.end())
        return;
    WindowEntry& entry = found->second;
    if (entry.visible == visible && entry.minimized == minimized)
        return;
    entry.visible = visible;
    entry.minimized = minimized;
    d->publish(id, entry, m_self);
}

void WindowHub::setShowHandler(std::uint32_t id, ShowHandler handler)
{
    std::lock_guard lock(d->mutex);
    auto found = d->windows.find(id);
    if (found != d->windows.end())
        found->second.showHandler = std::make_shared<ShowHandler>(std::move(handler));
}

void WindowHub::acceptAnyMessageFromOtherProcesses(std::uint32_t id)
{
    std::lock_guard lock(d->mutex);
    auto found = d->windows.find(id);
    if (found != d->windows.end())
        found->second.acceptsAnyMessageFromOtherProcesses = true;
}

bool WindowHub::hasWindow(std::uint32_t id)
{
    std::lock_guard lock(d->mutex);
    return d->windows.count(id) != 0;
}

std::optional<WindowRecord> WindowHub::localRecord(std::uint32_t id)
{
    std::lock_guard lock(d->mutex);
    auto found = d->windows.find(id);
    if (found == d->windows.end())
        return std::nullopt;
    return d->recordOf(id, found->second, m_self);
}

void WindowHub::removeOwnFiles()
{
    std::lock_guard lock(d->mutex);
    for (const auto& [id, entry] : d->windows) {
        if (entry.kind == WindowKind::TopLevel)
            removeRecord(WindowHandle{m_self.pid, m_self.start, id});
    }
    removeMessageSocket(m_self);
    releaseOwnerLock(m_self);
}

// ---- receiving from other processes -------------------------------------

void WindowHub::startListener()
{
    const std::string folder = runtimeFolder();
    std::lock_guard lock(d->mutex);
    if (folder.empty() || d->listeningFolders.count(folder) || !holdOwnerLock(m_self))
        return;
    int listenFd = listenForMessages(m_self);
    if (listenFd < 0)
        return;
    d->listeningFolders.insert(folder);
    if (!d->exitHandlerInstalled) {
        std::atexit([] { WindowHub::instance().removeOwnFiles(); });
        d->exitHandlerInstalled = true;
    }
    std::thread([this, listenFd] { listen(listenFd); }).detach();
}

void WindowHub::listen(int listenFd)
{
    // Connections whose request has not fully arrived, oldest first. Each is
    // read as its bytes come, so one sender that stalls holds back no other;
    // one that has not written its whole request within its time is cut off.
    struct Pending {
        int fd = -1;
        Clock::time_point deadline;
        RequestReader reader;
        IncomingBudget::Share share;
    };
    std::vector<Pending> pending;
    std::vector<pollfd> watched;

    // Reads what has arrived, when something has; false once the connection
    // is done with.
    auto advance = [this](Pending& connection, bool readable) {
        const auto admit = [&](const RequestHeader& header) {
            return d->incoming.grantBytes(connection.share, header.payloadSize);
        };
        const auto state = readable ? connection.reader.readAvailable(connection.fd, admit)
                                    : RequestReader::State::Incomplete;
        if (state == RequestReader::State::Complete) {
            answerRequest(connection.fd, std::move(connection.reader.request()), std::move(connection.share));
            return false;
        }
        if (state == RequestReader::State::Refused)
            writeReply(connection.fd, ReplyStatus::Refused, 0);
        if (state == RequestReader::State::Incomplete && Clock::now() < connection.deadline)
            return true;
        ::close(connection.fd);
        return false;
    };

    while (true) {
        // With nothing pending, wait in accept() itself, as the quickest way.
        // With no place for another connection, accept nothing (poll skips
        // the negative descriptor) and look again soon: places come free as
        // windows answer.
        const bool room = d->incoming.hasRoom();
        bool incoming = pending.empty() && room;
        if (!incoming) {
            watched.assign(1, pollfd{room ? listenFd : -1, POLLIN, 0});
            auto wakeAt = room ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(20);
            for (const Pending& connection : pending) {
                watched.push_back(pollfd{connection.fd, POLLIN, 0});
                wakeAt = std::min(wakeAt, connection.deadline);
            }
            const int ready = ::poll(watched.data(), nfds_t(watched.size()), remainingMs(wakeAt) + 1);
            if (ready < 0 && errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            else if (ready < 0 && errno != EINTR)
                return;
            // In order of arrival: a sender's next message comes on a later connection.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < pending.size(); ++i) {
                if (!advance(pending[i], ready > 0 && watched[i + 1].revents != 0))
                    continue;
                if (kept != i)
                    pending[kept] = std::move(pending[i]);
                ++kept;
            }
            pending.resize(kept);
            incoming = ready > 0 && (watched[0].revents & POLLIN);
        }
        if (!incoming)
            continue;
        // One at a time: more waiting connections wake the next poll at once.
        // After poll() said one waits, accept() does not block.
        int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            else if (errno != EINTR && errno != ECONNABORTED)
                return;
            continue;
        }
        // A sender writes its whole request at once: mostly it is there.
        Pending arrived{connection, Clock::now() + std::chrono::seconds(5), {}, d->incoming.admitConnection()};
        if (advance(arrived, true))
            pending.push_back(std::move(arrived));
    }
}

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

    if (const auto refusal = refusalFromOtherProcess(message)) {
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

// Why a request from another process is not handed to its window, if it is not.
std::optional<ReplyStatus> WindowHub::refusalFromOtherProcess(const QueuedMessage& message)
{
    const bool knownKind = message.kind >= RequestKind::Send && message.kind <= RequestKind::Activate;
    const bool post = message.kind == RequestKind::Post;
    if (!knownKind || (post && message.carriesCopyData))
        return ReplyStatus::Refused;
    std::lock_guard lock(d->mutex);
    auto found = d->windows.find(message.windowId);
    if (found == d->windows.end())
        return ReplyStatus::NoSuchWindow;
    const WindowEntry& window = found->second;
    if (window.kind != WindowKind::TopLevel)
        return ReplyStatus::Refused;
    const bool isMessage = message.kind == RequestKind::Send || post;
    if (isMessage && !crossesBetweenPrograms(message.message) && !window.acceptsAnyMessageFromOtherProcesses)
        return ReplyStatus::Refused;
    return std::nullopt;
}

// ---- queues ----------------------------------------------------------------

bool WindowHub::enqueue(QueuedMessage&& message)
{
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard lock(d->mutex);
        auto found = d->windows.find(message.windowId);
        if (found == d->windows.end())
            return false;
        queue = d->queueFor(found->second.ownerThread);
    }
    if (!queue)
        return false;
    {
        std::lock_guard lock(queue->mutex);
        queue->items.push_back(std::move(message));
    }
    wake(queue->wakeFd);
    if (!queue->eventPending.exchange(true))
        QCoreApplication::postEvent(queue->dispatcher, new QEvent(kDispatchEvent));
    return true;
}

void WindowHub::dispatchQueued(bool sentOnly)
{
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard lock(d->mutex);
        queue = d->queueFor(std::this_thread::get_id());
    }
    if (!queue)
        return;
    if (!sentOnly)
        queue->eventPending = false;
    drain(queue->wakeFd);
    while (true) {
        QueuedMessage message;
        {
            std::lock_guard lock(queue->mutex);
            auto next = std::find_if(queue->items.begin(), queue->items.end(),
                                     [sentOnly](const QueuedMessage& item) { return !sentOnly || item.isSent(); });
            if (next == queue->items.end())
                break;
            message = std::move(*next);
            queue->items.erase(next);
        }
        if (message.localReply) {
            std::lock_guard lock(message.localReply->mutex);
            message.localReply->phase = LocalReply::Running;
        }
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
            wake(message.localReply->eventFd);
        }
    }
}

LRESULT WindowHub::handle(QueuedMessage& message, bool* known)
{
    std::shared_ptr<WindowProcedure> procedure;
    std::shared_ptr<ShowHandler> showHandler;
    bool wasVisible = false;
    {
        std::lock_guard lock(d->mutex);
        auto found = d->windows.find(message.windowId);
        *known = found != d->windows.end();
        if (!*known)
            return 0;
        procedure = found->second.procedure;
        showHandler = found->second.showHandler;
        wasVisible = found->second.visible;
    }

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
        return (*procedure)(message.message, message.wParam, lParam);
    }
    case RequestKind::Show:
        if (showHandler)
            return (*showHandler)(ShowRequest::Show, message.showCommand);
        // A window without a widget only records what it was asked.
        setState(message.windowId, message.showCommand != SW_HIDE, isMinimizingCommand(message.showCommand));
        return wasVisible;
    case RequestKind::Raise:
        return showHandler ? (*showHandler)(ShowRequest::Raise, 0) : 1;
    case RequestKind::Activate:
        if (showHandler)
            return (*showHandler)(ShowRequest::Activate, 0);
        writeForeground(WindowHandle{m_self.pid, m_self.start, message.windowId});
        return 1;
    }
    return 0;
}

// ---- sending -----------------------------------------------------------------

bool WindowHub::waitHandlingSent(int fd, short events, Clock::time_point deadline, const std::function<bool()>& done)
{
    std::shared_ptr<ThreadQueue> ownQueue;
    {
        std::lock_guard lock(d->mutex);
        ownQueue = d->queueFor(std::this_thread::get_id());
    }
    while (!done || !done()) {
        pollfd watched[2] = {{fd, events, 0}, {ownQueue ? ownQueue->wakeFd : -1, POLLIN, 0}};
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
    std::thread::id owner;
    {
        std::lock_guard lock(d->mutex);
        auto found = d->windows.find(id);
        if (found == d->windows.end())
            return std::nullopt;
        owner = found->second.ownerThread;
    }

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
        {
            std::lock_guard lock(d->mutex);
            auto queue = d->queueFor(owner);
            std::lock_guard queueLock(queue->mutex);
            std::lock_guard replyLock(reply->mutex);
            if (reply->phase == LocalReply::Queued) {
                std::erase_if(queue->items, [&reply](const QueuedMessage& item) { return item.localReply == reply; });
                return std::nullopt;
            }
        }
        waitHandlingSent(reply->eventFd, POLLIN, Clock::now() + std::chrono::seconds(1), finished);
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
