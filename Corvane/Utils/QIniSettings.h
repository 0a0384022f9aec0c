/*
 * Declares static typed getters and one setter over the single settings object kept in
 * QIniSettings.cpp; each getter takes a group, a key and a fallback for an absent key.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Typed access to one INI file through a process-wide QSettings; open() before any other call.
class QIniSettings
{
public:
    // A second call replaces the file in use.
    static void open(const QString& path);
    static void close();
    static void setValue(const QString& group, const QString& key, const QVariant& value);
    static int intValue(const QString& group, const QString& key, int defaultValue);
    static QString stringValue(const QString& group, const QString& key, const QString& defaultValue);
    static bool boolValue(const QString& group, const QString& key, bool defaultValue);
    static float floatValue(const QString& group, const QString& key, float defaultValue);
    static qint64 longLongValue(const QString& group, const QString& key, qint64 defaultValue);
    static QStringList stringListValue(const QString& group, const QString& key);
};
