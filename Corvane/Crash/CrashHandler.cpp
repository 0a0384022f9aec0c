#include "Crash/CrashHandler.h"

#include "Crash/CrashStack.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <mutex>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Processes.h"
#include "WinError.h"

namespace {
constexpr size_t kMaxPath = 260;
constexpr size_t kBlockSize = 1024;
constexpr long kHelperWaitMs = 600000;
constexpr long kPollMs = 10;
constexpr int kHelperStartFailed = -2;
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Kept twice so that a crash that has trampled memory is noticed before anything is started.
struct DumpParams
{
    wchar_t dumpPath[kMaxPath] = {};
    wchar_t dumpPathCopy[kMaxPath] = {};
    wchar_t mappingName[kMaxPath] = {};
    wchar_t mappingNameCopy[kMaxPath] = {};
    wchar_t commandLine[kMaxPath] = {};
    uint32_t processId = 0;
    uint32_t processIdCopy = 0;
    // The same texts in the system's narrow form, made now because a crash may not allocate.
    char dumpPathNative[kMaxPath * 4] = {};
    char appNameNative[kMaxPath * 4] = {};
    char mappingNameNative[kMaxPath * 4] = {};
    // The mapping's shared-memory name: the mapping name in this session's namespace, as Windows keeps it.
    char mappingObjectNative[kMaxPath * 4 + 32] = {};
};

DumpParams params;
std::mutex filterLock;

void copyCut(wchar_t* target, const wchar_t* source)
{
    std::wcsncpy(target, source, kMaxPath - 1);
    target[kMaxPath - 1] = L'\0';
}

void copyNative(char* target, size_t size, const QString& text)
{
    const QByteArray bytes = QFile::encodeName(text);
    std::strncpy(target, bytes.constData(), size - 1);
    target[size - 1] = '\0';
}

void onCrashSignal(int signal, siginfo_t* info, void*)
{
    CrashRecord record;
    record.code = static_cast<uint32_t>(signal);
    record.details = info;
    if (crashFilter(&record) == kExecuteHandler) {
        // End the way the crash would have, without running anything more of ours.
        std::signal(signal, SIG_DFL);
        sigset_t current;
        sigemptyset(&current);
        sigaddset(&current, signal);
        pthread_sigmask(SIG_UNBLOCK, &current, nullptr);
        std::raise(signal);
        _exit(128 + signal);
    }
}
} // namespace

int installCrashHandler(const wchar_t* appName)
{
    // The dump program is one of ours, beside the program: never whatever the start directory holds.
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QStringLiteral("Orrisk.exe");
    const int stored = storeDumpParams(path.toStdWString().c_str(), appName);
    installCrashStack();

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = onCrashSignal;
    // On a stack of its own, so that a stack overflow is handed off too.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
    return stored;
}

int storeDumpParams(const wchar_t* path, const wchar_t* appName)
{
    if (!path)
        return -1;
    copyCut(params.dumpPath, path);
    copyCut(params.dumpPathCopy, path);
    params.processId = static_cast<uint32_t>(::getpid());
    params.processIdCopy = params.processId;
    std::swprintf(params.mappingName, kMaxPath, L"Mapping_%lsDumpData", appName);
    copyCut(params.mappingNameCopy, params.mappingName);
    std::swprintf(params.commandLine, kMaxPath, L" %ls %ls", appName, params.mappingName);

    copyNative(params.dumpPathNative, sizeof(params.dumpPathNative), QString::fromWCharArray(params.dumpPath));
    copyNative(params.appNameNative, sizeof(params.appNameNative), QString::fromWCharArray(appName));
    copyNative(params.mappingNameNative, sizeof(params.mappingNameNative), QString::fromWCharArray(params.mappingName));
    // Named objects live in the session's namespace: two sessions (two machines) never share the block. In a
    // session that is not known there is no block: the dump program is still started, and finds none.
    params.mappingObjectNative[0] = '\0';
    WinSim::DWORD session = 0;
    if (!WinSim::ProcessIdToSessionId(params.processId, &session)) {
        const WinSim::DWORD error = WinSim::GetLastError();
        // A failure that names no code is a failure all the same.
        return static_cast<int>(error != WinSim::ERROR_SUCCESS ? error : WinSim::ERROR_NOT_FOUND);
    }
    std::snprintf(params.mappingObjectNative, sizeof(params.mappingObjectNative), "/Sessions_%u_%s",
        static_cast<unsigned>(session), params.mappingNameNative); // shared-memory names begin with a slash
    return 0;
}

long crashFilter(const CrashRecord* info)
{
    std::lock_guard<std::mutex> guard(filterLock);
    if (info->code == kDebugPrintCode || info->code == kDebugPrintWideCode)
        return kContinueSearch;
    if (std::wcsncmp(params.dumpPath, params.dumpPathCopy, kMaxPath) != 0
        || std::wcsncmp(params.mappingName, params.mappingNameCopy, kMaxPath) != 0
        || params.processId != params.processIdCopy)
        return kExecuteHandler;

    void* view = MAP_FAILED;
    const int mapping
        = params.mappingObjectNative[0] != '\0' ? ::shm_open(params.mappingObjectNative, O_CREAT | O_RDWR, 0600) : -1;
    if (mapping >= 0 && ::ftruncate(mapping, kBlockSize) == 0)
        view = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, mapping, 0);
    if (view != MAP_FAILED) {
        std::memset(view, 0, kBlockSize);
        const uint32_t values[3] = {params.processId, static_cast<uint32_t>(::syscall(SYS_gettid)),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info))};
        std::memcpy(view, values, sizeof(values));
    }

    startDumpHelper();

    if (view != MAP_FAILED)
        ::munmap(view, kBlockSize);
    if (mapping >= 0) {
        ::close(mapping);
        ::shm_unlink(params.mappingObjectNative);
    }
    return kExecuteHandler;
}

int startDumpHelper()
{
    if (::access(params.dumpPathNative, X_OK) != 0)
        return kHelperStartFailed;
    const pid_t child = ::fork();
    if (child < 0)
        return kHelperStartFailed;
    if (child == 0) {
        char* const argv[] = {params.dumpPathNative, params.appNameNative, params.mappingNameNative, nullptr};
        ::execv(params.dumpPathNative, argv);
        _exit(127);
    }
    const struct timespec poll = {0, kPollMs * 1000000L};
    for (long waited = 0; waited < kHelperWaitMs; waited += kPollMs) {
        if (::waitpid(child, nullptr, WNOHANG) == child)
            break;
        ::nanosleep(&poll, nullptr);
    }
    return 0;
}
