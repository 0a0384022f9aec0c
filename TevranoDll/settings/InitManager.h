#pragma once

#include <memory>

#include <QString>
#include <QWidget>

class InitManager_p;
class QUserHelp;

// The main program's identity (name, version, product key), the main window it is told about, and
// the settings file (read on first use, written at process exit).
class InitManager
{
public:
    // Built on first use; the first call reads the settings file.
    static InitManager* instance();

    QString appName() const;
    QString softId() const;
    QString version() const;
    QString unzipDir() const;
    QString archiverExePath() const;

    void setMainWidget(QWidget* widget);
    void setUserHelp(QUserHelp* userHelp);
    // Native id of the main window; 0 before it registered itself.
    WId mainWindowId() const;
    // Starts a login (WeChat first when it is running); nothing before the main window set its QUserHelp.
    void login();
    // Creates the download folder; true when its volume has more than 500 MiB free.
    bool isDiskSpaceEnough();

private:
    InitManager();
    InitManager(const InitManager&) = delete;
    InitManager& operator=(const InitManager&) = delete;

    std::shared_ptr<InitManager_p> d;
};
