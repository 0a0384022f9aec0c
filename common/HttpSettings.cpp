/*
 * Reads the HTTP settings straight from the JSON settings file, opening and parsing it again on
 * every call with no cache. A missing, unreadable or non-object file gives an empty object, so
 * each string getter then returns an empty string and the timeout its default.
 */
#include "HttpSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kDefaultDriverQueryTimeout = 30;

QString configPath()
{
    const QString fromEnv = qEnvironmentVariable("TEVRANO_CONFIG");
    // A path in the environment wins over the application folder, even when no file exists there.
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config.json");
}

QJsonObject configRoot()
{
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString text(const char* key)
{
    return configRoot().value(QLatin1String(key)).toString();
}
} // namespace

QString HttpSettings::caFile()
{
    const QString value = text("caFile");
    if (value.isEmpty())
        return {};
    // Relative to the configuration file, so the shipped one can point beside the programs.
    return QFileInfo(value).isAbsolute() ? value : QFileInfo(configPath()).absoluteDir().absoluteFilePath(value);
}

QString HttpSettings::driverApiBase()
{
    QString base = text("driverApiBase");
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString HttpSettings::updateApiBase()
{
    QString base = text("updateApiBase");
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString HttpSettings::updateCredentialName()
{
    return text("updateCredentialName");
}

QString HttpSettings::updateCredentialValue()
{
    return text("updateCredentialValue");
}

QString HttpSettings::fileHost()
{
    return text("fileHost");
}

int HttpSettings::driverQueryTimeout()
{
    const int seconds = configRoot().value(QLatin1String("driverQueryTimeout")).toInt(kDefaultDriverQueryTimeout);
    // An absent member falls back to the default through toInt; zero or a negative count is
    // replaced by the default too.
    return seconds > 0 ? seconds : kDefaultDriverQueryTimeout;
}
