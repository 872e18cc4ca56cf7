/*
 * Keeps a per-logon registry of top-level windows as files under the runtime folder: one text
 * record per window, named by its handle, a lock file per owning process, and one foreground file.
 * Each owner holds an exclusive flock on its lock file for its whole life, and readers test that
 * lock before trusting a record. When a reader finds an owner dead, it deletes all of that owner's
 * files, so the records of a killed process disappear at the next read or listing. Records and the
 * foreground file are written under a temporary name and renamed into place, so readers see either
 * the old file or the new one, never a partial file.
 */
#include "platform/WindowRegistry.h"

#include "platform/RuntimeFolder.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace platform::detail {
namespace {

std::string windowsFolder() { return runtimeSubfolder("windows"); }

// The path is "procs/<key>.lock". It is empty when the runtime folder is unavailable, and every
// caller treats an empty path as failure.
std::string lockPath(const ProcessKey& owner)
{
    std::string folder = runtimeSubfolder("procs");
    return folder.empty() ? std::string() : folder + "/" + owner.toString() + ".lock";
}

ProcessKey ownerOf(const WindowHandle& handle) { return ProcessKey{handle.pid, handle.processStart}; }

// Escapes backslash, newline and carriage return so a title stays on its single "title=" line. For
// example, a title with a newline between "a" and "b" is stored as a, backslash, n, b;
// unescapeTitle turns it back.
std::string escapeTitle(const std::string& title)
{
    std::string escaped;
    for (char c : title) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return escaped;
}

std::string unescapeTitle(const std::string& text)
{
    std::string title;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash followed by any other character gives that character. A backslash that is
        // the last character is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            title += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            title += text[i];
        }
    }
    return title;
}

// The handle comes from the file name, not from the file's contents. Returns nothing when the file
// is missing or its first line is not the format marker. Lines without '=' and unknown keys are
// skipped, and keys that are absent keep WindowRecord's defaults.
std::optional<WindowRecord> parseRecord(const WindowHandle& handle, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != "tolvan-window 1")
        return std::nullopt;
    WindowRecord record;
    record.handle = handle;
    while (std::getline(in, line)) {
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Splits at the first '=', so a title that itself contains '=' keeps it in the value.
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (key == "registered")
            record.registeredAt = std::strtoull(value.c_str(), nullptr, 10);
        else if (key == "visible")
            record.visible = value == "1";
        else if (key == "minimized")
            record.minimized = value == "1";
        else if (key == "title")
            record.title = unescapeTitle(value);
    }
    return record;
}

// The process's lock file stays open (and locked) for the process's life.
std::mutex g_ownLockMutex;
// Maps a lock path to its open descriptor. A second holdOwnerLock for the same key then returns
// true without opening the file again.
std::map<std::string, int> g_ownLocks;

// Deletes every window record whose name starts with "<key>-", then the owner's lock file and
// socket file.
void removeOwnerFiles(const ProcessKey& owner)
{
    std::string folder = windowsFolder();
    if (DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str())) {
        const std::string prefix = owner.toString() + "-";
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind(prefix, 0) == 0)
                ::unlink((folder + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    std::string lock = lockPath(owner);
    if (!lock.empty()) {
        ::unlink(lock.c_str());
        // Drops the 5-character ".lock" suffix and adds ".sock"; "procs/K.lock" gives
        // "procs/K.sock", the same path socketAddress in WindowWire.cpp builds.
        std::string socket = lock.substr(0, lock.size() - 5) + ".sock";
        ::unlink(socket.c_str());
    }
}

} // namespace

bool holdOwnerLock(const ProcessKey& self)
{
    std::string path = lockPath(self);
    if (path.empty())
        return false;
    std::lock_guard guard(g_ownLockMutex);
    if (g_ownLocks.count(path))
        return true;
    // O_CLOEXEC keeps child processes from inheriting the descriptor. An inherited descriptor
    // would hold the flock after this process ends and make it look alive.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // LOCK_EX without LOCK_NB blocks until no other descriptor holds a lock on this file.
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return false;
    }
    g_ownLocks[path] = fd;
    return true;
}

// Does nothing for a key whose lock this process never took.
void releaseOwnerLock(const ProcessKey& self)
{
    std::string path = lockPath(self);
    std::lock_guard guard(g_ownLockMutex);
    auto found = g_ownLocks.find(path);
    if (found == g_ownLocks.end())
        return;
    ::unlink(path.c_str());
    ::close(found->second);
    g_ownLocks.erase(found);
}

// Counts an owner as dead when its lock file is missing or the runtime folder is unavailable. The
// calling process is answered without opening any file.
bool isOwnerAlive(const ProcessKey& owner)
{
    if (owner == currentProcessKey())
        return true;
    std::string path = lockPath(owner);
    if (path.empty())
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Locking succeeds only when the owner no longer holds its lock.
    bool alive = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return alive;
}

// The temporary name ends in ".new", which WindowHandle::fromString rejects, so listings skip
// half-written records. WindowTable calls this under its lock, so within one process only one
// writer uses the name at a time.
bool writeRecord(const WindowRecord& record)
{
    std::string folder = windowsFolder();
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + record.handle.toString();
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "tolvan-window 1\n"
            << "registered=" << record.registeredAt << "\n"
            << "visible=" << (record.visible ? 1 : 0) << "\n"
            << "minimized=" << (record.minimized ? 1 : 0) << "\n"
            << "title=" << escapeTitle(record.title) << "\n";
        // A failed write or flush returns false before the rename, so the previous record stays in
        // place.
        if (!out.flush())
            return false;
    }
    return ::rename(temporary.c_str(), path.c_str()) == 0;
}

void removeRecord(const WindowHandle& handle)
{
    std::string folder = windowsFolder();
    if (!folder.empty())
        ::unlink((folder + "/" + handle.toString()).c_str());
}

// Returns nothing for a null handle or a dead owner. A dead owner's files are removed as a side
// effect.
std::optional<WindowRecord> readRecord(const WindowHandle& handle)
{
    std::string folder = windowsFolder();
    if (folder.empty() || !handle)
        return std::nullopt;
    if (!isOwnerAlive(ownerOf(handle))) {
        removeOwnerFiles(ownerOf(handle));
        return std::nullopt;
    }
    return parseRecord(handle, folder + "/" + handle.toString());
}

// Returns the records of live owners, oldest registration first.
std::vector<WindowRecord> liveRecords()
{
    std::vector<WindowRecord> records;
    std::string folder = windowsFolder();
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return records;
    std::map<std::string, bool> aliveByOwner;
    std::vector<ProcessKey> deadOwners;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        WindowHandle handle = WindowHandle::fromString(name);
        if (!handle)
            continue;  // ".", "..", records being replaced
        ProcessKey owner = ownerOf(handle);
        auto known = aliveByOwner.find(owner.toString());
        if (known == aliveByOwner.end()) {
            // Each owner is checked once per listing, however many windows it has.
            known = aliveByOwner.emplace(owner.toString(), isOwnerAlive(owner)).first;
            if (!known->second)
                deadOwners.push_back(owner);
        }
        if (!known->second)
            continue;
        if (auto record = parseRecord(handle, folder + "/" + name))
            records.push_back(std::move(*record));
    }
    ::closedir(dir);
    // Dead owners' files are deleted only after the directory is closed, so the directory does not
    // change while it is being read.
    for (const ProcessKey& owner : deadOwners)
        removeOwnerFiles(owner);
    // registeredAt is wall-clock nanoseconds from WindowTable. std::sort is not stable, so records
    // with equal times may come out in either order.
    std::sort(records.begin(), records.end(), [](const WindowRecord& a, const WindowRecord& b) {
        return a.registeredAt < b.registeredAt;
    });
    return records;
}

void writeForeground(const WindowHandle& handle)
{
    std::string folder = runtimeFolder();
    if (folder.empty())
        return;
    const std::string path = folder + "/foreground";
    // Every process (and thread) writes through a temporary file of its own:
    // with one shared name, a writer could rename another's half-written file
    // into place, or find its own taken away.
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the Xs with a unique suffix and creates the file exclusively.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    const std::string line = handle.toString() + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    // On a failed write or rename the temporary file is deleted, so stray files do not pile up.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

WindowHandle readForeground()
{
    std::string folder = runtimeFolder();
    if (folder.empty())
        return {};
    std::ifstream in(folder + "/foreground");
    std::string text;
    std::getline(in, text);
    WindowHandle handle = WindowHandle::fromString(text);
    // readRecord also rejects handles whose owner has died; a stale or empty foreground file gives
    // a null handle.
    return readRecord(handle) ? handle : WindowHandle{};
}

} // namespace platform::detail
