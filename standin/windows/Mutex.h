#pragma once

#include "WinTypes.h"

#include <QString>

namespace WinSim
{
// A named mutex: a kernel lock (flock) on a lock file of its own in the machine's named-object
// folder. Every open handle holds a shared lock on it; the name "already exists" while any live
// handle, in any process, holds it. The lock goes with the handle or with the process, so a
// killed program never blocks the next start.
class MutexObject;
using HMUTEX = MutexObject*;
struct SECURITY_ATTRIBUTES;

// Creates or opens the named mutex (an unnamed one when name is null or empty). The last error is
// ERROR_ALREADY_EXISTS (183) when the name was already held, else ERROR_SUCCESS. initialOwner is
// accepted for the Windows shape; nothing here waits on a mutex, so ownership has no effect.
// Failure switch "CreateMutexW": null handle, that code as last error.
HMUTEX CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCWSTR name);
// Closes a mutex handle; the name is freed when the last handle to it is closed.
BOOL CloseHandle(HMUTEX handle);

// Folder of the simulated machine's named objects of one kind ("mutex", "windows"): per user and
// per machine file, so tests with machines of their own never see each other's objects.
QString NamedObjectFolder(const QString& kind);
// flock(2) on a named object's lock file, resumed when a signal interrupts it.
int flockRetrying(int fd, int operation);
} // namespace WinSim
