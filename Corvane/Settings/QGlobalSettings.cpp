/*
 * Holds every setting in one process-wide map of group to key to value. load fills the map from an
 * INI file, and typed getters read it with a default. variantValue never inserts, so a missing
 * group or key leaves the map as it was. The named getters supply the fixed group names and
 * built-in defaults used across the program.
 */
#include "Settings/QGlobalSettings.h"

#include <QFileInfo>
#include <QSettings>

namespace {
const QString kGlobal = QStringLiteral("global");
const QString kDefault = QStringLiteral("default");
const QString kService = QStringLiteral("service");
} // namespace

QMap<QString, QGlobalSettings::Group>& QGlobalSettings::values()
{
    // A function-local static, built on first use and shared by all the static members.
    static QMap<QString, Group> map;
    return map;
}

void QGlobalSettings::load(const QString& path)
{
    // A missing file leaves the map unchanged, and no error is reported.
    if (!QFileInfo::exists(path))
        return;
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // Only keys inside a named section count; childGroups leaves out the keys before the first one.
    for (const QString& group : settings.childGroups()) {
        settings.beginGroup(group);
        // Loading merges: keys already in the map are overwritten by the file and others are kept,
        // so a later load of a second file layers on top.
        for (const QString& key : settings.childKeys())
            values()[group][key] = settings.value(key);
        settings.endGroup();
    }
}

QVariant QGlobalSettings::variantValue(const QString& group, const QString& key, const QVariant& defaultValue)
{
    // constFind keeps the lookup from inserting an empty group, as operator[] would.
    const auto groupIt = values().constFind(group);
    if (groupIt == values().constEnd())
        return defaultValue;
    const auto keyIt = groupIt->constFind(key);
    // A key that is present comes back as stored, even when empty; only an absent key gives the
    // default.
    return keyIt == groupIt->constEnd() ? defaultValue : *keyIt;
}

QString QGlobalSettings::value(const QString& group, const QString& key, const QString& defaultValue)
{
    return variantValue(group, key, defaultValue).toString();
}

int QGlobalSettings::intValue(const QString& group, const QString& key, int defaultValue)
{
    // A stored value that doesn't convert gives 0, not the default: "abc" in the file yields 0
    // here.
    return variantValue(group, key, defaultValue).toInt();
}

uint QGlobalSettings::uintValue(const QString& group, const QString& key, uint defaultValue)
{
    return variantValue(group, key, defaultValue).toUInt();
}

bool QGlobalSettings::boolValue(const QString& group, const QString& key, bool defaultValue)
{
    return variantValue(group, key, defaultValue).toBool();
}

float QGlobalSettings::floatValue(const QString& group, const QString& key, float defaultValue)
{
    return variantValue(group, key, defaultValue).toFloat();
}

qint64 QGlobalSettings::longLongValue(const QString& group, const QString& key, qint64 defaultValue)
{
    return variantValue(group, key, defaultValue).toLongLong();
}

QVariant QGlobalSettings::globalValue(const QString& key, const QVariant& defaultValue)
{
    return variantValue(kGlobal, key, defaultValue);
}

QString QGlobalSettings::lang()
{
    const QString lang = globalValue(QStringLiteral("lang"), QString()).toString();
    // A "lang" in the global group wins; otherwise default/lang is used, else "zh". An empty
    // global value counts as unset.
    return lang.isEmpty() ? value(kDefault, QStringLiteral("lang"), QStringLiteral("zh")) : lang;
}

QString QGlobalSettings::appId()
{
    return value(kDefault, QStringLiteral("app_id"), QStringLiteral("unknown"));
}

QString QGlobalSettings::appName()
{
    // With lang() "en", the key is "name_en", looked up in group "app_name".
    const QString key = QStringLiteral("%1_%2").arg(QStringLiteral("name"), lang());
    return value(QStringLiteral("app_name"), key, QObject::tr("Harlune"));
}

QString QGlobalSettings::version()
{
    return value(kDefault, QStringLiteral("version"), QStringLiteral("2.0.0.1"));
}
QString QGlobalSettings::serviceName()
{
    return value(kService, QStringLiteral("name"), QStringLiteral("AppService"));
}
QString QGlobalSettings::servicePath()
{
    return value(kService, QStringLiteral("path"), QStringLiteral("App.exe"));
}
QString QGlobalSettings::serviceDesc()
{
    return value(kService, QStringLiteral("desc"), QStringLiteral("App Service"));
}

void QGlobalSettings::setValue(const QString& group, const QString& key, const QVariant& value)
{
    // Memory only; adds the group and key when they are missing.
    values()[group][key] = value;
}

void QGlobalSettings::setGlobalValue(const QString& key, const QVariant& value)
{
    setValue(kGlobal, key, value);
}
void QGlobalSettings::setLang(const QVariant& value)
{
    // Stored in the global group, so lang() returns it ahead of the file's default/lang.
    setGlobalValue(QStringLiteral("lang"), value);
}
QGlobalSettings::Group QGlobalSettings::groupValues(const QString& group)
{
    // operator[] inserts an empty group when it is missing, and the group is returned by value.
    return values()[group];
}
