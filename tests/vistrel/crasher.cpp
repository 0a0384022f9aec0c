// Installs the crash hand-off as the program does, then crashes the way its argument says:
// "segv" (default) on a thread of its own, "overflow" by a stack overflow on the main thread,
// "overflow-worker" by a stack overflow in a job of the worker pool.
#include <csignal>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#include "Crash/CrashHandler.h"
#include "Tasks/QWorkerPool.h"

namespace {
// Deeper than any stack; read at run time, so the compiler sees an end to the recursion.
volatile int depthLimit = 1 << 30;

// Each level keeps a buffer alive across the call, so the compiler cannot turn it into a loop.
int recurse(int depth)
{
    volatile char buffer[1024];
    std::memset(const_cast<char*>(buffer), depth & 0xFF, sizeof(buffer));
    if (depth >= depthLimit)
        return 0;
    return recurse(depth + 1) + buffer[depth % sizeof(buffer)];
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    installCrashHandler(L"Vistrel");
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("segv");
    if (mode == QLatin1String("overflow"))
        return recurse(0);
    if (mode == QLatin1String("overflow-worker")) {
        QWorkerPool::instance()->start(1);
        QWorkerPool::instance()->addJob([] { recurse(0); });
        for (;;)
            QThread::sleep(1);
    }
    std::thread worker([] { std::raise(SIGSEGV); });
    worker.join();
    return 0;
}
