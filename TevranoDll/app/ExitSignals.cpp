#include "app/ExitSignals.h"

#include <QFile>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/AppStartup.h"
#include "log/ZorvikLogger.h"
#include "settings/PathSettings.h"

namespace
{
const int kExitSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Exit codes of a process ended by a signal, as shells report them.
constexpr int kSignalExitBase = 128;
constexpr int kTreeWalkDescriptors = 16;

std::atomic<int> g_exitBoundMs {ExitSignals::kDefaultExitBoundMs};

// Written by the handler, read on the GUI thread; never closed, since a signal may come at any time.
int g_pair[2] = {-1, -1};
std::once_flag g_installed;

void onExitSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // Non-blocking: with the pair full a signal is already on its way.
    const ssize_t written = ::write(g_pair[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

void install()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pair) != 0) {
        g_pair[0] = g_pair[1] = -1;
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
            L"no socket pair for the exit signals (errno %d); they end the program at once", errno);
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kExitSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // What cannot be removed stays; the rest still goes.
    std::remove(path);
    return 0;
}

// Ends the process at the bound unless its normal exit has ended it first. Touches nothing but its own copies:
// by then the program's objects may be going.
void armExitBound(const std::string& tempFolder, int exitCode)
{
    const int boundMs = ExitSignals::exitBoundMs();
    std::thread([tempFolder, exitCode, boundMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(boundMs));
        if (!tempFolder.empty())
            ::nftw(tempFolder.c_str(), removeEntry, kTreeWalkDescriptors, FTW_DEPTH | FTW_PHYS);
        std::fprintf(stderr, "Tevrano: the exit did not end within %d ms of the signal; ended without it\n",
            boundMs);
        ::_exit(exitCode);
    }).detach();
}
} // namespace

int ExitSignals::exitBoundMs()
{
    return g_exitBoundMs.load();
}

void ExitSignals::setExitBoundMs(int ms)
{
    g_exitBoundMs.store(ms);
}

ExitSignals::ExitSignals(QObject* parent)
    : QObject(parent)
{
    std::call_once(g_installed, install);
    if (g_pair[0] < 0)
        return;
    notifier = new QSocketNotifier(g_pair[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ExitSignals::onSignalled);
}

ExitSignals::~ExitSignals() = default;

void ExitSignals::onSignalled()
{
    int first = 0;
    char byte = 0;
    while (::read(g_pair[0], &byte, 1) == 1) {
        if (first == 0)
            first = static_cast<unsigned char>(byte);
    }
    // A second signal while the program ends changes nothing: the exit and its bound are under way.
    if (first == 0 || quitting)
        return;
    quitting = true;
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"ending on signal %d", first);
    armExitBound(QFile::encodeName(PathSettings::instance()->ownTempPath()).toStdString(), kSignalExitBase + first);
    quitProgram();
}
