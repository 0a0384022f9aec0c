// Installs the crash hand-off as the program does, then crashes the way its argument says:
// "segv" (default) on a thread of its own, "overflow" by a stack overflow on the main thread, and by a stack
// overflow on another thread: "overflow-worker" in a job of the worker pool, "overflow-http" in a request on a
// worker of the HTTP layer, "overflow-thread" on a plain standard thread (as the logger's writer is one),
// "overflow-qtpool" in a job of Qt's global thread pool. "own-stack" does not crash: it checks that a signal
// stack the main thread already has is kept.
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include <signal.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include "Crash/CrashHandler.h"
#include "http/HttpManager.h"
#include "http/IRequest.h"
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

class OverflowingRequest : public HTTP::IRequest
{
public:
    int perform() override { return recurse(0); }
};

[[noreturn]] void waitForCrash()
{
    for (;;)
        QThread::sleep(1);
}
} // namespace

// Gives the main thread a signal stack before the hand-off is installed, as a sanitizer does; 0 when the
// thread still has that stack afterwards, 3 when it was replaced.
int keepsOwnStack()
{
    static char own[64 * 1024];
    stack_t stack {};
    stack.ss_sp = own;
    stack.ss_size = sizeof(own);
    if (::sigaltstack(&stack, nullptr) != 0)
        return 2;
    installCrashHandler(L"Vistrel");
    stack_t now {};
    if (::sigaltstack(nullptr, &now) != 0)
        return 2;
    return now.ss_sp == own && !(now.ss_flags & SS_DISABLE) ? 0 : 3;
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("segv");
    if (mode == QLatin1String("own-stack"))
        return keepsOwnStack();
    installCrashHandler(L"Vistrel");
    if (mode == QLatin1String("overflow"))
        return recurse(0);
    if (mode == QLatin1String("overflow-worker")) {
        QWorkerPool::instance()->start(1);
        QWorkerPool::instance()->addJob([] { recurse(0); });
        waitForCrash();
    }
    if (mode == QLatin1String("overflow-http")) {
        HttpManager::instance()->start(1);
        HttpManager::instance()->enqueue(std::make_shared<OverflowingRequest>());
        waitForCrash();
    }
    if (mode == QLatin1String("overflow-thread")) {
        std::thread([] { recurse(0); }).detach();
        waitForCrash();
    }
    if (mode == QLatin1String("overflow-qtpool")) {
        QThreadPool::globalInstance()->start([] { recurse(0); });
        waitForCrash();
    }
    std::thread worker([] { std::raise(SIGSEGV); });
    worker.join();
    return 0;
}
