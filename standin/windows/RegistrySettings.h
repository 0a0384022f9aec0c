#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace WinSim {
// What QSettings(path, QSettings::NativeFormat) is on Windows: settings on a registry path (a
// Windows build makes this that QSettings). Here it works over the simulated registry and keeps
// the native semantics: the settings key "." (or "Default") names a key's default value, '/' and
// '\' separate subkeys, the last part of a settings key names a value, the default value is
// listed as ".". Unlike QSettings every change goes to the machine at once; a refused write sets
// the status to QSettings::AccessError.
class RegistrySettings
{
public:
    // path: a full registry path such as "HKEY_CLASSES_ROOT\\File7z\\".
    explicit RegistrySettings(const QString& path);

    void setValue(const QString& key, const QVariant& value);
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    bool contains(const QString& key) const;
    // Removes the value named key and the subkey named key with everything below it.
    void remove(const QString& key);

    // Every value below the group, as "sub/key/name" ("sub/key/." for a default value).
    QStringList allKeys() const;
    QStringList childKeys() const;
    QStringList childGroups() const;

    void beginGroup(const QString& prefix);
    void endGroup();
    QString group() const;

    QSettings::Status status() const { return lastStatus; }
    void sync() { }
    QString fileName() const { return rootPath; }

private:
    // Splits a settings key below the current group into key path and value name.
    void resolve(const QString& key, QString& keyPath, QString& valueName) const;
    QString groupKeyPath() const;
    void collect(const QString& keyPath, const QString& prefix, QStringList& out) const;

    QString rootPath;
    QString hive;
    QString baseKey;
    QStringList groups;
    QSettings::Status lastStatus = QSettings::NoError;
    bool valid = false;
};
} // namespace WinSim
