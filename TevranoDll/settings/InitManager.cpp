/*
 * Holds the program-wide InitManager. The first instance() call builds it, which reads the
 * settings file through the private part, sets the name, version and product key, and places the
 * unzip folder beside the application's folder. The main window later registers itself and its
 * QUserHelp, which login() and mainWindowId() rely on.
 */
#include "settings/InitManager.h"

#include <QCoreApplication>
#include <QDir>

#include "FileInfoHelper.h"
#include "QUserHelp.h"
#include "settings/InitManager_p.h"
#include "settings/PathSettings.h"
#include "system/Tool.h"
#include "SystemInfo.h"

namespace
{
// A download needs more than this much free room (500 MiB).
constexpr qint64 kMinFreeBytes = 524288000;
} // namespace

InitManager* InitManager::instance()
{
    // A function-local static, so it is built once on the first call and destroyed at process
    // exit, taking the private part and its settings write with it.
    static InitManager manager;
    return &manager;
}

InitManager::InitManager() : d(std::make_shared<InitManager_p>())
{
    d->readSettings();
    d->appName = QStringLiteral("ZentaroTevrano");
    d->version = QCoreApplication::applicationVersion();
    d->softId = QStringLiteral("tevrano_win");

    QDir dir(QCoreApplication::applicationDirPath());
    // For an application in C:/App/bin this gives C:/App/unzip and C:/App/unzip/Parrock.exe.
    dir.cdUp();
    dir.cd(QStringLiteral("unzip"));
    d->unzipDir = dir.absolutePath();
    d->archiverExePath = d->unzipDir + QStringLiteral("/Parrock.exe");
}

QString InitManager::appName() const
{
    return d->appName;
}

QString InitManager::softId() const
{
    return d->softId;
}

QString InitManager::version() const
{
    return d->version;
}

QString InitManager::unzipDir() const
{
    return d->unzipDir;
}

QString InitManager::archiverExePath() const
{
    return d->archiverExePath;
}

void InitManager::setMainWidget(QWidget* widget)
{
    d->mainWidget = widget;
}

void InitManager::setUserHelp(QUserHelp* userHelp)
{
    d->userHelp = userHelp;
}

WId InitManager::mainWindowId() const
{
    // The widget is held by a QPointer, so after the widget is destroyed this reads null and
    // returns 0.
    return d->mainWidget ? d->mainWidget->winId() : 0;
}

void InitManager::login()
{
    if (!d->userHelp)
        return;
    // When the WeChat login does not succeed, the ordinary login runs instead.
    if (Tool::isWeChatRunning() && d->userHelp->loginByWechat(d->mainWidget))
        return;
    d->userHelp->login();
}

bool InitManager::isDiskSpaceEnough()
{
    const QString dir = PathSettings::instance()->downloadDir();
    FileInfoHelper::createDir(dir);
    // The volume's free bytes; a volume that cannot be read is never enough.
    const std::wstring folder = dir.toStdWString();
    WinSim::ULARGE_INTEGER freeBytes;
    if (!WinSim::GetDiskFreeSpaceExW(folder.c_str(), nullptr, nullptr, &freeBytes))
        return false;
    // The test is strictly greater, so a volume with exactly 500 MiB free counts as too small.
    return freeBytes.QuadPart > static_cast<WinSim::ULONGLONG>(kMinFreeBytes);
}
