/*
 * Serves settings from one JSON object file, named by TEVRANO_CONFIG or else config.json in the
 * application folder. Every public call goes through current(), which holds one mutex, parses the
 * file again only when its path, modification time or size differs from the cached read, and
 * returns the cached object. value adds a dotted-path fallback, and the typed getters turn a
 * missing or mistyped value into the caller's default.
 */
#include "core/AppConfig.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QMutexLocker>

namespace {
const char* const kEnvironmentVariable = "TEVRANO_CONFIG";
const char* const kFileName = "config.json";

struct Cache
{
    QMutex mutex;
    QString path;
    QDateTime modified;
    // Size -1 and valid false make the first call reload, whatever state the file is in.
    qint64 size = -1;
    bool valid = false;
    QJsonObject object;
    QString error;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

void reload(Cache& c, const QString& path, const QFileInfo& info)
{
    // The file's path, time and size are recorded before reading, so a broken or missing file is
    // read again only after it changes, not on every call.
    c.path = path;
    c.modified = info.lastModified();
    c.size = info.size();
    c.valid = true;
    // Cleared up front, so every failure path below leaves an empty object beside its error text.
    c.object = QJsonObject();
    c.error.clear();

    // filePath gives an empty path when the variable is unset and no QCoreApplication exists.
    if (path.isEmpty()) {
        c.error = QStringLiteral("no settings file: the application folder is unknown");
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        c.error = QStringLiteral("cannot read settings file %1: %2").arg(path, file.errorString());
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        c.error = QStringLiteral("settings file %1 is not valid JSON: %2 at offset %3")
                      .arg(path, parseError.errorString(), QString::number(parseError.offset));
        return;
    }
    if (!document.isObject()) {
        c.error = QStringLiteral("settings file %1 does not hold a JSON object").arg(path);
        return;
    }
    c.object = document.object();
}

// Reads the settings anew only when the file in use changed.
QJsonObject current(QString* error = nullptr)
{
    const QString path = AppConfig::filePath();
    const QFileInfo info(path);
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    // A missing file has an invalid time and size 0, so its error stays cached until the file
    // appears.
    if (!c.valid || c.path != path || c.modified != info.lastModified() || c.size != info.size())
        reload(c, path, info);
    if (error)
        *error = c.error;
    return c.object;
}
} // namespace

QString AppConfig::filePath()
{
    const QString fromEnvironment = qEnvironmentVariable(kEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (!QCoreApplication::instance())
        return QString();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kFileName));
}

QJsonObject AppConfig::object()
{
    return current();
}

QString AppConfig::errorString()
{
    QString error;
    current(&error);
    return error;
}

QJsonValue AppConfig::value(const QString& key)
{
    const QJsonObject root = current();
    // An exact top-level name wins: with members "hosts.api" and "hosts" both present, "hosts.api"
    // returns the first.
    const auto exact = root.constFind(key);
    if (exact != root.constEnd())
        return exact.value();
    if (!key.contains(QLatin1Char('.')))
        return QJsonValue(QJsonValue::Undefined);
    const QStringList parts = key.split(QLatin1Char('.'));
    QJsonValue at(root);
    // Each step must land on an object: {"hosts":{"api":"x"}} gives "x" for "hosts.api", while a
    // string at "hosts" ends the walk as undefined.
    for (const QString& part : parts) {
        if (!at.isObject())
            return QJsonValue(QJsonValue::Undefined);
        at = at.toObject().value(part);
    }
    return at;
}

QString AppConfig::getString(const QString& key, const QString& defaultValue)
{
    const QJsonValue v = value(key);
    return v.isString() ? v.toString() : defaultValue;
}

int AppConfig::getInt(const QString& key, int defaultValue)
{
    const QJsonValue v = value(key);
    if (!v.isDouble())
        return defaultValue;
    const double d = v.toDouble();
    // Only whole numbers in int range pass: 42.0 gives 42, while 2.5 or 3e10 gives the default.
    if (d != std::floor(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return defaultValue;
    return int(d);
}

double AppConfig::getDouble(const QString& key, double defaultValue)
{
    const QJsonValue v = value(key);
    return v.isDouble() ? v.toDouble() : defaultValue;
}

bool AppConfig::getBool(const QString& key, bool defaultValue)
{
    const QJsonValue v = value(key);
    return v.isBool() ? v.toBool() : defaultValue;
}

QString AppConfig::getPath(const QString& key, const QString& defaultValue)
{
    const QJsonValue v = value(key);
    // An empty string counts as unset.
    if (!v.isString() || v.toString().isEmpty())
        return defaultValue;
    const QString path = v.toString();
    if (QDir::isAbsolutePath(path))
        return path;
    // A relative name resolves against the settings file's folder: "certs/ca.pem" with
    // /opt/app/config.json becomes /opt/app/certs/ca.pem.
    return QFileInfo(filePath()).dir().filePath(path);
}
