/*
 * Opens its file once at construction and closes it at destruction, which also drops any flock on
 * it. The blocking lock and the non-blocking tryLock both go through take, which only flips the
 * held flag on success.
 */
#include "FileLock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>

namespace WinSim {
FileLock::FileLock(const QString& path, int openFlags, int mode)
{
    do {
        m_fd = ::open(QFile::encodeName(path).constData(), openFlags | O_CLOEXEC, mode);
    } while (m_fd < 0 && errno == EINTR);
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileLock::take(int operation)
{
    // Reset first, so a call on an unopened file never reports an earlier refusal.
    m_heldElsewhere = false;
    if (m_fd < 0)
        return false;
    int rc;
    do {
        rc = ::flock(m_fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Only a non-blocking attempt refused with EWOULDBLOCK counts as held elsewhere; any other
        // error just fails.
        m_heldElsewhere = (operation & LOCK_NB) && errno == EWOULDBLOCK;
        return false;
    }
    m_locked = true;
    return true;
}

bool FileLock::lock(Kind kind)
{
    return take(kind == Exclusive ? LOCK_EX : LOCK_SH);
}

bool FileLock::tryLock(Kind kind)
{
    return take((kind == Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
}

void FileLock::unlock()
{
    if (m_fd >= 0 && m_locked)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}
} // namespace WinSim
