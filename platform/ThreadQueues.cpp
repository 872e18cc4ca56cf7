// The per-thread message queues, their wake-ups and the Qt object through
// which a thread's event loop learns that its queue has messages.
#include "platform/ThreadQueues.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::detail {

namespace {

const QEvent::Type kDispatchEvent = QEvent::Type(QEvent::registerEventType());

// Lives in a thread that owns windows; its event loop handles the queue.
class QueueDispatcher : public QObject {
public:
    explicit QueueDispatcher(std::function<void()> dispatch) : m_dispatch(std::move(dispatch)) {}

    bool event(QEvent* event) override
    {
        if (event->type() != kDispatchEvent)
            return QObject::event(event);
        assert(QObject::thread() == QThread::currentThread());
        m_dispatch();
        return true;
    }

private:
    std::function<void()> m_dispatch;
};

void drain(int fd)
{
    std::uint64_t count;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

} // namespace

void wakeEventFd(int fd)
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(fd, &one, sizeof one);
}

LocalReply::LocalReply() : eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LocalReply::~LocalReply() { ::close(eventFd); }

ThreadQueue::ThreadQueue() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadQueue::~ThreadQueue() { ::close(m_wakeFd); }

void ThreadQueue::push(QueuedMessage&& message)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(message));
    }
    wakeEventFd(m_wakeFd);
    if (!m_eventPending.exchange(true))
        QCoreApplication::postEvent(m_dispatcher, new QEvent(kDispatchEvent));
}

void ThreadQueue::beginDispatch(bool sentOnly)
{
    if (!sentOnly)
        m_eventPending = false;
    drain(m_wakeFd);
}

std::optional<QueuedMessage> ThreadQueue::takeNext(bool sentOnly)
{
    std::lock_guard lock(m_mutex);
    auto next = std::find_if(m_items.begin(), m_items.end(),
                             [sentOnly](const QueuedMessage& item) { return !sentOnly || item.isSent(); });
    if (next == m_items.end())
        return std::nullopt;
    QueuedMessage message = std::move(*next);
    m_items.erase(next);
    // Marked while the queue is still locked: a sender that times out from
    // now on waits for the answer instead of withdrawing a message that is
    // no longer there (and leaving the owner with its pointers).
    if (message.localReply) {
        std::lock_guard replyLock(message.localReply->mutex);
        message.localReply->phase = LocalReply::Running;
    }
    return message;
}

bool ThreadQueue::withdraw(const std::shared_ptr<LocalReply>& reply)
{
    std::lock_guard queueLock(m_mutex);
    std::lock_guard replyLock(reply->mutex);
    if (reply->phase != LocalReply::Queued)
        return false;
    std::erase_if(m_items, [&reply](const QueuedMessage& item) { return item.localReply == reply; });
    return true;
}

void ThreadQueues::ensureForCurrentThread()
{
    std::lock_guard lock(m_mutex);
    auto& queue = m_queues[std::this_thread::get_id()];
    if (!queue) {
        queue = std::make_shared<ThreadQueue>();
        queue->m_dispatcher = new QueueDispatcher(m_dispatch);  // belongs to this thread
    }
}

std::shared_ptr<ThreadQueue> ThreadQueues::of(std::thread::id thread)
{
    std::lock_guard lock(m_mutex);
    auto found = m_queues.find(thread);
    return found == m_queues.end() ? nullptr : found->second;
}

} // namespace platform::detail
