#pragma once

#include "WinTypes.h"

#include <QJsonObject>
#include <QVector>

namespace WinSim {
class ProcessSnapshot;
class ProcessObject;
using HSNAPSHOT = ProcessSnapshot*;
using HPROCESS = ProcessObject*;

// What CreateToolhelp32Snapshot returns on failure.
extern const HSNAPSHOT INVALID_HANDLE_VALUE_SNAPSHOT;

constexpr DWORD TH32CS_SNAPPROCESS = 0x2;
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr int MAX_PATH = 260;

struct PROCESSENTRY32W
{
    DWORD dwSize = 0;
    DWORD cntUsage = 0;
    DWORD th32ProcessID = 0;
    quintptr th32DefaultHeapID = 0;
    DWORD th32ModuleID = 0;
    DWORD cntThreads = 0;
    DWORD th32ParentProcessID = 0;
    LONG pcPriClassBase = 0;
    DWORD dwFlags = 0;
    wchar_t szExeFile[MAX_PATH] = {};
};

// The process snapshot lists the real processes of this system (/proc): the program's children
// are real processes, so ending them must reach them. The machine's "snapshotExtra" entries
// ({"ProcessId", "ParentProcessId", "Name"}) are listed after them. Failure switch
// "CreateToolhelp32Snapshot".
HSNAPSHOT CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// dwSize must be sizeof(PROCESSENTRY32W) (else ERROR_INVALID_PARAMETER); past the last entry they
// fail with ERROR_NO_MORE_ITEMS.
BOOL Process32FirstW(HSNAPSHOT snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HSNAPSHOT snapshot, PROCESSENTRY32W* entry);
BOOL CloseHandle(HSNAPSHOT snapshot);

// A real process. ERROR_INVALID_PARAMETER for an id no process has; failure switch "OpenProcess".
HPROCESS OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Kills the process (SIGKILL); needs PROCESS_TERMINATE. Journals "process.terminate".
BOOL TerminateProcess(HPROCESS process, unsigned int exitCode);
BOOL CloseHandle(HPROCESS process);

// The simulated process list (the machine's "processes", as Win32_Process shows it):
//   "processes": [{"Name": "WeChat.exe", "ProcessId": 4120, "ParentProcessId": 3312,
//                  "CommandLine": "\"C:\\...\\WeChat.exe\"", "ExecutablePath": "...", "SessionId": 1,
//                  "WorkingSetSize": "91234304"}]
QVector<QJsonObject> simulatedProcesses();
} // namespace WinSim
