#include "Mutex.h"

#include "Machine.h"
#include "WinError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace WinSim
{
class MutexObject
{
public:
    int fd = -1;
};

namespace
{
// Mutex names may hold any character but '\\'-separated prefixes ("Global\\..."); keep the file
// name safe and unique.
QString lockFileName(const QString& name)
{
    return QString::fromLatin1(name.toUtf8().toPercentEncoding("{}-_.")) + QStringLiteral(".lock");
}
} // namespace

int flockRetrying(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

QString NamedObjectFolder(const QString& kind)
{
    const QByteArray machine = QFileInfo(Machine::path()).absoluteFilePath().toUtf8();
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(machine, QCryptographicHash::Sha1).toHex().left(12));
    // Short on purpose: local socket paths live here and are limited to about 100 bytes.
    return QDir::tempPath() + QStringLiteral("/winsim-%1/%2/%3").arg(::getuid()).arg(tag, kind);
}

HMUTEX CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCWSTR name)
{
    Q_UNUSED(attributes)
    // Ownership only matters to waits, which nothing here makes; the name's lifetime is the handles'.
    Q_UNUSED(initialOwner)
    if (const int code = Machine::failureFor(QStringLiteral("CreateMutexW"))) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    auto* mutex = new MutexObject;
    const QString mutexName = name ? QString::fromWCharArray(name) : QString();
    if (mutexName.isEmpty()) {
        SetLastError(ERROR_SUCCESS);
        return mutex;
    }

    const QString folder = NamedObjectFolder(QStringLiteral("mutex"));
    QDir().mkpath(folder);
    const QString lockPath = folder + QLatin1Char('/') + lockFileName(mutexName);

    // The guard orders creators, so that the test "held by nobody" and taking the shared hold are
    // one step for every other creator.
    const int guard = ::open(QFile::encodeName(lockPath + QStringLiteral(".guard")).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    mutex->fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (guard < 0 || mutex->fd < 0 || flockRetrying(guard, LOCK_EX) != 0) {
        const DWORD error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
        if (guard >= 0)
            ::close(guard);
        if (mutex->fd >= 0)
            ::close(mutex->fd);
        delete mutex;
        SetLastError(error);
        return nullptr;
    }

    const bool isNew = flockRetrying(mutex->fd, LOCK_EX | LOCK_NB) == 0;
    // Every holder keeps a shared lock; nobody but a creator under the guard ever holds it exclusively.
    flockRetrying(mutex->fd, LOCK_SH);
    ::flock(guard, LOCK_UN);
    ::close(guard);

    SetLastError(isNew ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return mutex;
}

BOOL CloseHandle(HMUTEX handle)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (handle->fd >= 0)
        ::close(handle->fd);
    delete handle;
    SetLastError(ERROR_SUCCESS);
    return 1;
}
} // namespace WinSim
