#pragma once
// What other processes may make this process hold through its message
// socket (see WindowWire.h), and the share of it each connection holds.
//
// Any local process of the user can connect to a window owner's socket, so
// the owner bounds what such connections cost it:
//
//  - at most kMaxUnansweredConnections connections at once, from the accept
//    until the request is answered (a send: once its window has handled it)
//    or, for a post, until its window has taken the message. While every
//    place is taken the listener accepts nothing: later senders wait in the
//    socket's queue, and once that is full their connect is retried until
//    the send's deadline;
//  - a WM_COPYDATA of at most kMaxCopyDataSize bytes (WindowMessages.h);
//    larger ones break the connection when the header is in;
//  - at most kMaxHeldBytes of WM_COPYDATA bytes for all connections together,
//    counted as announced by each header. A request whose bytes do not fit
//    is refused at once, except that one of at most kAlwaysAdmittedBytes
//    always fits (an address, as the programs send), so large messages
//    cannot crowd out the small ones;
//  - a request that has not fully arrived five seconds after its connection
//    was accepted is cut off (MessageListener).
//
// So connections from other processes never make this process hold more
// than about kMaxHeldBytes + kMaxUnansweredConnections * kAlwaysAdmittedBytes
// of message bytes, however many connect and whatever they announce.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform::detail {

inline constexpr std::size_t kMaxUnansweredConnections = 64;
inline constexpr std::uint64_t kMaxHeldBytes = 64u * 1024 * 1024;
inline constexpr std::uint64_t kAlwaysAdmittedBytes = 64u * 1024;

class IncomingBudget {
public:
    // One connection's place and the bytes it was granted; given back when
    // destroyed. Empty (false) when no place was free.
    class Share {
    public:
        Share() = default;
        Share(Share&& other) noexcept { *this = std::move(other); }
        Share& operator=(Share&& other) noexcept;
        ~Share() { release(); }
        explicit operator bool() const { return m_budget != nullptr; }

    private:
        friend class IncomingBudget;
        void release();
        IncomingBudget* m_budget = nullptr;
        std::uint64_t m_bytes = 0;
        bool m_small = false;  // its bytes count among the always admitted
    };

    // True while a connection may be accepted.
    bool hasRoom();
    // A place for a connection just accepted; empty when none is free.
    Share admitConnection();
    // Grants the share the bytes its request announces; false when they
    // do not fit (the request is then refused).
    bool grantBytes(Share& share, std::uint64_t bytes);

private:
    std::mutex m_mutex;
    std::size_t m_connections = 0;
    std::uint64_t m_bytes = 0;
};

} // namespace platform::detail
