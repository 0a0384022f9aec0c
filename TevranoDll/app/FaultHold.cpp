#include "app/FaultHold.h"

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "app/ExitSignals.h"

namespace
{
const int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr int kFaultCount = sizeof kFaults / sizeof kFaults[0];
// The server's connections close one by one as it ends: the faulting thread may have seen its own go a moment
// before the watch's.
constexpr int kDisplayGoneWaitMs = 250;
constexpr int kHoldSliceMs = 100;
constexpr size_t kMessageSize = 160;

struct sigaction g_previous[kFaultCount];
std::atomic<pid_t> g_guiThread {0};
std::atomic<pid_t> g_endingThread {0};
// A connection of its own to the program's X server, never read: it hangs up when the server goes.
xcb_connection_t* g_watch = nullptr;
std::atomic<int> g_watchFd {-1};

pid_t currentThread()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

bool displayGone()
{
    const int fd = g_watchFd.load();
    if (fd < 0)
        return false;
    struct pollfd watch = {fd, POLLRDHUP, 0};
    return ::poll(&watch, 1, kDisplayGoneWaitMs) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// In one write, so that no other writer's output comes between its parts.
void say(int signalNumber, const char* why)
{
    char number[] = "..";
    number[0] = static_cast<char>('0' + signalNumber / 10 % 10);
    number[1] = static_cast<char>('0' + signalNumber % 10);
    char message[kMessageSize];
    size_t length = 0;
    for (const char* part : {"Tevrano: a thread faulted (signal ", static_cast<const char*>(number), ") ", why,
             "; it is held until the program ends\n"}) {
        const size_t partLength = std::min(std::strlen(part), sizeof message - length);
        std::memcpy(message + length, part, partLength);
        length += partLength;
    }
    const ssize_t written = ::write(STDERR_FILENO, message, length);
    (void)written;
}

// Only async-signal-safe calls. The ending's _exit() takes a held thread; should it not come within the exit bound
// (it may wait for a lock the held thread took), the fault takes its course after all.
void onFault(int signalNumber, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    const pid_t self = currentThread();
    const pid_t ending = g_endingThread.load();
    const char* why = nullptr;
    if (ending != 0)
        why = self != ending ? "while the program ended from within its event loop" : nullptr;
    else if (self != g_guiThread.load() && displayGone())
        why = "after the display had gone";
    if (why) {
        say(signalNumber, why);
        struct timespec slice = {0, kHoldSliceMs * 1000 * 1000};
        for (int heldMs = 0; heldMs < ExitSignals::exitBoundMs(); heldMs += kHoldSliceMs)
            ::nanosleep(&slice, nullptr);
    }
    for (int i = 0; i < kFaultCount; ++i) {
        if (kFaults[i] == signalNumber)
            ::sigaction(signalNumber, &g_previous[i], nullptr);
    }
    // A fault of an instruction comes again as it runs again; a sent one (abort()) is sent again, and stays blocked
    // until this handler returns.
    if (info->si_code <= 0)
        ::raise(signalNumber);
    errno = savedErrno;
}

void installOnce()
{
    struct sigaction action = {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kFaultCount; ++i) {
        struct sigaction current = {};
        ::sigaction(kFaults[i], nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onFault)
            continue;
        g_previous[i] = current;
        ::sigaction(kFaults[i], &action, nullptr);
    }
}
} // namespace

void FaultHold::beginWithLoop()
{
    g_guiThread = currentThread();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !g_watch) {
        g_watch = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(g_watch) == 0)
            g_watchFd = xcb_get_file_descriptor(g_watch);
    }
    installOnce();
}

void FaultHold::endingOnThisThread()
{
    g_endingThread = currentThread();
    // Should a library have put a handler of its own in place meanwhile, this one goes before it.
    installOnce();
}

void FaultHold::endWithLoop()
{
    for (int i = 0; i < kFaultCount; ++i)
        ::sigaction(kFaults[i], &g_previous[i], nullptr);
    g_guiThread = 0;
    g_watchFd = -1;
    if (g_watch) {
        xcb_disconnect(g_watch);
        g_watch = nullptr;
    }
}
