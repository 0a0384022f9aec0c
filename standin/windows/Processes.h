#pragma once

#include "HandleApi.h"
#include "WinTypes.h"

namespace WinSim {
constexpr DWORD TH32CS_SNAPPROCESS = 0x2;
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr int MAX_PATH = 260;

struct PROCESSENTRY32W
{
    DWORD dwSize = 0;
    DWORD cntUsage = 0;
    DWORD th32ProcessID = 0;
    UINT_PTR th32DefaultHeapID = 0;
    DWORD th32ModuleID = 0;
    DWORD cntThreads = 0;
    DWORD th32ParentProcessID = 0;
    LONG pcPriClassBase = 0;
    DWORD dwFlags = 0;
    wchar_t szExeFile[MAX_PATH] = {};
};

// The process snapshot lists the real processes of this system: the program's children are real
// processes, so ending them must reach them. INVALID_HANDLE_VALUE on failure (failure switch
// "CreateToolhelp32Snapshot"); close it with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// dwSize must be sizeof(PROCESSENTRY32W) (else ERROR_INVALID_PARAMETER); past the last entry they
// fail with ERROR_NO_MORE_ITEMS.
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);

// A real process. ERROR_INVALID_PARAMETER for an id no process has; failure switch "OpenProcess".
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Ends the process; needs PROCESS_TERMINATE.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// The session the process runs in, whose namespace holds the named objects a program makes without a "Global\\"
// prefix. Every process on the simulated machine runs in its one session, and no two machines share one.
// ERROR_INVALID_PARAMETER for a null sessionId or an id no process has; failure switch "ProcessIdToSessionId".
BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);
} // namespace WinSim
