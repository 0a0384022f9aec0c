#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Settings that must not be built into the program (outside addresses, credentials, keys): the JSON
// object in "config.json" beside the executable, or in the file named by TEVRANO_CONFIG.
// The file is read again only when its path, size or modification time changes. Thread-safe.
//
// Keys name top-level members; a key with dots ("hosts.api") also reaches into nested objects
// when no top-level member has that exact name.
class AppConfig
{
public:
    // The settings file in use: $TEVRANO_CONFIG, else config.json in the application folder.
    static QString filePath();
    // The whole settings object; empty when the file is missing or is not a JSON object.
    static QJsonObject object();
    // Why the last read gave no settings; empty when it succeeded.
    static QString errorString();

    // The value at key; undefined when absent.
    static QJsonValue value(const QString& key);
    // Typed reads: the default when the key is absent or holds another type.
    static QString getString(const QString& key, const QString& defaultValue = QString());
    static int getInt(const QString& key, int defaultValue = 0);
    static double getDouble(const QString& key, double defaultValue = 0.0);
    static bool getBool(const QString& key, bool defaultValue = false);
    // A string naming a file; a relative one is taken from the settings file's folder.
    static QString getPath(const QString& key, const QString& defaultValue = QString());
};
