/*
 * Runs a service control manager over the machine's JSON "services" array. OpenSCManagerW hands
 * out a manager handle, OpenServiceW uses it to hand out a service handle, and QueryServiceStatus
 * and StartServiceW then act on that handle. Every handle is a heap ServiceHandle counted in
 * g_openHandles until CloseServiceHandle deletes it. A service handle keeps only the name and
 * access mask, and each call reloads the machine. As a result, later calls see deletions and state
 * changes made after the open. StartServiceW makes its check and its update inside one
 * Machine::modify callback.
 */
#include "Services.h"

#include "Journal.h"
#include "Machine.h"
#include "ServiceHandles.h"
#include "WinError.h"

#include <atomic>

#include <QJsonArray>
#include <QJsonObject>

namespace WinSim {
// isManager separates manager handles from service handles, which each call checks. name holds the
// machine's spelling of the service.
class ServiceHandle
{
public:
    bool isManager = true;
    QString name;
    DWORD access = 0;
};

namespace {
// Raised in newHandle and lowered in CloseServiceHandle; openServiceHandleCount reports it.
std::atomic<int> g_openHandles {0};

const QString kServices = QStringLiteral("services");
const QString kProcesses = QStringLiteral("processes");
const QString kState = QStringLiteral("State");

// Returns the first case-insensitive match, or -1 when none exists.
int findService(const QJsonArray& services, const QString& name)
{
    for (int i = 0; i < services.size(); ++i) {
        if (services.at(i).toObject().value(QStringLiteral("Name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

DWORD stateCode(const QString& state)
{
    // Matching ignores case. Any unknown or missing "State" counts as stopped.
    const QString s = state.toLower();
    if (s == QLatin1String("running"))
        return SERVICE_RUNNING;
    if (s == QLatin1String("start pending"))
        return SERVICE_START_PENDING;
    if (s == QLatin1String("stop pending"))
        return SERVICE_STOP_PENDING;
    if (s == QLatin1String("paused"))
        return SERVICE_PAUSED;
    return SERVICE_STOPPED;
}

// The first failure among the global switch and the service's own.
DWORD failureOf(const QJsonObject& root, const QJsonObject& service, const QString& op)
{
    // The global switch wins. In OpenServiceW it is checked before the not-found test, so a set
    // switch fails the call even for names the machine lacks.
    if (const int code = Machine::failureFor(root, op))
        return static_cast<DWORD>(code);
    return static_cast<DWORD>(Machine::objectFailure(service, op));
}

SC_HANDLE newHandle(bool isManager, const QString& name, DWORD access)
{
    auto* handle = new ServiceHandle;
    handle->isManager = isManager;
    handle->name = name;
    handle->access = access;
    ++g_openHandles;
    return handle;
}

// The service's program joins the process list, as a started service's process would.
void addServiceProcess(QJsonObject& root, const QJsonObject& service)
{
    const QString pathName = service.value(QStringLiteral("PathName")).toString();
    if (pathName.isEmpty())
        return;
    QJsonArray processes = root.value(kProcesses).toArray();
    // The new id is 4 above the highest existing one, and never below 1000. Example: ids 1000 and
    // 1008 give 1012, and an empty list gives 1000.
    qint64 nextId = 1000;
    for (const QJsonValue& value : processes)
        nextId = qMax(nextId, static_cast<qint64>(value.toObject().value(QStringLiteral("ProcessId")).toDouble()) + 4);
    // "C:\\svc\\app.exe" gives the name "app.exe"; a path without '\' is used whole.
    const QString program = pathName.section(QLatin1Char('\\'), -1);
    QJsonObject process;
    process.insert(QStringLiteral("Name"), program);
    process.insert(QStringLiteral("ProcessId"), nextId);
    process.insert(QStringLiteral("ParentProcessId"), 4);
    process.insert(QStringLiteral("ExecutablePath"), pathName);
    process.insert(QStringLiteral("CommandLine"), pathName);
    processes.append(process);
    root.insert(kProcesses, processes);
}
} // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess)
{
    // Empty strings count as the local machine and the active database; only non-empty names are
    // refused.
    if ((machineName && *machineName) || (databaseName && *databaseName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    QJsonObject root;
    if (!Machine::load(root)) {
        SetLastError(ERROR_RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    if (const int code = Machine::failureFor(root, QStringLiteral("OpenSCManager"))) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return newHandle(true, QString(), desiredAccess);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess)
{
    if (!manager || !manager->isManager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!serviceName || !*serviceName) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const QString name = QString::fromWCharArray(serviceName);
    QJsonObject root;
    if (!Machine::load(root)) {
        SetLastError(ERROR_RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    const QJsonArray services = root.value(kServices).toArray();
    const int index = findService(services, name);
    const QJsonObject service = index >= 0 ? services.at(index).toObject() : QJsonObject();
    if (const DWORD code = failureOf(root, service, QStringLiteral("OpenService"))) {
        SetLastError(code);
        return nullptr;
    }
    if (index < 0) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    // Stores the name as the machine spells it, not as the caller did, so later lookups find the
    // same entry.
    return newHandle(false, service.value(QStringLiteral("Name")).toString(), desiredAccess);
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status)
{
    // Checks run in a fixed order: the handle, the output pointer, the access mask, and only then
    // the machine load.
    if (!service || service->isManager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!(service->access & SERVICE_QUERY_STATUS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    QJsonObject root;
    if (!Machine::load(root)) {
        SetLastError(ERROR_RPC_S_SERVER_UNAVAILABLE);
        return 0;
    }
    const QJsonArray services = root.value(kServices).toArray();
    const int index = findService(services, service->name);
    if (index < 0) {
        // Deleted since it was opened.
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return 0;
    }
    const QJsonObject entry = services.at(index).toObject();
    if (const DWORD code = failureOf(root, entry, QStringLiteral("QueryServiceStatus"))) {
        SetLastError(code);
        return 0;
    }
    *status = SERVICE_STATUS();
    status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status->dwCurrentState = stateCode(entry.value(kState).toString());
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv)
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    if (!service || service->isManager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!(service->access & SERVICE_START)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // This value is reported unless the callback sets another before returning false.
    DWORD error = ERROR_RPC_S_SERVER_UNAVAILABLE;
    const bool started = Machine::modify([&](QJsonObject& root) {
        QJsonArray services = root.value(kServices).toArray();
        const int index = findService(services, service->name);
        if (index < 0) {
            error = ERROR_SERVICE_DOES_NOT_EXIST;
            return false;
        }
        QJsonObject entry = services.at(index).toObject();
        if (const DWORD code = failureOf(root, entry, QStringLiteral("StartService"))) {
            error = code;
            return false;
        }
        // Any state other than stopped is refused, including paused and pending. This check comes
        // before the Disabled test.
        if (stateCode(entry.value(kState).toString()) != SERVICE_STOPPED) {
            error = ERROR_SERVICE_ALREADY_RUNNING;
            return false;
        }
        if (entry.value(QStringLiteral("StartMode")).toString().compare(QLatin1String("Disabled"), Qt::CaseInsensitive)
            == 0) {
            error = ERROR_SERVICE_DISABLED;
            return false;
        }
        // The new state and the added process are both written through the same modify call.
        entry.insert(kState, QStringLiteral("Running"));
        services.replace(index, entry);
        root.insert(kServices, services);
        addServiceProcess(root, entry);
        return true;
    });
    if (!started) {
        SetLastError(error);
        return 0;
    }
    // Journals only a start that succeeded.
    Journal::append(QStringLiteral("service.start"), {{QStringLiteral("name"), service->name}});
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Success leaves the last error untouched.
    delete handle;
    --g_openHandles;
    return 1;
}

int openServiceHandleCount()
{
    return g_openHandles.load();
}
} // namespace WinSim
