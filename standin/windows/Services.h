#pragma once

#include "WinTypes.h"

namespace WinSim {
class ServiceHandle;
using SC_HANDLE = ServiceHandle*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_PAUSED = 7;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

struct SERVICE_STATUS
{
    DWORD dwServiceType = 0;
    DWORD dwCurrentState = 0;
    DWORD dwControlsAccepted = 0;
    DWORD dwWin32ExitCode = 0;
    DWORD dwServiceSpecificExitCode = 0;
    DWORD dwCheckPoint = 0;
    DWORD dwWaitHint = 0;
};

// The service control manager. Names compare case-insensitively; failures set the last error
// (GetLastError). A service manager that cannot be reached makes OpenSCManager fail with
// RPC_S_SERVER_UNAVAILABLE.

// Only the local machine (null name) and the active database (null) are known.
SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
// ERROR_SERVICE_DOES_NOT_EXIST for a name the machine has no service of.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
// Needs SERVICE_QUERY_STATUS on the handle (else ERROR_ACCESS_DENIED).
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// Needs SERVICE_START. ERROR_SERVICE_ALREADY_RUNNING when it runs, ERROR_SERVICE_DISABLED when its
// start mode is "Disabled". A start sets "State" to "Running", journals "service.start" and, when
// the service has a "PathName", adds its program to the machine's "processes".
BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
BOOL CloseServiceHandle(SC_HANDLE handle);
} // namespace WinSim
