/*
 * Builds the process-wide paths once: the settings file under the app data folder, and a temporary
 * folder under the system temp folder.
 */
#include "settings/PathSettings.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include "FileInfoHelper.h"

namespace
{
QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList locations = QStandardPaths::standardLocations(location);
    return locations.isEmpty() ? QString() : locations.first();
}
} // namespace

PathSettings* PathSettings::instance()
{
    static PathSettings settings;
    return &settings;
}

PathSettings::PathSettings()
    : m_settingsFilePath(firstLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/default.conf")),
      m_tempPath(firstLocation(QStandardPaths::TempLocation) + QStringLiteral("/PrinterTemp"))
{
    // QTemporaryDir appends a random suffix to this template, making a unique folder that is
    // removed with the object; if that fails, the fixed PrinterTemp folder is created instead and
    // kept.
    m_tempDir = std::make_unique<QTemporaryDir>(m_tempPath);
    if (m_tempDir->isValid())
        m_tempPath = m_tempDir->path();
    else
        FileInfoHelper::createDir(m_tempPath);
}

PathSettings::~PathSettings() = default;

QString PathSettings::settingsFilePath() const
{
    return m_settingsFilePath;
}

QString PathSettings::downloadDir()
{
    // Only one trailing slash is cut, and the stored value itself changes: "D:/drv/" becomes
    // "D:/drv".
    if (m_downloadDir.endsWith(QLatin1Char('/')))
        m_downloadDir.chop(1);
    return m_downloadDir;
}

void PathSettings::setDownloadDir(const QString& dir)
{
    m_downloadDir = dir;
}

QString PathSettings::ownTempPath() const
{
    return m_tempDir->isValid() ? m_tempPath : QString();
}
