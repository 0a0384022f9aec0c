/*
 * Keeps one QSettings over an INI file in a function-local static that open() replaces and close()
 * clears. Every getter and setValue go through that object and address a value as group/key.
 * Getters read a QVariant with the caller's default, then convert it to the requested type.
 */
#include "Utils/QIniSettings.h"

#include <memory>

#include <QSettings>

namespace {
// Deletes the settings object at process exit.
std::unique_ptr<QSettings>& holder()
{
    // Empty until open(); each open() replaces the previous object, and the unique_ptr deletes it.
    static std::unique_ptr<QSettings> settings;
    return settings;
}

QString keyPath(const QString& group, const QString& key)
{
    // QSettings treats the slash as a group separator, so group "main" with key "size" addresses
    // size under [main] in the file.
    return group + QLatin1Char('/') + key;
}

QVariant read(const QString& group, const QString& key, const QVariant& defaultValue)
{
    // The default comes back only when the key is absent; the typed getters then convert what is
    // read, so a stored "abc" gives 0 from intValue, not the default.
    return holder()->value(keyPath(group, key), defaultValue);
}
} // namespace

void QIniSettings::open(const QString& path)
{
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Makes non-ASCII text in the file read and write as UTF-8.
    settings->setIniCodec("UTF-8");
    holder() = std::move(settings);
}

void QIniSettings::close()
{
    // Destroying the QSettings writes any pending changes to the file.
    holder().reset();
}

void QIniSettings::setValue(const QString& group, const QString& key, const QVariant& value)
{
    // QSettings holds the change and writes it to the file later or on destruction.
    holder()->setValue(keyPath(group, key), value);
}

int QIniSettings::intValue(const QString& group, const QString& key, int defaultValue)
{
    return read(group, key, defaultValue).toInt();
}

QString QIniSettings::stringValue(const QString& group, const QString& key, const QString& defaultValue)
{
    return read(group, key, defaultValue).toString();
}

bool QIniSettings::boolValue(const QString& group, const QString& key, bool defaultValue)
{
    return read(group, key, defaultValue).toBool();
}

float QIniSettings::floatValue(const QString& group, const QString& key, float defaultValue)
{
    return read(group, key, defaultValue).toFloat();
}

qint64 QIniSettings::longLongValue(const QString& group, const QString& key, qint64 defaultValue)
{
    return read(group, key, defaultValue).toLongLong();
}

QStringList QIniSettings::stringListValue(const QString& group, const QString& key)
{
    // With no default, a missing key gives an empty list.
    return read(group, key, QVariant()).toStringList();
}
