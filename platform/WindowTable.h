#pragma once
// The windows of this process: what each one is (title, kind, the thread that
// owns it, its procedure and show handler) and the state its owner published.
// Top-level windows are written into the per-logon registry
// (WindowRegistry.h) whenever their title or state changes, so that other
// processes find them; child windows are known here only.
//
// Any thread may call any member. One lock guards the table and the writing
// of its windows' records, so records are written in the order of the
// changes.

#include "platform/ProcessIdentity.h"
#include "platform/WindowRegistry.h"
#include "platform/Windows.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::detail {

struct WindowEntry {
    std::string title;
    WindowKind kind = WindowKind::TopLevel;
    std::thread::id ownerThread;
    std::shared_ptr<WindowProcedure> procedure;
    std::shared_ptr<ShowHandler> showHandler;
    bool visible = false;
    bool minimized = false;
    std::uint64_t registeredAt = 0;
    bool acceptsAnyMessageFromOtherProcesses = false;
};

class WindowTable {
public:
    explicit WindowTable(const ProcessKey& self) : m_self(self) {}

    // Enters a window owned by the calling thread; returns its number.
    std::uint32_t add(const std::string& title, WindowProcedure procedure, WindowKind kind);
    void remove(std::uint32_t id);

    // An empty title for a window that is not here.
    std::string title(std::uint32_t id);
    void setTitle(std::uint32_t id, const std::string& title);
    void setState(std::uint32_t id, bool visible, bool minimized);
    void setShowHandler(std::uint32_t id, ShowHandler handler);
    void acceptAnyMessageFromOtherProcesses(std::uint32_t id);

    bool contains(std::uint32_t id);
    // A copy of the window's entry, as it is now.
    std::optional<WindowEntry> entry(std::uint32_t id);
    // The window as the registry would show it.
    std::optional<WindowRecord> record(std::uint32_t id);

    // Removes the registry records of all top-level windows (at exit).
    void removeRecords();

private:
    WindowRecord recordOf(std::uint32_t id, const WindowEntry& entry) const;
    void publish(std::uint32_t id, const WindowEntry& entry);

    const ProcessKey m_self;
    std::mutex m_mutex;  // guards everything below and the record files
    std::map<std::uint32_t, WindowEntry> m_windows;
    std::uint32_t m_nextId = 1;
};

} // namespace platform::detail
