#pragma once

#include "InternalOnly.h"

#include <QOperatingSystemVersion>
#include <QString>

namespace WinSim {
// Facts of the simulated machine that are no WMI class (SystemInfo.h reads them):
//   "system": {"osVersion": "10.0.19045", "processorArchitecture": 9, "is64Bit": true,
//              "computerName": "DESKTOP-7H2K9QF",
//              "displays": [{"DeviceName": "\\\\.\\DISPLAY1", "DeviceString": "Intel(R) UHD Graphics 630", "primary": true,
//                            "monitors": [{"DeviceName": "\\\\.\\DISPLAY1\\Monitor0", "DeviceString": "..."}]}],
//              "freeSpace": [{"path": "/media/card", "ready": false}, {"path": "/data", "bytes": 1024}]}
//   "fileVersions": {"Tevrano": "1.0.3.7", "C:\\Program Files\\x\\y.exe": "2.1.0.5"}
// Without "osVersion" the version of Win32_OperatingSystem ("wmi" area) is used, else Windows 10.
// Without "processorArchitecture" the architecture is x64 when "is64Bit" is true, else x86.

// The machine's Windows version (type Windows).
QOperatingSystemVersion osVersion();

// Free bytes at the folder: a "freeSpace" entry whose path is the folder or one of its parents
// (the longest wins) overrides the real file system (QStorageInfo). free gets the volume's free
// bytes, available those the caller may use, total its size (an override gives its bytes for all
// three). The result is 0, ERROR_NOT_READY for a drive that is not ready (an override with
// "ready": false, or a volume that cannot be read) or ERROR_PATH_NOT_FOUND for a folder on no
// volume.
unsigned diskSpace(const QString& folder, qint64* available, qint64* free = nullptr, qint64* total = nullptr);

// The system folder of the machine (<root>/C/Windows/System32), with the stand-in programs under
// their Windows names linked into it.
QString systemFolder();
} // namespace WinSim
