// Installs the crash hand-off as the program does, then crashes on a worker thread.
#include <csignal>
#include <thread>

#include <QCoreApplication>

#include "Crash/CrashHandler.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    installCrashHandler(L"Vistrel");
    std::thread worker([] { std::raise(SIGSEGV); });
    worker.join();
    return 0;
}
