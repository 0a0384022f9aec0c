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
//                                from within the loop a thread of its own says "held", and once a line comes on its
//                                standard input writes where it may not ("write") or raises the signal the line
//                                names ("raise 6"); the display stays
//   misbehaving_host holds-the-ending write|raise|none
//                                once the window shows, a pool task says "held"; once a line comes on its standard
//                                input it takes standard output's lock, which the program's exit from within its loop
//                                waits for as it flushes, and calls that exit on the GUI thread; once its stop request
//                                comes it says "ending" and writes where it may not, raises SIGSEGV, or only goes on
//                                holding the lock; the exit bound is short
//   misbehaving_host gui-faults-when-display-goes
//                                from within the loop a thread of its own says "held"; once a line comes on its
//                                standard input the GUI thread, with a connection of its own to the display, says
//                                "blocked" and hits a trap instruction once that connection breaks; any other
//                                thread's exit() waits, so that no ending begins before; the exit bound is short
//   misbehaving_host stuck-exit  the way out after the event loop never ends
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// For the modes whose held thread is to take its course at the bound: a short one keeps the test quick.
constexpr int kShortExitBoundMs = 3000;
constexpr int kHeldEndingExitCode = 3;

bool requestCame()
{
    char line[16];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

// Past stdio, whose lock on standard output the caller may hold.
void sayPastTheLock(const char* line)
{
    const ssize_t written = ::write(STDOUT_FILENO, line, std::strlen(line));
    (void)written;
}

class EndingHolderTask : public QBaseTask
{
public:
    explicit EndingHolderTask(const QByteArray& how)
        : how(how)
    {
    }

    void run() override
    {
        std::printf("held\n");
        std::fflush(stdout);
        if (!requestCame())
            return;
        // The exit's flush of every stream waits for this lock: the ending cannot end while this thread holds it.
        ::flockfile(stdout);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { std::exit(kHeldEndingExitCode); }, Qt::QueuedConnection);
        while (!isStopRequested())
            QThread::msleep(WaitSliceMs);
        sayPastTheLock("ending\n");
        if (how == "write") {
            writeWhereNotAllowed();
        } else if (how == "raise") {
            std::raise(SIGSEGV);
        } else {
            for (;;)
                QThread::msleep(WaitSliceMs);
        }
        ::funlockfile(stdout);
    }

private:
    const QByteArray how;
};

std::thread::id g_guiThread;

// Each thread that used the display may call exit() as it goes: all but the GUI thread wait here for good.
void leaveTheEndingToTheGuiThread()
{
    if (std::this_thread::get_id() != g_guiThread) {
        for (;;)
            ::pause();
    }
}

// On the GUI thread, which Qt's exit when the display goes would otherwise take.
void trapOnceTheDisplayGoes()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0)
        std::abort();
    std::printf("blocked\n");
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection))
        std::free(event);
    // SIGILL, which sets this fault apart from any fault of the browser engine's threads as the display goes.
    __builtin_trap();
}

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

constexpr char kRaise[] = "raise ";
constexpr size_t kRaiseLength = sizeof kRaise - 1;

void faultOnRequest()
{
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return;
    // A sent fault rather than one of an instruction: a handler that returned from it would let this thread run on.
    if (std::strncmp(line, kRaise, kRaiseLength) == 0)
        std::raise(std::atoi(line + kRaiseLength));
    else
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
        } else if (mode == "holds-the-ending" && argc > 2) {
            ExitSignals::setExitBoundMs(kShortExitBoundMs);
            ThreadPool::instance()->enqueue(std::make_shared<EndingHolderTask>(argv[2]));
        } else if (mode == "gui-faults-when-display-goes") {
            ExitSignals::setExitBoundMs(kShortExitBoundMs);
            g_guiThread = std::this_thread::get_id();
            QTimer::singleShot(0, [] {
                for (int i = 0; i < kConcurrentExits; ++i)
                    std::atexit(leaveTheEndingToTheGuiThread);
                std::thread([] {
                    std::printf("held\n");
                    std::fflush(stdout);
                    if (requestCame())
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(), trapOnceTheDisplayGoes, Qt::QueuedConnection);
                }).detach();
            });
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
