#pragma once

#include <QMetaType>

#include <cstdint>

// Why a background task gave up; travels through queued signals under the meta-type name "FailFlags".
enum FailFlags : int32_t {
    InstallerNotFound = 0,     // the installer file is missing when it is to be run
    UnpackFailed = 6,          // package missing, unpacking failed or no installer in it, or not a package
    InstallerStartFailed = 7,  // the installer process did not start in time
    NoResult = 8,              // unusable reply, or nothing found
    TransferFailed = 9         // the HTTP transfer failed
};

Q_DECLARE_METATYPE(FailFlags)
