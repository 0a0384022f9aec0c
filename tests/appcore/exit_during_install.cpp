// The main program's start-up and exit around one driver installation, for the test that quits while
// the installation runs: the same single-instance mutex, the same start-up and release routines, one
// installation posted to the pool, and a window whose closing ends the event loop. The download dialog
// that starts installations in the program itself is not part of this.
//   exit_during_install <package> <download folder> <installer limit in ms>
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "app/AppStartup.h"
#include "install/DriverInstallTask.h"
#include "Mutex.h"
#include "tasks/ThreadPool.h"
#include "Windows.h"
#include "WinError.h"

int main(int argc, char* argv[])
{
    WinSim::HANDLE instanceMutex = WinSim::CreateMutexW(nullptr, 1, L"{535BE609-B01E-472D-B44E-7950050604EA}");
    if (instanceMutex && WinSim::GetLastError() == WinSim::ERROR_ALREADY_EXISTS) {
        WinSim::CloseHandle(instanceMutex);
        return -1;
    }
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    registerMetaTypes();
    initLibraries();
    initProductIdentity();

    int exitCode = 0;
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("ZentaroTevrano"));
        window.show();

        auto task
            = std::make_shared<DriverInstallTask>(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
        task->setInstallerTimeout(QByteArray(argv[3]).toInt());
        QObject::connect(task.get(), &QBaseTask::signalFinished, [] { std::printf("finished\n"); });
        QObject::connect(
            task.get(), &QBaseTask::signalFailed, [](FailFlags flag) { std::printf("failed %d\n", flag); });
        ThreadPool::instance()->enqueue(task);
        task.reset();

        exitCode = app.exec();
        releaseLibraries();
        if (instanceMutex)
            WinSim::CloseHandle(instanceMutex);
    }
    return exitCode;
}
