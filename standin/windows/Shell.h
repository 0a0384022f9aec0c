#pragma once

#include "WinTypes.h"

// The shell: ShellExecuteW with the verbs "open" and "runas", SHChangeNotify, and whether this
// process runs with administrator rights.
namespace WinSim {
// ShellExecuteW results at or below 32 (as INT_PTR) are errors.
constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_PNF = 3;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_NOASSOC = 31;

constexpr LONG SHCNE_ASSOCCHANGED = 0x08000000;
constexpr UINT SHCNF_IDLIST = 0x0000;

// Opens a document or address, or starts a program ("runas": elevated). file may be quoted and
// written with '\'; parameters are split as a command line. Windows programs and paths ("cmd.exe",
// "C:\\Windows\\System32\\printui.exe") start their stand-ins.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);

void SHChangeNotify(LONG eventId, UINT flags, const void* item1, const void* item2);

// Nonzero when the process runs elevated (started through "runas", or a child of such a process).
BOOL IsUserAnAdmin();
} // namespace WinSim
