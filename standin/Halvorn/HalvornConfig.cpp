/*
 * Finds the configuration file and reads the CA file setting from it afresh on each call, so a
 * changed file or environment takes effect at once.
 */
#include "HalvornConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const char* const kConfigVariable = "TEVRANO_CONFIG";
const char* const kConfigFileName = "config.json";
const char* const kCaFileKey = "caFile";
} // namespace

namespace HalvornConfig {

QString configPath()
{
    const QString fromEnv = qEnvironmentVariable(kConfigVariable);
    // A set variable wins even when no file exists at that path; caFile then returns empty.
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kConfigFileName);
}

QString caFile()
{
    const QString path = configPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Invalid JSON, or a root that is not an object, gives an empty object, so the value comes out
    // empty.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QString value = root.value(QLatin1String(kCaFileKey)).toString();
    if (value.isEmpty())
        return QString();
    // With the configuration at /opt/app/config.json and caFile set to certs/ca.pem, the result is
    // /opt/app/certs/ca.pem.
    return QFileInfo(value).isAbsolute() ? value : QFileInfo(path).absoluteDir().absoluteFilePath(value);
}

} // namespace HalvornConfig
