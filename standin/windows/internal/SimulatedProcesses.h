#pragma once

#include "InternalOnly.h"

#include <QJsonObject>
#include <QVector>

namespace WinSim {
// The simulated process list (the machine's "processes", as Win32_Process and tasklist show it):
//   "processes": [{"Name": "WeChat.exe", "ProcessId": 4120, "ParentProcessId": 3312,
//                  "CommandLine": "\"C:\\...\\WeChat.exe\"", "ExecutablePath": "...", "SessionId": 1,
//                  "WorkingSetSize": "91234304"}]
// The process snapshot (Processes.h) lists the real processes instead, followed by the machine's
// "snapshotExtra" entries ({"ProcessId", "ParentProcessId", "Name"}), which show what /proc never
// does (an id reused further down the tree, a process that is its own parent).
QVector<QJsonObject> simulatedProcesses();
} // namespace WinSim
