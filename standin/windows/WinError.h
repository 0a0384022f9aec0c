#pragma once

#include "WinTypes.h"

#include <QString>

// The calling thread's last Win32 error, and the system's texts for error codes.
namespace WinSim {
DWORD GetLastError();
void SetLastError(DWORD code);

// What FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, ...) gives for a code on the simulated
// (Chinese) system, line break included; empty when the system has no text for the code.
QString FormatMessageText(DWORD code);
} // namespace WinSim
