#include "install/DriverInstallByParrockTask.h"

#include "settings/InitManager.h"

void DriverInstallByParrockTask::run()
{
    // The archiver's own verdict is not looked at: what it left is searched like any unpacked package,
    // after the checks every unpacker's output gets.
    install([this] { return extractWithArchiver(packagePath); });
}

bool DriverInstallByParrockTask::extractWithArchiver(const QString& package)
{
    const QString archiver = archiverProgram.isEmpty() ? InitManager::instance()->archiverExePath() : archiverProgram;
    return unpack(PackageUnpacker::ArchiverProgram, package, extractDir, archiver);
}
