// The main program with one misbehaving part of the test's own, for the tests of its ways out:
//   misbehaving_host held        once the window shows, a pool task runs that never looks at the stop request and
//                                never ends (it logs all along, so it uses the logger while the program ends);
//                                it says "held" once it runs
//   misbehaving_host faults-while-ending
//                                once the window shows, a pool task says "held" and waits for its stop request,
//                                which comes only as the program ends; it then writes where it may not, as the
//                                browser engine's GPU thread may once the display has gone
//   misbehaving_host faults-when-display-goes
//                                once the window shows, a thread of its own with a connection of its own to the
//                                display says "held"; once that connection breaks it writes where it may not, before
//                                the program's exit from within its loop has begun: the exit waits for a line on
//                                standard input, which the test sends once it has seen the fault held
//   misbehaving_host faults-on-request
//                                from within the loop a thread of its own says "held", and writes where it may not
//                                once a line comes on its standard input; the display stays
//   misbehaving_host stuck-exit  the way out after the event loop never ends
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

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

// A true fault, which no sanitizer check of the build sees coming: a write to a page that takes no access.
void writeWhereNotAllowed()
{
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        std::abort();
    *static_cast<volatile int*>(page) = 1;
}

class FaultingTask : public QBaseTask
{
public:
    void run() override
    {
        std::printf("held\n");
        std::fflush(stdout);
        while (!isStopRequested())
            QThread::msleep(WaitSliceMs);
        writeWhereNotAllowed();
    }
};

constexpr int kHoldSeenBoundMs = 30000;
constexpr int kConcurrentExits = 4;

void faultWhenTheDisplayGoes()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0)
        std::abort();
    std::printf("held\n");
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection))
        std::free(event);
    writeWhereNotAllowed();
}

void faultOnRequest()
{
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof line, stdin))
        writeWhereNotAllowed();
}

// Registered from within the loop, so it runs before the program's own handler of an exit from there: the exit
// waits until the test has seen the fault held (a line on standard input), as a static object's destruction may
// keep it that long.
void waitUntilTheHoldIsSeen()
{
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    ::poll(&input, 1, kHoldSeenBoundMs);
}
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
        } else if (mode == "faults-when-display-goes") {
            std::thread(faultWhenTheDisplayGoes).detach();
            // As often as the program registers its own handler: each of several concurrent exit() calls takes the
            // next handler.
            QTimer::singleShot(0, [] {
                for (int i = 0; i < kConcurrentExits; ++i)
                    std::atexit(waitUntilTheHoldIsSeen);
            });
        } else if (mode == "faults-on-request") {
            QTimer::singleShot(0, [] { std::thread(faultOnRequest).detach(); });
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
