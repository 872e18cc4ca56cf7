/*
 * Counts the open connections and the granted bytes under one mutex. Each Share remembers what it
 * took and hands it back in release, so moving a Share moves that duty, and destroying it gives
 * the place back.
 */
#include "platform/IncomingBudget.h"

#include <utility>

namespace platform::detail {

IncomingBudget::Share& IncomingBudget::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
        // m_small moves too, because release reads it to decide whether bytes come off the shared
        // count.
        m_small = std::exchange(other.m_small, false);
    }
    return *this;
}

void IncomingBudget::Share::release()
{
    if (!m_budget)
        return;
    std::lock_guard lock(m_budget->m_mutex);
    --m_budget->m_connections;
    if (!m_small)
        m_budget->m_bytes -= m_bytes;
    m_budget = nullptr;
    m_bytes = 0;
}

bool IncomingBudget::hasRoom()
{
    std::lock_guard lock(m_mutex);
    return m_connections < kMaxUnansweredConnections;
}

IncomingBudget::Share IncomingBudget::admitConnection()
{
    std::lock_guard lock(m_mutex);
    Share share;
    if (m_connections >= kMaxUnansweredConnections)
        return share;
    ++m_connections;
    share.m_budget = this;
    return share;
}

bool IncomingBudget::grantBytes(Share& share, std::uint64_t bytes)
{
    // m_small is checked as well because a zero-byte grant leaves m_bytes at 0.
    if (!share || share.m_bytes != 0 || share.m_small)
        return false;  // one grant per request
    // Small grants never touch the shared m_bytes, so they need no lock and can never fail.
    if (bytes <= kAlwaysAdmittedBytes) {
        share.m_bytes = bytes;
        share.m_small = true;
        return true;
    }
    std::lock_guard lock(m_mutex);
    // Written as a subtraction so the sum cannot overflow: with 60 MiB held, a 5 MiB grant fails
    // because 5 MiB exceeds the 4 MiB left.
    if (bytes > kMaxHeldBytes - m_bytes)
        return false;
    m_bytes += bytes;
    share.m_bytes = bytes;
    return true;
}

} // namespace platform::detail
