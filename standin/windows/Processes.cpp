/*
 * Lists this system's real processes and opens, kills or locates them through handles, drawing on
 * /proc, signals and the simulated machine's JSON. CreateToolhelp32Snapshot reads /proc once into
 * a ProcessSnapshot, adds the machine's "snapshotExtra" entries, and registers it as a handle.
 * Process32FirstW rewinds and Process32NextW walks on through the shared fillEntry, so later
 * changes on the system never show in a snapshot already taken. OpenProcess records the id and
 * access mask in a ProcessObject, and TerminateProcess checks that mask before it sends SIGKILL.
 * Each public call except the Process32 walk and TerminateProcess first checks the machine's
 * failure switch for its own name.
 */
#include "Processes.h"

#include "Journal.h"
#include "KernelObject.h"
#include "Machine.h"
#include "NamedObjects.h"
#include "SimulatedProcesses.h"
#include "WinError.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace WinSim {
namespace {
// A fixed list taken at creation time, plus a cursor into it that the enumeration calls share.
class ProcessSnapshot final : public KernelObject
{
public:
    QVector<PROCESSENTRY32W> entries;
    int next = 0;
};

class ProcessObject final : public KernelObject
{
public:
    DWORD id = 0;
    DWORD access = 0;
};

// Name and parent id from /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold blanks and
// parentheses, so the last ')' ends it.
bool readStat(DWORD pid, QString& name, DWORD& parent)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    // Example: "123 (my (app)) S 45 …" gives "my (app)" as the name, because the last ')' closes
    // it. mid(close + 2) skips ") ", so rest holds "S", "45", … and the parent is 45.
    const int open = stat.indexOf('(');
    const int close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    name = QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1));
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return false;
    bool ok = false;
    parent = rest.at(1).toUInt(&ok);
    return ok;
}

bool processExists(DWORD pid)
{
    // Id 0 never counts as existing, even though /proc has no such entry to look up.
    return pid != 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

BOOL fillEntry(HANDLE handle, PROCESSENTRY32W* entry)
{
    auto* snapshot = handleObject<ProcessSnapshot>(handle);
    if (!snapshot || !entry) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (entry->dwSize != sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Once past the end, every further call fails the same way until Process32FirstW sets the
    // cursor back to 0.
    if (snapshot->next >= snapshot->entries.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return 0;
    }
    *entry = snapshot->entries.at(snapshot->next++);
    return 1;
}
} // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId)
{
    Q_UNUSED(processId)
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    QJsonObject root;
    Machine::load(root);
    if (const int code = Machine::failureFor(root, QStringLiteral("CreateToolhelp32Snapshot"))) {
        SetLastError(static_cast<DWORD>(code));
        return INVALID_HANDLE_VALUE;
    }
    auto* snapshot = new ProcessSnapshot;
    // Non-numeric entries such as "self" or "sys" fail toUInt below and are skipped, as are
    // processes that end before their stat file is read.
    const QStringList ids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& id : ids) {
        bool ok = false;
        const DWORD pid = id.toUInt(&ok);
        QString name;
        DWORD parent = 0;
        if (!ok || !readStat(pid, name, parent))
            continue;
        // The default member initializers zero szExeFile. Cutting the name to MAX_PATH - 1
        // characters below therefore always leaves a terminating null.
        PROCESSENTRY32W entry;
        entry.dwSize = sizeof(PROCESSENTRY32W);
        entry.th32ProcessID = pid;
        entry.th32ParentProcessID = parent;
        entry.cntThreads = 1;
        const std::wstring wide = name.left(MAX_PATH - 1).toStdWString();
        std::copy(wide.begin(), wide.end(), entry.szExeFile);
        snapshot->entries.append(entry);
    }
    // Entries the machine adds to the real ones, so a snapshot can show what /proc never does
    // (an id reused further down the tree, a process that is its own parent).
    for (const QJsonValue& value : root.value(QStringLiteral("snapshotExtra")).toArray()) {
        // JSON numbers arrive as doubles, and a missing key reads as 0. Extra entries keep
        // cntThreads at 0, unlike the /proc ones, which get 1.
        const QJsonObject extra = value.toObject();
        PROCESSENTRY32W entry;
        entry.dwSize = sizeof(PROCESSENTRY32W);
        entry.th32ProcessID = static_cast<DWORD>(extra.value(QStringLiteral("ProcessId")).toDouble());
        entry.th32ParentProcessID = static_cast<DWORD>(extra.value(QStringLiteral("ParentProcessId")).toDouble());
        const std::wstring wide = extra.value(QStringLiteral("Name")).toString().left(MAX_PATH - 1).toStdWString();
        std::copy(wide.begin(), wide.end(), entry.szExeFile);
        snapshot->entries.append(entry);
    }
    SetLastError(ERROR_SUCCESS);
    return registerHandle(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry)
{
    // The cursor is reset only for a valid snapshot handle; anything else is left to fillEntry to
    // reject.
    if (auto* object = handleObject<ProcessSnapshot>(snapshot))
        object->next = 0;
    return fillEntry(snapshot, entry);
}

BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry)
{
    return fillEntry(snapshot, entry);
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    Q_UNUSED(inheritHandle)
    QJsonObject root;
    Machine::load(root);
    if (const int code = Machine::failureFor(root, QStringLiteral("OpenProcess"))) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    if (!processExists(processId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Signal 0 delivers nothing and only probes permission. Only EPERM refuses the open. The probe
    // runs only when termination is requested, so a query-only open succeeds for processes this
    // user cannot signal.
    if ((desiredAccess & PROCESS_TERMINATE) && ::kill(static_cast<pid_t>(processId), 0) != 0 && errno == EPERM) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* process = new ProcessObject;
    process->id = processId;
    process->access = desiredAccess;
    SetLastError(ERROR_SUCCESS);
    return registerHandle(process);
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode)
{
    auto* process = handleObject<ProcessObject>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The mask is the one recorded at open. Without PROCESS_TERMINATE the call fails before any
    // signal is sent.
    if (!(process->access & PROCESS_TERMINATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // The exit code never reaches the process, because SIGKILL carries none. It appears only in
    // the journal entry, which is written only after kill succeeds.
    if (::kill(static_cast<pid_t>(process->id), SIGKILL) != 0) {
        SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return 0;
    }
    Journal::append(QStringLiteral("process.terminate"),
        {{QStringLiteral("processId"), static_cast<qint64>(process->id)},
            {QStringLiteral("exitCode"), static_cast<qint64>(exitCode)}});
    return 1;
}

BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId)
{
    if (const int code = Machine::failureFor(QStringLiteral("ProcessIdToSessionId"))) {
        SetLastError(static_cast<DWORD>(code));
        return 0;
    }
    // Only ESRCH means there is no such process. An EPERM from a process owned by another user
    // still counts as existing and gets the machine's session.
    if (!sessionId || (::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *sessionId = machineSessionId();
    return 1;
}

QVector<QJsonObject> simulatedProcesses()
{
    QVector<QJsonObject> out;
    // This is the machine's own "processes" list, not /proc. Any entry that is not an object comes
    // back as an empty QJsonObject.
    const QJsonArray processes = Machine::read().value(QStringLiteral("processes")).toArray();
    for (const QJsonValue& value : processes)
        out.append(value.toObject());
    return out;
}
} // namespace WinSim
