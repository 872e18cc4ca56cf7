/*
 * Holds an exclusive, non-blocking flock on a file in the update folder. The descriptor is kept
 * only once the lock is held, and it is closed on destruction.
 */
#include "updater/UpdateLock.h"

#include "updater/UpdaterGlobals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

CUpdateLock::~CUpdateLock()
{
    if (m_fd >= 0)
        ::close(m_fd);  // drops the lock
}

bool CUpdateLock::Acquire()
{
    ::mkdir(g_strUpdateDir.c_str(), 0755);
    const std::string strPath = g_strUpdateDir + kUpdateLockName;
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // Only EWOULDBLOCK means another holder, so any other flock error gives true without a
        // lock.
        return errno != EWOULDBLOCK;
    }
    m_fd = fd;
    return true;
}
