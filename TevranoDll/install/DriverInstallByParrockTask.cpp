#include "install/DriverInstallByParrockTask.h"

#include "settings/InitManager.h"

#include <QProcess>

namespace {
constexpr int ArchiverTimeoutMs = 30000;
}

void DriverInstallByParrockTask::run()
{
    install([this] {
        createExtractDir(extractDir);
        extractWithArchiver(packagePath);
        // What the archiver left must stay inside the folder, as with the other unpackers.
        return checkExtracted(extractDir);
    });
}

void DriverInstallByParrockTask::extractWithArchiver(const QString& package)
{
    QProcess process;
    process.start(InitManager::instance()->archiverExePath(), {QStringLiteral("-absolute -e -h ;%1").arg(package)});
    process.waitForFinished(ArchiverTimeoutMs);
}
