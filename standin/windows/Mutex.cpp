#include "Mutex.h"

#include "FileLock.h"
#include "KernelObject.h"
#include "Machine.h"
#include "NamedObjects.h"
#include "WinError.h"

#include <cerrno>
#include <memory>

#include <QDir>

namespace WinSim {
namespace {
// Every open handle holds a shared lock on the name's lock file; the name "already exists" while
// anyone holds it.
class MutexObject final : public KernelObject
{
public:
    std::unique_ptr<FileLock> hold;
};

// Mutex names may hold any character but '\\'-separated prefixes ("Global\\..."); keep the file
// name safe and unique.
QString lockFileName(const QString& name)
{
    return QString::fromLatin1(name.toUtf8().toPercentEncoding("{}-_.")) + QStringLiteral(".lock");
}
} // namespace

HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCWSTR name)
{
    Q_UNUSED(attributes)
    // Ownership only matters to waits, which nothing here makes; the name's lifetime is the handles'.
    Q_UNUSED(initialOwner)
    if (const int code = Machine::failureFor(QStringLiteral("CreateMutexW"))) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    auto mutex = std::make_unique<MutexObject>();
    const QString mutexName = name ? QString::fromWCharArray(name) : QString();
    if (mutexName.isEmpty()) {
        SetLastError(ERROR_SUCCESS);
        return registerHandle(mutex.release());
    }

    const QString folder = namedObjectFolder(QStringLiteral("mutex"));
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const QString lockPath = folder + QLatin1Char('/') + lockFileName(mutexName);

    // The guard orders creators, so that the test "held by nobody" and taking the shared hold are
    // one step for every other creator.
    FileLock guard(lockPath + QStringLiteral(".guard"));
    mutex->hold = std::make_unique<FileLock>(lockPath);
    if (!guard.lock() || !mutex->hold->isOpen()) {
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool isNew = mutex->hold->tryLock(FileLock::Exclusive);
    // Nobody but a creator under the guard ever holds the name exclusively.
    if (!mutex->hold->lock(FileLock::Shared)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    SetLastError(isNew ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return registerHandle(mutex.release());
}
} // namespace WinSim
