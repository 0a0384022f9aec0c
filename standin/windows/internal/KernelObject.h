#pragma once

#include "InternalOnly.h"

#include "WinTypes.h"

namespace WinSim {
// What a kernel HANDLE stands for. Handles are checked against the live set, so a stale or
// foreign handle gives ERROR_INVALID_HANDLE instead of touching freed memory.
class KernelObject
{
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject();
};

// Hands out a new object as a handle (taking it over).
HANDLE registerHandle(KernelObject* object);
// The live object of that kind behind a handle, or null.
KernelObject* lookUpHandle(HANDLE handle);
template <typename Object> Object* handleObject(HANDLE handle)
{
    return dynamic_cast<Object*>(lookUpHandle(handle));
}
} // namespace WinSim
