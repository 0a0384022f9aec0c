#pragma once

#include "WinTypes.h"

#include <QString>

// The shell: ShellExecuteW with the verbs "open" and "runas", and SHChangeNotify.
// Every call is written to the machine's journal. A program that exists is really started
// (detached, through QProcess); "runas" starts it elevated, which the child sees through
// isProcessElevated().
namespace WinSim {
using HINSTANCE = std::intptr_t;
using HWND = void*;
using UINT = std::uint32_t;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// ShellExecute results at or below 32 are errors.
constexpr HINSTANCE SE_ERR_FNF = 2;
constexpr HINSTANCE SE_ERR_PNF = 3;
constexpr HINSTANCE SE_ERR_ACCESSDENIED = 5;
constexpr HINSTANCE SE_ERR_NOASSOC = 31;
constexpr HINSTANCE ShellExecuteSuccess = 42;

constexpr LONG SHCNE_ASSOCCHANGED = 0x08000000;
constexpr UINT SHCNF_IDLIST = 0x0000;

// file may be quoted and written with '\'; parameters are split as a command line.
// The failure switch "ShellExecute" makes the call return its value (an error at or below 32)
// with that value as the last error.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);
// The same with Qt strings, for callers built on Qt Core alone.
HINSTANCE shellExecute(
    const QString& verb, const QString& file, const QString& parameters, const QString& directory, int show);

void SHChangeNotify(LONG eventId, UINT flags, const void* item1, const void* item2);

// True in a process started through "runas" (and in its children).
bool isProcessElevated();
} // namespace WinSim
