/*
 * Reads each setting from AppConfig on every call and normalizes some of them. The driver base
 * gains a trailing slash, the update base loses every trailing slash, and the query timeout falls
 * back to 30 seconds.
 */
#include "http/HttpSettings.h"

#include "core/AppConfig.h"

namespace {
constexpr int kDefaultDriverQueryTimeout = 30;
} // namespace

QString HttpSettings::caFile()
{
    return AppConfig::getPath(QStringLiteral("caFile"));
}

QString HttpSettings::driverApiBase()
{
    QString base = AppConfig::getString(QStringLiteral("driverApiBase"));
    // An empty base stays empty instead of becoming "/".
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString HttpSettings::updateApiBase()
{
    QString base = AppConfig::getString(QStringLiteral("updateApiBase"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString HttpSettings::updateCredentialName()
{
    return AppConfig::getString(QStringLiteral("updateCredentialName"));
}

QString HttpSettings::updateCredentialValue()
{
    return AppConfig::getString(QStringLiteral("updateCredentialValue"));
}

QString HttpSettings::fileHost()
{
    return AppConfig::getString(QStringLiteral("fileHost"));
}

int HttpSettings::driverQueryTimeout()
{
    const int seconds = AppConfig::getInt(QStringLiteral("driverQueryTimeout"), kDefaultDriverQueryTimeout);
    // A zero or negative configured value also yields the default.
    return seconds > 0 ? seconds : kDefaultDriverQueryTimeout;
}
