#pragma once

#include "HandleApi.h"
#include "WinTypes.h"

namespace WinSim {
struct SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

// Creates or opens the named mutex (an unnamed one when name is null or empty); the name holds
// while any handle to it, in any process of this machine, is open, and goes with the last handle
// or with the processes that held it, so a killed program never blocks the next start. The last
// error is ERROR_ALREADY_EXISTS (183) when the name was already held, else ERROR_SUCCESS.
// initialOwner is accepted for the Windows shape; nothing here waits on a mutex, so ownership has
// no effect. Failure switch "CreateMutexW": null handle, that code as last error. Close the
// handle with CloseHandle.
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCWSTR name);
} // namespace WinSim
