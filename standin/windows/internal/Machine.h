#pragma once

#include "InternalOnly.h"

#include <functional>

#include <QJsonObject>
#include <QString>

namespace WinSim {
// The simulated machine: one JSON file shared by every thread and program that sets the same
// WINSIM_MACHINE. Every call reads the file anew; every change rewrites it whole, atomically
// ("<machine>.writing" renamed over it), under an advisory lock on "<machine>.lock" (a separate
// file, because the rename replaces the machine file itself).
//
// Top-level areas: "system", "printers", "devices", "deviceClasses", "services", "firewall",
// "processes", "wmi", "registry", "fileVersions", "trustedHashes", "failures".
class Machine
{
public:
    // Path of the machine file: $WINSIM_MACHINE, or a per-user copy of the sample machine
    // (created on first use).
    static QString path();
    static QString lockPath();
    static QString journalPath();

    // Reads the whole machine. False (root left empty) when the file is missing or is not a
    // JSON object; that is how a broken machine makes calls fail.
    static bool load(QJsonObject& root);
    // The whole machine, or an empty object when it cannot be read.
    static QJsonObject read();
    // True when the machine file can be read.
    static bool isAvailable();

    // Read-modify-write under the lock: reads the machine, calls change on it and, when change
    // returns true, writes it back atomically. False when the machine cannot be read, change
    // returned false, or the write failed. Never call modify (or anything that changes the
    // machine) from inside change: that would wait for itself; such a nested call returns false.
    // A change that throws leaves the machine as it was; the exception goes on to the caller.
    static bool modify(const std::function<bool(QJsonObject& root)>& change);

    // Replaces the whole machine (atomically, under the lock).
    static bool write(const QJsonObject& root);

    // Failure switches: root["failures"][op] holds the Windows error code (or HRESULT) that
    // the operation op must fail with; 0 when it must not fail. With a detail, the switch
    // "op:detail" (for example "ExecQuery:Win32_Printer") is looked at first.
    static int failureFor(const QJsonObject& root, const QString& op, const QString& detail = QString());
    static int failureFor(const QString& op, const QString& detail = QString());
    // A switch on one object of an area (a printer, a device): object["failures"][op].
    static int objectFailure(const QJsonObject& object, const QString& op);
    static bool setFailure(const QString& op, int code);
};
} // namespace WinSim
