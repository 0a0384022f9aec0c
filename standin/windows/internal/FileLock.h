#pragma once

#include "InternalOnly.h"

#include <fcntl.h>

#include <QString>

namespace WinSim {
// An advisory kernel lock (flock) on a file of its own. The lock belongs to the open file, so it
// also orders threads of one process, and it goes with the file when the process ends, so a killed
// holder never blocks anyone. Waits are resumed after a signal; a lock that fails is never taken
// as held.
class FileLock
{
public:
    enum Kind { Exclusive, Shared };

    // Opens the file (created when missing, with mode) without locking it.
    explicit FileLock(const QString& path, int openFlags = O_RDWR | O_CREAT, int mode = 0600);
    // Closes the file, which gives up its lock.
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    bool isLocked() const { return m_locked; }
    // Whether the last tryLock found the lock held by another open file.
    bool heldElsewhere() const { return m_heldElsewhere; }

    // Waits until the lock is ours; false when the file is not open or the lock failed.
    bool lock(Kind kind = Exclusive);
    // Takes the lock only when no one else holds it.
    bool tryLock(Kind kind = Exclusive);
    void unlock();

private:
    bool take(int operation);

    int m_fd = -1;
    bool m_locked = false;
    bool m_heldElsewhere = false;
};
} // namespace WinSim
