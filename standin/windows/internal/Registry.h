#pragma once

#include "InternalOnly.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace WinSim {
// The registry hives of the machine file: root["registry"][hive] is a key node
// {"values": {name: data}, "keys": {name: node}}; the default (unnamed) value has the name "".
// Names compare case-insensitively and keep the case they were created with, as in Windows.
// Data: a JSON string is REG_SZ, a number REG_DWORD/REG_QWORD, an array REG_MULTI_SZ.
//
// Writes fail with the code of the failure switch "RegWrite" (or "RegWrite:<hive>"), reads
// with "RegRead". An access-denied switch (5) does not hold for an elevated process, as an
// administrator token passes where a standard one is refused.
class Registry
{
public:
    // Splits "HKEY_CLASSES_ROOT\\File7z\\" (or "HKCR\\...", '/' also accepted) into the
    // hive's full name and the key path below it ('\\' separated, no leading or trailing '\\').
    // False for an unknown hive.
    static bool splitPath(const QString& fullPath, QString& hive, QString& keyPath);

    // Each returns a Win32 error code (0 on success).
    static long setValue(const QString& hive, const QString& keyPath, const QString& name, const QVariant& data);
    static long value(const QString& hive, const QString& keyPath, const QString& name, QVariant& data);
    static long deleteValue(const QString& hive, const QString& keyPath, const QString& name);
    // Deletes the key with all its subkeys and values.
    static long deleteKey(const QString& hive, const QString& keyPath);
    static long createKey(const QString& hive, const QString& keyPath);
    static bool keyExists(const QString& hive, const QString& keyPath);
    // Value names of a key ("" for the default value) and names of its subkeys.
    static QStringList valueNames(const QString& hive, const QString& keyPath);
    static QStringList subkeyNames(const QString& hive, const QString& keyPath);
};
} // namespace WinSim
