/*
 * Implements the socket side of cross-process messages: each process's listening address, a
 * non-blocking connect, deadline-bounded full writes and reads, and the request and reply frames.
 * A sender connects with connectToProcess, writes one request with writeRequest and reads the
 * answer with readReply. The listener reads requests piece by piece with RequestReader and answers
 * with writeReply. Each wait is bounded by a steady-clock deadline. Connect and write accept a
 * SocketWait, so the caller can handle its own windows' messages while it waits.
 */
#include "platform/WindowWire.h"

#include "platform/RuntimeFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::detail {
namespace {

// The socket's address. A path too long for sockaddr_un (a deep runtime
// folder) moves to the abstract namespace under a name derived from the path.
bool socketAddress(const ProcessKey& key, sockaddr_un& address, socklen_t& length)
{
    std::string folder = runtimeSubfolder("procs");
    if (folder.empty())
        return false;
    std::string path = folder + "/" + key.toString() + ".sock";
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path fits when it is shorter than sun_path, leaving room for the terminating NUL, which
    // is counted in the length.
    if (path.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        return true;
    }
    // An abstract name starts with a NUL byte, which the memset already put in sun_path[0]. Its
    // length counts exactly its bytes, with no terminator. The name is derived from the full path,
    // so the owner and its senders compute the same address.
    std::string name = "tolvan-" + std::to_string(std::hash<std::string>{}(path));
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

} // namespace

int remainingMs(Clock::time_point deadline)
{
    // For example, 1.7 ms left gives 1 because the cast truncates, and a deadline already past
    // gives 0, so poll returns at once.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(left);
}

bool waitForSocket(int fd, short events, Clock::time_point deadline)
{
    while (true) {
        pollfd entry{fd, events, 0};
        // The timeout is recomputed on each pass, so retries after EINTR do not extend the
        // deadline. poll ignores a negative fd, so with fd -1 this only sleeps until the deadline.
        int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

int listenForMessages(const ProcessKey& self)
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (!socketAddress(self, address, length))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // bind fails when a file already exists at the path, so a leftover socket file is removed
    // first. Abstract names leave no file.
    if (address.sun_path[0] != '\0')
        ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void removeMessageSocket(const ProcessKey& self)
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (socketAddress(self, address, length) && address.sun_path[0] != '\0')
        ::unlink(address.sun_path);
}

int connectToProcess(const ProcessKey& owner, Clock::time_point deadline, const SocketWait& wait)
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (!socketAddress(owner, address, length))
        return -1;
    // A blocking connect() waits without limit while the owner's queue of
    // waiting connections is full, as it stays when the owner is stopped.
    // Without blocking, a full queue fails at once (EAGAIN): try again after
    // a pause that grows, until the deadline.
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        int result;
        do {
            result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
        } while (result != 0 && errno == EINTR);
        if (result == 0)
            return fd;
        // A non-blocking connect that cannot finish at once reports EINPROGRESS. Once the socket
        // is writable, SO_ERROR holds the connect's result.
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t size = sizeof error;
            if (wait(fd, POLLOUT, deadline) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                error == 0)
                return fd;
            ::close(fd);
            return -1;
        }
        // Only EAGAIN, meaning a full backlog, is retried. Any other error, such as no socket file
        // or no listener, fails at once.
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN || Clock::now() >= deadline)
            return -1;
        wait(-1, 0, std::min(deadline, Clock::now() + pause));
        // The pauses run 1, 2, 4, 8, 16, 32 ms and then stay at 50 ms until the deadline.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

bool writeAll(int fd, const void* data, std::size_t size, Clock::time_point deadline, const SocketWait& wait)
{
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
        // MSG_DONTWAIT leaves all blocking to `wait`, which enforces the deadline.
        ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            bytes += written;
            size -= std::size_t(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(fd, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

// Reads wait with plain waitForSocket, not with a caller-supplied SocketWait.
bool readAll(int fd, void* data, std::size_t size, Clock::time_point deadline)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = ::recv(fd, bytes, size, MSG_DONTWAIT);
        if (got > 0) {
            bytes += got;
            size -= std::size_t(got);
            continue;
        }
        if (got == 0)
            return false;  // the peer closed the connection
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitForSocket(fd, POLLIN, deadline))
            continue;
        return false;
    }
    return true;
}

bool writeRequest(int fd, const RequestHeader& header, const void* payload, Clock::time_point deadline,
                  const SocketWait& wait)
{
    RequestHeader framed = header;
    framed.magic = kRequestMagic;
    // Sets the marker itself, so callers leave it unset. `payload` must hold payloadSize bytes and
    // is not read when that size is 0.
    return writeAll(fd, &framed, sizeof framed, deadline, wait) &&
           (framed.payloadSize == 0 || writeAll(fd, payload, framed.payloadSize, deadline, wait));
}

// Keeps the partial header and payload between calls, so one call reads only what has already
// arrived. It returns Incomplete once the socket has nothing more for now.
RequestReader::State RequestReader::readAvailable(int fd, const Admission& admit)
{
    while (true) {
        char* into;
        std::size_t wanted;
        const std::size_t payloadHad = m_request.payload.size();
        if (m_headerBytes < sizeof m_request.header) {
            into = reinterpret_cast<char*>(&m_request.header) + m_headerBytes;
            wanted = sizeof m_request.header - m_headerBytes;
        } else {
            const std::size_t left = m_request.header.payloadSize - payloadHad;
            if (left == 0)
                return State::Complete;
            // Grows with what arrives, not with what the header announces.
            wanted = std::min<std::size_t>(left, 64 * 1024);
            m_request.payload.resize(payloadHad + wanted);
            into = m_request.payload.data() + payloadHad;
        }
        ssize_t got = ::recv(fd, into, wanted, MSG_DONTWAIT);
        // Trims the buffer back to the bytes actually received, or to its old size when recv
        // returned 0 or an error.
        if (m_headerBytes == sizeof m_request.header)
            m_request.payload.resize(payloadHad + std::size_t(std::max<ssize_t>(got, 0)));
        if (got == 0)
            return State::Broken;  // closed before the whole request
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? State::Incomplete : State::Broken;
        }
        if (m_headerBytes < sizeof m_request.header) {
            m_headerBytes += std::size_t(got);
            // The marker and size checks and `admit` run exactly once, when the last header byte
            // arrives.
            if (m_headerBytes == sizeof m_request.header) {
                if (m_request.header.magic != kRequestMagic || m_request.header.payloadSize > kMaxPayload)
                    return State::Broken;
                if (admit && !admit(m_request.header))
                    return State::Refused;
            }
        }
    }
}

bool writeReply(int fd, ReplyStatus status, LRESULT result)
{
    ReplyFrame reply{kReplyMagic, std::int32_t(status), std::int64_t(result)};
    // The sender waits for this; a sender that gave up has closed its end.
    return writeAll(fd, &reply, sizeof reply, Clock::now() + std::chrono::seconds(2));
}

std::optional<ReplyFrame> readReply(int fd, Clock::time_point deadline)
{
    ReplyFrame reply;
    // Gives nothing on timeout, early close or a wrong marker. The status is left for the caller
    // to check.
    if (!readAll(fd, &reply, sizeof reply, deadline) || reply.magic != kReplyMagic)
        return std::nullopt;
    return reply;
}

} // namespace platform::detail
