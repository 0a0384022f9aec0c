#pragma once

#include "InternalOnly.h"

namespace WinSim {
// The service control manager (Services.h) over the machine's "services" area:
//   "services": [{"Name": "Spooler", "DisplayName": "...", "State": "Running" | "Stopped" | "Paused" |
//                 "Start Pending" | "Stop Pending", "StartMode": "Auto" | "Manual" | "Disabled",
//                 "PathName": "C:\\Windows\\System32\\spoolsv.exe", "failures": {"StartService": 1053}}]
// Failure switches: "OpenSCManager", "OpenService", "QueryServiceStatus", "StartService" and the
// service's own failures[...] for the last three. A missing or unreadable machine file makes
// OpenSCManager fail with RPC_S_SERVER_UNAVAILABLE.

// Open service and manager handles of this process (for tests: every path must close its handles).
int openServiceHandleCount();
} // namespace WinSim
