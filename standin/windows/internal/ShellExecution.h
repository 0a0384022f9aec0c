#pragma once

#include "InternalOnly.h"

#include "WinTypes.h"

#include <QString>

// What ShellExecuteW does in the stand-in: every call is written to the machine's journal
// ("shell.execute"). A program that exists is really started (detached, through QProcess);
// "runas" starts it elevated, which the child sees through isProcessElevated(). The failure
// switch "ShellExecute" makes the call return its value (an error at or below 32) with that value
// as the last error.
namespace WinSim {
// What a successful ShellExecuteW returns (any value above 32 means success).
constexpr INT_PTR ShellExecuteSuccess = 42;

// ShellExecuteW with Qt strings.
INT_PTR shellExecute(
    const QString& verb, const QString& file, const QString& parameters, const QString& directory, int show);

// True in a process started through "runas" (and in its children).
bool isProcessElevated();
} // namespace WinSim
