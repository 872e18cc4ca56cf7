#pragma once
// Noticing a push service that stopped answering while its connection stays
// open: its host lost power or its network, or the service hung. Two means,
// neither of which puts anything new on the wire:
//
//  - the socket's own: TCP keep-alive probes after 5 s of silence, every 3 s,
//    3 unanswered ones end the connection; and a TCP user time-out of 15 s,
//    after which data the peer has not acknowledged ends it. Both catch a
//    host that is gone; the kernel reports the connection as lost.
//  - the service's answers: it answers every status line (login "2",
//    keep-alive "4") at once. A status line that is still unanswered after
//    kAnswerWaitMs, with nothing at all received since it was sent, means the
//    service hung (its host's kernel still acknowledges the bytes, so TCP sees
//    nothing wrong).
//
// With keep-alives every 5 s the silence is noticed at the second tick after
// the first unanswered one, 10 to 15 s after the service stopped; the push
// client then closes the connection and connects again at its next tick, as
// after any lost connection.

#include <QElapsedTimer>
#include <QtGlobal>

namespace push {

inline constexpr int kKeepAliveIdleSeconds = 5;
inline constexpr int kKeepAliveIntervalSeconds = 3;
inline constexpr int kKeepAliveProbes = 3;
inline constexpr int kUserTimeoutMs = 15000;

// Turns the socket's keep-alive and user time-out on (the values above).
// False when the system refused one of them.
bool enableDeadPeerDetection(qintptr socketDescriptor);

class AnswerWatch {
public:
    static constexpr qint64 kAnswerWaitMs = 9000;

    // A status line was sent; the oldest unanswered one counts.
    void lineSent();
    // Bytes arrived from the service: everything sent so far is answered.
    void bytesReceived() { m_unansweredSince.invalidate(); }
    // A new connection starts with nothing unanswered.
    void reset() { m_unansweredSince.invalidate(); }

    bool serviceIsSilent() const;
    // How long the oldest unanswered line has waited (0 when none has).
    qint64 waitedMs() const;

private:
    QElapsedTimer m_unansweredSince;  // invalid while nothing is unanswered
};

} // namespace push
