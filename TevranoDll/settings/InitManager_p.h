#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QUserHelp;

// State of InitManager. Reads the settings file when told and writes it when destroyed (process exit).
class InitManager_p : public QObject
{
    Q_OBJECT

public:
    InitManager_p();
    ~InitManager_p() override;

    // Reads "default.conf" into the path holder and the flag; defaults when it is missing, unreadable,
    // not JSON or names no folder.
    void readSettings();
    // Writes the download folder and the flag to "default.conf", replacing the file atomically.
    void writeSettings() const;
    void applyDefaults();

    QString appName;
    QString version;
    QString softId;
    QPointer<QUserHelp> userHelp;
    QPointer<QWidget> mainWidget;
    QString archiverExePath;
    QString unzipDir;
    bool firstOpenArchiver = false;
};
