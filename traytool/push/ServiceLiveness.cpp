/*
 * Applies the keep-alive and user time-out settings to a socket descriptor, and times how long a
 * sent status line has gone unanswered.
 */
#include "traytool/push/ServiceLiveness.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace push {
namespace {

bool setOption(int fd, int level, int name, int value)
{
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

} // namespace

bool enableDeadPeerDetection(qintptr socketDescriptor)
{
    const int fd = int(socketDescriptor);
    if (fd < 0)
        return false;
    bool ok = setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // setOption() comes first in each && so every option is still tried after one fails; ok ends
    // true only if all of them succeeded.
    ok = setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds) && ok;
    ok = setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds) && ok;
    ok = setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes) && ok;
    ok = setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs) && ok;
    return ok;
}

void AnswerWatch::lineSent()
{
    // A running timer is left alone, so the wait counts from the oldest unanswered line. Lines
    // sent at 0 s and 5 s give 10000 ms at 10 s, which passes kAnswerWaitMs.
    if (!m_unansweredSince.isValid())
        m_unansweredSince.start();
}

bool AnswerWatch::serviceIsSilent() const { return waitedMs() >= kAnswerWaitMs; }

qint64 AnswerWatch::waitedMs() const
{
    return m_unansweredSince.isValid() ? m_unansweredSince.elapsed() : 0;
}

} // namespace push
