#pragma once
// Receives window messages from other processes: a thread of its own
// accepts connections on this process's socket (WindowWire.h), reads the
// requests of many connections at once as their bytes arrive, and hands
// each complete request on. A sender that stalls holds back no other; one
// that has not written its whole request within five seconds is cut off.
//
// Listening starts with the process's first top-level window, in the
// runtime folder of that moment; a process whose runtime folder changes
// (a test program) listens in each one it has had windows in. While it
// listens, the process holds its owner lock (WindowRegistry.h), which tells
// other processes that its records are alive.
//
// What connections may make this process hold is bounded (IncomingBudget.h):
// while every place is taken the listener accepts nothing, and a request
// whose bytes do not fit is refused once its header is in.

#include "platform/IncomingBudget.h"
#include "platform/ProcessIdentity.h"
#include "platform/WindowWire.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace platform::detail {

class MessageListener {
public:
    // Called on the listener thread with a complete request and the share
    // of the budget it holds; it answers and closes the connection, now or
    // later, and gives the share back once the request is done with.
    using Answer = std::function<void(int connection, Request&& request, IncomingBudget::Share&& share)>;

    MessageListener(const ProcessKey& self, Answer answer) : m_self(self), m_answer(std::move(answer)) {}

    // Listens in the current runtime folder unless it does already. True
    // when it started listening now.
    bool start();
    // Removes the socket and releases the owner lock (at exit).
    void removeFiles();

private:
    // The listener thread's loop; returns only on an unexpected error.
    void run(int listenFd);

    const ProcessKey m_self;
    const Answer m_answer;
    std::mutex m_mutex;  // guards the folders, the socket and the owner lock
    std::set<std::string> m_folders;
    IncomingBudget m_incoming;  // what connections from other processes hold
};

} // namespace platform::detail
