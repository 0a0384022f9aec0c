/*
 * Tracks live kernel objects in one mutex-guarded, process-wide set. registerHandle adds an object
 * and returns its address as the handle. lookUpHandle returns the object only while it is still in
 * the set, and CloseHandle removes it and deletes it.
 */
#include "KernelObject.h"

#include "HandleApi.h"
#include "WinError.h"

#include <mutex>
#include <unordered_set>

namespace WinSim {
namespace {
struct HandleTable
{
    std::mutex mutex;
    std::unordered_set<KernelObject*> live;
};

HandleTable& table()
{
    static HandleTable handles;
    return handles;
}
} // namespace

KernelObject::~KernelObject() = default;

HANDLE registerHandle(KernelObject* object)
{
    std::lock_guard<std::mutex> locker(table().mutex);
    table().live.insert(object);
    return object;
}

KernelObject* lookUpHandle(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    auto* object = static_cast<KernelObject*>(handle);
    std::lock_guard<std::mutex> locker(table().mutex);
    // The handle serves only as a set key here, so a freed address is never dereferenced.
    return table().live.count(object) ? object : nullptr;
}

BOOL CloseHandle(HANDLE handle)
{
    KernelObject* object = nullptr;
    {
        std::lock_guard<std::mutex> locker(table().mutex);
        auto* candidate = static_cast<KernelObject*>(handle);
        // Only the close whose erase succeeds deletes the object, so a second close of the same
        // handle gets ERROR_INVALID_HANDLE.
        if (handle && handle != INVALID_HANDLE_VALUE && table().live.erase(candidate))
            object = candidate;
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    delete object;
    SetLastError(ERROR_SUCCESS);
    return 1;
}
} // namespace WinSim
