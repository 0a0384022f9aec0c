/*
 * Gives static access to one shared map of INI groups and keys. load fills the map, the typed
 * getters read it with caller or built-in defaults, and the setters change it for the running
 * process. The constructor is private and every member is static, so no instance is ever made.
 */
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

// The values of "app.ini", read once at start-up; every lookup has a default.
class QGlobalSettings : public QObject
{
    Q_OBJECT

public:
    using Group = QMap<QString, QVariant>;

    // Can be called for more than one file; a later file overwrites earlier values that have the
    // same group and key.
    static void load(const QString& path);

    static QVariant variantValue(const QString& group, const QString& key, const QVariant& defaultValue);
    static QString value(const QString& group, const QString& key, const QString& defaultValue);
    static int intValue(const QString& group, const QString& key, int defaultValue);
    static uint uintValue(const QString& group, const QString& key, uint defaultValue);
    static bool boolValue(const QString& group, const QString& key, bool defaultValue);
    static float floatValue(const QString& group, const QString& key, float defaultValue);
    static qint64 longLongValue(const QString& group, const QString& key, qint64 defaultValue);
    static QVariant globalValue(const QString& key, const QVariant& defaultValue);

    static QString lang();
    static QString appId();
    static QString appName();
    static QString version();
    static QString serviceName();
    static QString servicePath();
    static QString serviceDesc();

    // In memory only; the file is never written.
    static void setValue(const QString& group, const QString& key, const QVariant& value);
    static void setGlobalValue(const QString& key, const QVariant& value);
    static void setLang(const QVariant& value);
    static Group groupValues(const QString& group);

private:
    QGlobalSettings() = default;
    static QMap<QString, Group>& values();
};
