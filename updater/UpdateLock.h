#pragma once
// Only one Fetchwell works on an installation at a time. A second one (started
// by hand, say, while the first replaces files) would take the first one's
// replacement record for an interrupted update and roll it back under it.
//
// The lock is a flock() on "update/fetchwell.lock", held for the whole run;
// the kernel drops it when the process ends, also when it is killed.

#include <string>

class CUpdateLock {
public:
    CUpdateLock() = default;
    ~CUpdateLock();
    CUpdateLock(const CUpdateLock&) = delete;
    CUpdateLock& operator=(const CUpdateLock&) = delete;

    // Creates the update folder when it is missing and takes the lock.
    // False only when another Fetchwell holds it. A folder where no lock file
    // can be made gives true without a lock: such a run cannot download
    // anything there either, and fails on its own.
    bool Acquire();

private:
    int m_fd = -1;
};

// The lock file's name inside the update folder.
inline constexpr char kUpdateLockName[] = "fetchwell.lock";
