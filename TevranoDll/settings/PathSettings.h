#pragma once

#include <memory>

#include <QString>

class QTemporaryDir;

// Process-wide paths of the main program: the settings file, the driver download folder and a private
// temporary folder (removed with this object at exit).
class PathSettings
{
public:
    // Built on first use.
    static PathSettings* instance();

    QString settingsFilePath() const;
    // The download folder; a trailing "/" is first cut from the stored text itself.
    QString downloadDir();
    void setDownloadDir(const QString& dir);
    // The private temporary folder that goes with this object; empty when it could not be made (the shared
    // fallback folder then stays).
    QString ownTempPath() const;

    ~PathSettings();

private:
    PathSettings();
    PathSettings(const PathSettings&) = delete;
    PathSettings& operator=(const PathSettings&) = delete;

    QString m_settingsFilePath;
    QString m_downloadDir;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_tempPath;
};
