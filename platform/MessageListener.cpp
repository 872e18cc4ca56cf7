// The listener thread: its accept loop and the reading of requests that
// arrive in pieces.
#include "platform/MessageListener.h"

#include "platform/RuntimeFolder.h"
#include "platform/WindowRegistry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::detail {

namespace {

// How long a sender has to write its whole request.
constexpr auto kRequestTime = std::chrono::seconds(5);
// How long the loop rests when the system is short of memory or descriptors.
constexpr auto kShortageRest = std::chrono::milliseconds(50);
// How soon the loop looks again for a free place while every one is taken.
constexpr auto kFullRecheck = std::chrono::milliseconds(20);

} // namespace

bool MessageListener::start()
{
    const std::string folder = runtimeFolder();
    std::lock_guard lock(m_mutex);
    if (folder.empty() || m_folders.count(folder) || !holdOwnerLock(m_self))
        return false;
    int listenFd = listenForMessages(m_self);
    if (listenFd < 0)
        return false;
    m_folders.insert(folder);
    std::thread([this, listenFd] { run(listenFd); }).detach();
    return true;
}

void MessageListener::removeFiles()
{
    std::lock_guard lock(m_mutex);
    removeMessageSocket(m_self);
    releaseOwnerLock(m_self);
}

void MessageListener::run(int listenFd)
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
            return m_incoming.grantBytes(connection.share, header.payloadSize);
        };
        const auto state = readable ? connection.reader.readAvailable(connection.fd, admit)
                                    : RequestReader::State::Incomplete;
        if (state == RequestReader::State::Complete) {
            m_answer(connection.fd, std::move(connection.reader.request()), std::move(connection.share));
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
        const bool room = m_incoming.hasRoom();
        bool incoming = pending.empty() && room;
        if (!incoming) {
            watched.assign(1, pollfd{room ? listenFd : -1, POLLIN, 0});
            auto wakeAt = room ? Clock::time_point::max() : Clock::now() + kFullRecheck;
            for (const Pending& connection : pending) {
                watched.push_back(pollfd{connection.fd, POLLIN, 0});
                wakeAt = std::min(wakeAt, connection.deadline);
            }
            const int ready = ::poll(watched.data(), nfds_t(watched.size()), remainingMs(wakeAt) + 1);
            if (ready < 0 && errno == ENOMEM)
                std::this_thread::sleep_for(kShortageRest);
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
                std::this_thread::sleep_for(kShortageRest);
            else if (errno != EINTR && errno != ECONNABORTED)
                return;
            continue;
        }
        // A sender writes its whole request at once: mostly it is there.
        Pending arrived{connection, Clock::now() + kRequestTime, {}, m_incoming.admitConnection()};
        if (advance(arrived, true))
            pending.push_back(std::move(arrived));
    }
}

} // namespace platform::detail
