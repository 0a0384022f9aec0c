#pragma once

#include "WinTypes.h"

namespace WinSim {
// Closes a kernel object handle (mutex, process, process snapshot); ERROR_INVALID_HANDLE for
// anything else.
BOOL CloseHandle(HANDLE object);
} // namespace WinSim
