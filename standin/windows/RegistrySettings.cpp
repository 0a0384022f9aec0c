/*
 * Gives registry-backed settings a QSettings-like interface on top of the simulated Registry. The
 * constructor splits the path into a hive and a base key once. After that, every call joins the
 * base key, the stacked group prefixes and the key's leading parts into a key path, and takes the
 * key's last part as the value name. Every read and write goes straight to Registry. If the
 * constructor failed to split the path, every call does nothing, returns its default, or returns
 * an empty list.
 */
#include "RegistrySettings.h"

#include "Registry.h"
#include "WinTypes.h"

namespace WinSim {
namespace {
QStringList keyParts(const QString& key)
{
    QString path = key;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString joinKey(const QString& base, const QStringList& parts)
{
    QStringList all;
    // A path that names only a hive leaves baseKey empty. Skipping it here avoids a leading
    // separator.
    if (!base.isEmpty())
        all << base;
    all << parts;
    return all.join(QLatin1Char('\\'));
}

bool isDefaultName(const QString& name)
{
    // The match is case-sensitive, so "default" is an ordinary value name.
    return name == QLatin1String(".") || name == QLatin1String("Default");
}
} // namespace

RegistrySettings::RegistrySettings(const QString& path)
    : rootPath(path)
{
    // A path that cannot be split leaves valid false for the object's lifetime and reports
    // AccessError from the start.
    valid = Registry::splitPath(path, hive, baseKey);
    if (!valid)
        lastStatus = QSettings::AccessError;
}

QString RegistrySettings::groupKeyPath() const
{
    QStringList parts;
    for (const QString& g : groups)
        parts << keyParts(g);
    return joinKey(baseKey, parts);
}

void RegistrySettings::resolve(const QString& key, QString& keyPath, QString& valueName) const
{
    // Example: with group "Shell" and key "open/command/.", the value name "." is cleared to the
    // default value, and keyPath becomes baseKey\Shell\open\command.
    QStringList parts = keyParts(key);
    valueName = parts.isEmpty() ? QString() : parts.takeLast();
    if (isDefaultName(valueName))
        valueName.clear();
    const QString groupPath = groupKeyPath();
    keyPath = parts.isEmpty() ? groupPath : joinKey(groupPath, parts);
}

void RegistrySettings::setValue(const QString& key, const QVariant& value)
{
    if (!valid)
        return;
    QString keyPath, name;
    resolve(key, keyPath, name);
    // A success never resets the status, so one refused write leaves AccessError in place for
    // good.
    if (Registry::setValue(hive, keyPath, name, value) != ERROR_SUCCESS)
        lastStatus = QSettings::AccessError;
}

QVariant RegistrySettings::value(const QString& key, const QVariant& defaultValue) const
{
    if (!valid)
        return defaultValue;
    QString keyPath, name;
    resolve(key, keyPath, name);
    QVariant data;
    if (Registry::value(hive, keyPath, name, data) != ERROR_SUCCESS)
        return defaultValue;
    return data;
}

bool RegistrySettings::contains(const QString& key) const
{
    if (!valid)
        return false;
    QString keyPath, name;
    resolve(key, keyPath, name);
    QVariant data;
    return Registry::value(hive, keyPath, name, data) == ERROR_SUCCESS;
}

void RegistrySettings::remove(const QString& key)
{
    if (!valid)
        return;
    QString keyPath, name;
    resolve(key, keyPath, name);
    // Both results are ignored. remove("open") deletes the value "open" under the group key and
    // also the subkey group\open. A key ending in "." or "Default" deletes only that default
    // value.
    Registry::deleteValue(hive, keyPath, name);
    const QStringList parts = keyParts(key);
    if (!parts.isEmpty() && !isDefaultName(parts.last()))
        Registry::deleteKey(hive, joinKey(groupKeyPath(), parts));
}

void RegistrySettings::collect(const QString& keyPath, const QString& prefix, QStringList& out) const
{
    // Recurses depth first: a key's values come before its subkeys' entries, and each level adds
    // "sub/" to the prefix. An empty value name is reported as ".".
    for (const QString& name : Registry::valueNames(hive, keyPath))
        out << prefix + (name.isEmpty() ? QStringLiteral(".") : name);
    for (const QString& sub : Registry::subkeyNames(hive, keyPath))
        collect(joinKey(keyPath, {sub}), prefix + sub + QLatin1Char('/'), out);
}

QStringList RegistrySettings::allKeys() const
{
    QStringList keys;
    if (valid)
        collect(groupKeyPath(), QString(), keys);
    return keys;
}

QStringList RegistrySettings::childKeys() const
{
    QStringList keys;
    if (!valid)
        return keys;
    for (const QString& name : Registry::valueNames(hive, groupKeyPath()))
        keys << (name.isEmpty() ? QStringLiteral(".") : name);
    return keys;
}

QStringList RegistrySettings::childGroups() const
{
    return valid ? Registry::subkeyNames(hive, groupKeyPath()) : QStringList();
}

void RegistrySettings::beginGroup(const QString& prefix)
{
    // The prefix is stored unsplit and split on each use. An empty prefix adds nothing to the key
    // path, but endGroup still pops it.
    groups << prefix;
}

void RegistrySettings::endGroup()
{
    if (!groups.isEmpty())
        groups.removeLast();
}

QString RegistrySettings::group() const
{
    QStringList parts;
    for (const QString& g : groups)
        parts << keyParts(g);
    // '\' separators in group prefixes come back as '/', so beginGroup("a\\b") gives "a/b".
    return parts.join(QLatin1Char('/'));
}
} // namespace WinSim
