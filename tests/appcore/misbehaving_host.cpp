// The main program with one misbehaving part of the test's own, for the tests of its ways out:
//   misbehaving_host held        once the window shows, a pool task runs that never looks at the stop request and
//                                never ends (it logs all along, so it uses the logger while the program ends);
//                                it says "held" once it runs
//   misbehaving_host faults-while-ending
//                                once the window shows, a pool task says "held" and waits for its stop request,
//                                which comes only as the program ends; it then writes where it may not, as the
//                                browser engine's GPU thread may once the display has gone
//   misbehaving_host stuck-exit  the way out after the event loop never ends
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/mman.h>

#include "app/AppStartup.h"
#include "app/ExitSignals.h"
#include "log/ZorvikLogger.h"
#include "tasks/ThreadPool.h"

namespace {
class HeldTask : public QBaseTask
{
public:
    void run() override
    {
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) {
            Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"still held");
            QThread::msleep(WaitSliceMs);
        }
    }
};

class FaultingTask : public QBaseTask
{
public:
    void run() override
    {
        std::printf("held\n");
        std::fflush(stdout);
        while (!isStopRequested())
            QThread::msleep(WaitSliceMs);
        // A page that takes no access: a true fault, which no sanitizer check of the build sees coming.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            std::abort();
        *static_cast<volatile int*>(page) = 1;
    }
};
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    const QByteArray mode = argv[1];
    return runTevrano(argc, argv, [&] {
        if (mode == "held") {
            ThreadPool::instance()->enqueue(std::make_shared<HeldTask>());
        } else if (mode == "faults-while-ending") {
            ThreadPool::instance()->enqueue(std::make_shared<FaultingTask>());
        } else if (mode == "stuck-exit") {
            // Only the bound ends this way out: a short one keeps the test quick.
            ExitSignals::setExitBoundMs(3000);
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
                for (;;)
                    QThread::sleep(1);
            });
        }
    });
}
