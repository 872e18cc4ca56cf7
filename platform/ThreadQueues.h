#pragma once
// The messages waiting for the threads that own windows: one queue per such
// thread, made when the thread creates its first window and kept for the
// life of the process.
//
// Putting a message on a queue wakes its thread twice over: by a Qt event to
// the thread's dispatcher object, whose event loop then handles the queue,
// and through an eventfd, which a thread blocked in a send of its own
// watches, so that it handles messages sent to it while it waits.
//
// Any thread may put messages on any queue; only the owning thread takes
// them off (ThreadQueue::takeNext).

#include "platform/IncomingBudget.h"
#include "platform/WindowWire.h"
#include "platform/Windows.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QObject;

namespace platform::detail {

// The answer to a send between two threads of this process.
struct LocalReply {
    enum Phase { Queued, Running, Done };
    LocalReply();
    ~LocalReply();
    LocalReply(const LocalReply&) = delete;
    LocalReply& operator=(const LocalReply&) = delete;

    std::mutex mutex;
    Phase phase = Queued;
    bool delivered = false;
    LRESULT result = 0;
    int eventFd;  // signalled when the phase becomes Done
};

// What a queued message asks for and how its answer gets back.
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

class ThreadQueue {
public:
    ThreadQueue();
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    // Readable while messages wait; a thread that waits in a send polls it.
    int wakeFd() const { return m_wakeFd; }

    // Queues the message and wakes the owning thread.
    void push(QueuedMessage&& message);

    // The owning thread starts handling its queue: from its event loop
    // (`sentOnly` false) or while it waits in a send of its own (true).
    void beginDispatch(bool sentOnly);
    // The oldest message waiting; only sent ones (not posts) when `sentOnly`.
    // A send between threads leaves the queue marked Running.
    std::optional<QueuedMessage> takeNext(bool sentOnly);

    // Takes back a send between threads that has not been taken yet; false
    // when the owner has taken it already.
    bool withdraw(const std::shared_ptr<LocalReply>& reply);

private:
    friend class ThreadQueues;

    std::mutex m_mutex;
    std::deque<QueuedMessage> m_items;
    const int m_wakeFd;
    QObject* m_dispatcher = nullptr;  // lives in the owning thread as long as the process
    std::atomic<bool> m_eventPending{false};
};

class ThreadQueues {
public:
    // `dispatch` runs in a thread's event loop when its queue was woken.
    explicit ThreadQueues(std::function<void()> dispatch) : m_dispatch(std::move(dispatch)) {}

    // Makes the calling thread's queue, once.
    void ensureForCurrentThread();
    // The queue of that thread; null when it owns no window.
    std::shared_ptr<ThreadQueue> of(std::thread::id thread);

private:
    std::function<void()> m_dispatch;
    std::mutex m_mutex;
    std::map<std::thread::id, std::shared_ptr<ThreadQueue>> m_queues;
};

// Wakes a waiter on an eventfd.
void wakeEventFd(int fd);

} // namespace platform::detail
