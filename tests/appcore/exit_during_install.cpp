// The main program with one driver installation posted to the pool once its window is shown, for the test that
// quits while the installation runs. The download dialog that starts installations in the program itself is not
// part of this.
//   exit_during_install <package> <download folder> <installer limit in ms>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdio>
#include <memory>

#include "app/AppStartup.h"
#include "install/DriverInstallTask.h"
#include "tasks/ThreadPool.h"

int main(int argc, char* argv[])
{
    if (argc < 4)
        return 2;
    const QString package = QString::fromLocal8Bit(argv[1]);
    const QString downloads = QString::fromLocal8Bit(argv[2]);
    const int installerLimitMs = QByteArray(argv[3]).toInt();
    return runTevrano(argc, argv, [&] {
        auto task = std::make_shared<DriverInstallTask>(package, downloads);
        task->setInstallerTimeout(installerLimitMs);
        QObject::connect(task.get(), &QBaseTask::signalFinished, [] { std::printf("finished\n"); });
        QObject::connect(
            task.get(), &QBaseTask::signalFailed, [](FailFlags flag) { std::printf("failed %d\n", flag); });
        ThreadPool::instance()->enqueue(task);
    });
}
