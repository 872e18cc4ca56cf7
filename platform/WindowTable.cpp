// The window table: entries, their changes and the registry records of the
// top-level ones.
#include "platform/WindowTable.h"

#include <chrono>

namespace platform::detail {

namespace {

// Uses the wall clock rather than a steady clock because the value is compared across processes
// when liveRecords sorts the records.
std::uint64_t nowNs()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
}

} // namespace

// Builds the same handle from pid, start time and id that names the window's registry file.
WindowRecord WindowTable::recordOf(std::uint32_t id, const WindowEntry& entry) const
{
    return WindowRecord{WindowHandle{m_self.pid, m_self.start, id}, entry.title, entry.visible, entry.minimized,
                        entry.registeredAt};
}

void WindowTable::publish(std::uint32_t id, const WindowEntry& entry)
{
    if (entry.kind == WindowKind::TopLevel)
        writeRecord(recordOf(id, entry));
}

// Ids start at 1 and only grow, so a removed window's id is not handed out again. The procedure is
// kept behind a shared_ptr, so a copy returned by entry() shares it instead of copying it.
std::uint32_t WindowTable::add(const std::string& title, WindowProcedure procedure, WindowKind kind)
{
    std::lock_guard lock(m_mutex);
    const std::uint32_t id = m_nextId++;
    WindowEntry& entry = m_windows[id];
    entry.title = title;
    entry.kind = kind;
    entry.ownerThread = std::this_thread::get_id();
    entry.procedure = std::make_shared<WindowProcedure>(std::move(procedure));
    entry.registeredAt = nowNs();
    publish(id, entry);
    return id;
}

// An unknown id is ignored. A top-level window's registry file is deleted along with its entry.
void WindowTable::remove(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(id);
    if (found == m_windows.end())
        return;
    if (found->second.kind == WindowKind::TopLevel)
        removeRecord(WindowHandle{m_self.pid, m_self.start, id});
    m_windows.erase(found);
}

std::string WindowTable::title(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(id);
    return found == m_windows.end() ? std::string() : found->second.title;
}

void WindowTable::setTitle(std::uint32_t id, const std::string& title)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(id);
    // An unchanged title returns early, so the record file is not rewritten.
    if (found == m_windows.end() || found->second.title == title)
        return;
    found->second.title = title;
    publish(id, found->second);
}

void WindowTable::setState(std::uint32_t id, bool visible, bool minimized)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(id);
    if (found == m_windows.end())
        return;
    WindowEntry& entry = found->second;
    // A call with the same visible and minimized values writes nothing.
    if (entry.visible == visible && entry.minimized == minimized)
        return;
    entry.visible = visible;
    entry.minimized = minimized;
    publish(id, entry);
}

void WindowTable::setShowHandler(std::uint32_t id, ShowHandler handler)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(id);
    // Replaces any earlier handler. Entries already copied through entry() keep the handler they
    // had.
    if (found != m_windows.end())
        found->second.showHandler = std::make_shared<ShowHandler>(std::move(handler));
}

void WindowTable::acceptAnyMessageFromOtherProcesses(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(id);
    if (found != m_windows.end())
        found->second.acceptsAnyMessageFromOtherProcesses = true;
}

bool WindowTable::contains(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    return m_windows.count(id) != 0;
}

std::optional<WindowEntry> WindowTable::entry(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(id);
    if (found == m_windows.end())
        return std::nullopt;
    return found->second;
}

std::optional<WindowRecord> WindowTable::record(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(id);
    if (found == m_windows.end())
        return std::nullopt;
    return recordOf(id, found->second);
}

// Only the files are removed; the entries stay in the table.
void WindowTable::removeRecords()
{
    std::lock_guard lock(m_mutex);
    for (const auto& [id, entry] : m_windows) {
        if (entry.kind == WindowKind::TopLevel)
            removeRecord(WindowHandle{m_self.pid, m_self.start, id});
    }
}

} // namespace platform::detail
