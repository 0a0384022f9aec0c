/*
 * Helpers that wrap Windows services, firewall rule groups, file version data, time and path
 * formatting, child processes and file moves behind Qt types. Each call opens what it needs (a
 * service control manager handle, a per-call COM apartment, a process snapshot, folder
 * descriptors) and closes it before it returns, so no state is shared between calls. Failures are
 * logged and turned into false, an empty string or a default rather than thrown. Folder flattening
 * works through descriptors and rename calls that never follow links or replace folders, and the
 * subfolder is removed only after all of its entries have moved.
 */
#include "system/Tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStyle>
#include <QWidget>

#include "Bstr.h"
#include "ComApi.h"
#include "Firewall.h"
#include "log/ZorvikLogger.h"
#include "Processes.h"
#include "Services.h"
#include "system/FileHandle.h"
#include "system/SystemFolder.h"
#include "WinError.h"

using namespace WinSim;

namespace {
// Returned by appVersion when the executable carries no readable version resource.
const char* const kDefaultVersion = "1.0.0.0";
constexpr int kModulePathLength = 260;
constexpr int kVersionTextLength = 50;
constexpr int kCmdStartTimeoutMs = 30000;
// Only a short wait for the shell to finish; runCmd then reads whatever output has arrived by
// then.
constexpr int kCmdFinishTimeoutMs = 500;
constexpr int kTasklistTimeoutMs = 30000;
constexpr int kTimeTextLength = 32;
constexpr int kCopyBlockSize = 4096;
// The exit code given to every descendant that killChildProcesses terminates.
constexpr unsigned int kTerminateExitCode = 1;
// The thread is already in another apartment: usable, but not ours to uninitialise.
constexpr HRESULT kRpcChangedMode = RPC_E_CHANGED_MODE;
// The add-printer wizard and the process list, both of the system folder (C:\Windows\System32).
const char* const kPrinterWizard = "printui.exe";
const char* const kTaskList = "tasklist.exe";

// Sends one formatted message with a single numeric code at error level, tagged with this file and
// the caller's line.
void logError(int line, const std::wstring& format, unsigned long code)
{
    Zorvik::logger::write(Zorvik::logger::Error, __FILE__, line, format, code);
}

// COM for one firewall call: initialised apartment-threaded, balanced on destruction when ours.
class ComScope
{
public:
    ComScope()
    {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE (already initialised in the same mode) counts as success, and RPC_E_CHANGED_MODE
        // still lets the thread use COM in its existing apartment.
        m_usable = SUCCEEDED(hr) || hr == kRpcChangedMode;
        // Every successful CoInitializeEx, S_FALSE included, must be balanced by CoUninitialize;
        // the changed-mode case must not be.
        m_owned = SUCCEEDED(hr);
        if (!m_usable)
            logError(__LINE__, L"CoInitializeEx failed: 0x%08lx\n", static_cast<unsigned long>(static_cast<DWORD>(hr)));
    }
    ~ComScope()
    {
        if (m_owned)
            CoUninitialize();
    }
    bool usable() const { return m_usable; }

private:
    bool m_usable = false;
    bool m_owned = false;
};

// The firewall policy object, or null after logging why it could not be made.
INetFwPolicy2* createPolicy()
{
    void* object = nullptr;
    // The in-process server is enough; the caller owns the returned reference and must Release it.
    const HRESULT hr = CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2, &object);
    if (FAILED(hr)) {
        logError(__LINE__, L"CoCreateInstance for INetFwPolicy2 failed: 0x%08lx\n",
            static_cast<unsigned long>(static_cast<DWORD>(hr)));
        return nullptr;
    }
    return static_cast<INetFwPolicy2*>(object);
}

// Opens the service control manager and the service with start and query rights; logs the call
// that failed and leaves nothing open then.
SC_HANDLE openService(const QString& serviceName, SC_HANDLE* manager)
{
    *manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!*manager) {
        logError(__LINE__, L"Error: OpenSCManager failed with error code %lu\n", GetLastError());
        return nullptr;
    }
    const std::wstring name = serviceName.toStdWString();
    // Only start and query rights are asked for on the service, which is all isServiceRunning and
    // startService use.
    SC_HANDLE service = OpenServiceW(*manager, name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service) {
        logError(__LINE__, L"Error: OpenService failed with error code %lu\n", GetLastError());
        // The manager is closed and nulled here so the caller has nothing to close when null is
        // returned.
        CloseServiceHandle(*manager);
        *manager = nullptr;
    }
    return service;
}

// The running Windows, as QOperatingSystemVersion::current() reports it there.
QOperatingSystemVersion currentSystemVersion()
{
    OSVERSIONINFOW info;
    info.dwOSVersionInfoSize = sizeof(info);
    // When the query fails, Windows 10 is assumed, so openPrinterWizard picks its newer-system
    // mode.
    if (!GetVersionExW(&info))
        return QOperatingSystemVersion::Windows10;
    return QOperatingSystemVersion(QOperatingSystemVersion::Windows, static_cast<int>(info.dwMajorVersion),
        static_cast<int>(info.dwMinorVersion), static_cast<int>(info.dwBuildNumber));
}

// Every raw name in the folder open as fd but "." and "..": a name need not be valid in any encoding.
bool listNames(int fd, std::vector<QByteArray>& names)
{
    // A second descriptor is opened because closedir also closes the one fdopendir took, and fd
    // must stay open for its owner.
    const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return false;
    DIR* dir = fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return false;
    }
    // readdir returns null both at the end and on error; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const bool complete = errno == 0;
    closedir(dir);
    return complete;
}

// Moves the entry of one folder to the same name in the other; fails where that name is taken.
bool moveEntry(int fromFd, int toFd, const QByteArray& name)
{
    // RENAME_NOREPLACE makes the rename fail when the target name exists, whether file, folder or
    // link, instead of overwriting it.
    return renameat2(fromFd, name.constData(), toFd, name.constData(), RENAME_NOREPLACE) == 0;
}

// visited holds every id already walked, so a parent-id cycle (an id reused further down the
// tree, or an entry that is its own parent) cannot recurse without end.
void killDescendants(DWORD processId, std::set<DWORD>& visited)
{
    // An id already in the set returns at once, which ends recursion on cycles and on processes
    // reached twice.
    if (!visited.insert(processId).second)
        return;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(PROCESSENTRY32W);
    // Every recursion level takes its own fresh snapshot of all processes and scans it for
    // children of processId.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // An entry that lists itself as its own parent is skipped rather than killed as its own
        // child.
        if (entry.th32ParentProcessID != processId || entry.th32ProcessID == processId)
            continue;
        const DWORD child = entry.th32ProcessID;
        if (visited.count(child))
            continue;
        // Recursing first terminates grandchildren before their parent, so each child's snapshot
        // still finds its own children alive.
        killDescendants(child, visited);
        HANDLE process = OpenProcess(PROCESS_TERMINATE, 0, child);
        // A process that cannot be opened with terminate rights is left running, silently.
        if (process) {
            TerminateProcess(process, kTerminateExitCode);
            CloseHandle(process);
            qDebug() << "终止进程：" << child;
        }
    }
    CloseHandle(snapshot);
}
} // namespace

Tool::Tool(QObject* parent)
    : QObject(parent)
{
}

bool Tool::isServiceRunning(const QString& serviceName)
{
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = openService(serviceName, &manager);
    if (!service)
        return false;
    SERVICE_STATUS status;
    const BOOL queried = QueryServiceStatus(service, &status);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // Only SERVICE_RUNNING counts: a service still in SERVICE_START_PENDING, or one whose status
    // query failed, gives false.
    return queried && status.dwCurrentState == SERVICE_RUNNING;
}

bool Tool::startService(const QString& serviceName)
{
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = openService(serviceName, &manager);
    if (!service)
        return false;
    // StartServiceW also fails for a service that is already running, so that case returns false
    // and is logged.
    const bool started = StartServiceW(service, 0, nullptr) != 0;
    if (started)
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"Service started successfully.\n");
    else
        logError(__LINE__, L"Error: StartService failed with error code %lu\n", GetLastError());
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return started;
}

bool Tool::isRuleGroupEnabled(const QString& ruleGroup)
{
    // The default stays true when the query cannot be made, matching queryRuleGroup's rule below.
    bool enabled = true;
    queryRuleGroup(ruleGroup, &enabled);
    return enabled;
}

bool Tool::queryRuleGroup(const QString& ruleGroup, bool* enabled)
{
    // Starts at VARIANT_TRUE so that an unanswered query leaves the enabled reading.
    VARIANT_BOOL answer = VARIANT_TRUE;
    bool asked = false;
    const std::wstring group = ruleGroup.toStdWString();
    ComScope com;
    if (com.usable()) {
        if (INetFwPolicy2* policy = createPolicy()) {
            // Only the private profile is asked; other profiles are not considered.
            const HRESULT hr = policy->IsRuleGroupEnabled(NET_FW_PROFILE2_PRIVATE, _bstr_t(group.c_str()), &answer);
            if (hr != S_OK)
                logError(__LINE__, L"IsRuleGroupEnabled failed: 0x%08lx\n",
                    static_cast<unsigned long>(static_cast<DWORD>(hr)));
            // Anything but S_OK counts as unanswered and has already been logged.
            asked = hr == S_OK;
            policy->Release();
        }
    }
    // A query that failed reads as enabled.
    if (enabled)
        *enabled = !asked || answer != VARIANT_FALSE;
    // The return value says whether the firewall answered, separately from what *enabled reads.
    return asked;
}

void Tool::enableRuleGroup(bool enable, const QString& ruleGroup)
{
    const std::wstring group = ruleGroup.toStdWString();
    ComScope com;
    if (!com.usable())
        return;
    INetFwPolicy2* policy = createPolicy();
    if (!policy)
        return;
    // Like the query, this changes the group only for the private profile; failure is logged and
    // not reported to the caller.
    const HRESULT hr = policy->EnableRuleGroup(
        NET_FW_PROFILE2_PRIVATE, _bstr_t(group.c_str()), enable ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr))
        logError(__LINE__, L"EnableRuleGroup failed: 0x%08lx\n", static_cast<unsigned long>(static_cast<DWORD>(hr)));
    policy->Release();
}

QString Tool::appVersion(int parts)
{
    QString version = QString::fromLatin1(kDefaultVersion);
    // A part count of zero or less returns the default without reading the file at all.
    if (parts <= 0)
        return version;
    wchar_t path[kModulePathLength] = {};
    // A null module handle names the running executable, whose version resource is read.
    GetModuleFileNameW(nullptr, path, kModulePathLength);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return version;
    std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
    if (!GetFileVersionInfoW(path, 0, size, block.get()))
        return version;
    void* value = nullptr;
    unsigned int length = 0;
    // The root block "\\" holds the fixed VS_FIXEDFILEINFO structure.
    if (!VerQueryValueW(block.get(), L"\\", &value, &length) || !value)
        return version;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    char text[kVersionTextLength] = {};
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>(info->dwFileVersionMS >> 16),
        static_cast<int>(info->dwFileVersionMS & 0xFFFF), static_cast<int>(info->dwFileVersionLS >> 16),
        static_cast<int>(info->dwFileVersionLS & 0xFFFF));
    version = QString::fromLocal8Bit(text);
    switch (parts) {
    case 3:
        return version.section(QLatin1Char('.'), 0, 2);
    case 2:
        return version.section(QLatin1Char('.'), 0, 1);
    case 1:
        return version.section(QLatin1Char('.'), 0, 0);
    default:
        return version;
    }
}

bool Tool::isOsVersionAtMost(const QOperatingSystemVersion& version, const QOperatingSystemVersion& limit)
{
    // Versions of different system types never compare as at most, whatever their numbers.
    return version.type() == limit.type() && version <= limit;
}

QPoint Tool::mapToAncestor(QWidget* widget, QWidget* ancestor, QPoint point)
{
    if (!widget || widget == ancestor)
        return point;
    QWidget* current = widget;
    // Maps through each parent until ancestor is reached; if ancestor is not in the chain, the
    // point ends up in the top-level window's coordinates.
    while (current) {
        point = current->mapToParent(point);
        current = current->parentWidget();
        if (current == ancestor)
            break;
    }
    return point;
}

bool Tool::hasEnoughSpace(const QString& path, qint64 bytes)
{
    if (path.isEmpty())
        return false;
    // The free space of the folder that would contain path is checked, so the file itself need not
    // exist yet.
    const std::wstring folder = QFileInfo(path).absolutePath().toStdWString();
    ULARGE_INTEGER available;
    // The free bytes counted are those available to the calling user, which quotas can make
    // smaller than the disk's total free space.
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return false;
    return static_cast<qint64>(available.QuadPart) >= bytes;
}

QString Tool::errorText(int code)
{
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer, which must be freed with LocalFree.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const QString text = length > 0 && buffer ? QString::fromWCharArray(buffer, static_cast<int>(length)) : QString();
    if (buffer)
        LocalFree(buffer);
    return text;
}

QString Tool::comspecPath()
{
    const QString path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("COMSPEC"));
    // An unset variable and a path that does not exist both give an empty string, which runCmd
    // treats as no shell.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return path;
}

void Tool::runCmd(const QStringList& args)
{
    const QString program = comspecPath();
    if (program.isEmpty()) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"cmd exe path is empty");
        return;
    }
    QProcess process;
    process.start(program, args, QIODevice::ReadWrite);
    // Waits up to 30 seconds for the start but only half a second for the finish below, so a slow
    // command's output can be missed.
    const bool started = process.waitForStarted(kCmdStartTimeoutMs);
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"cmd process is start: %d", started ? 1 : 0);
    process.waitForFinished(kCmdFinishTimeoutMs);
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"cmd process is quit: %d", process.exitCode());
    // Output is read only from a process that started; otherwise the process's own error text is
    // logged.
    if (started) {
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        const QString error = QString::fromUtf8(process.readAllStandardError());
        if (!output.isEmpty()) {
            const std::wstring text = output.toStdWString();
            Zorvik::logger::write(
                Zorvik::logger::Info, __FILE__, __LINE__, L"cmd process ouput info: %s", text.c_str());
        }
        if (!error.isEmpty()) {
            const std::wstring text = error.toStdWString();
            Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"cmd process error: %s", text.c_str());
        }
    } else {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, process.errorString().toStdWString());
    }
}

QString Tool::fileTimeToText(const FILETIME* fileTime)
{
    SYSTEMTIME universal;
    SYSTEMTIME local;
    // The file time is taken as UTC and converted to the current time zone before formatting.
    if (!FileTimeToSystemTime(fileTime, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return QString();
    char date[kTimeTextLength] = {};
    char time[kTimeTextLength] = {};
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, kTimeTextLength)
        || !GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &local, nullptr, time, kTimeTextLength))
        return QString();
    // Room for both 32-byte texts, the separating space and the terminator.
    char text[2 * kTimeTextLength + 2] = {};
    std::snprintf(text, sizeof(text), "%s %s", date, time);
    // The user-locale short date and 24-hour time joined by one space; any failed step gives an
    // empty string.
    return QString::fromLatin1(text);
}

bool Tool::isWeChatRunning()
{
    QProcess process;
    // The system folder's tasklist runs, with a filter on one image name.
    process.start(SystemFolder::systemProgram(QLatin1String(kTaskList)),
        {QStringLiteral("/FI"), QStringLiteral("IMAGENAME eq WeChat.exe")});
    process.waitForFinished(kTasklistTimeoutMs);
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // A match needs the image name in the listing; a tasklist that fails or times out gives empty
    // output and so false.
    return output.contains(QLatin1String("WeChat.exe"));
}

void Tool::killChildProcesses(DWORD processId)
{
    // A fresh set for each call, so processes seen by one call do not limit the next.
    std::set<DWORD> visited;
    killDescendants(processId, visited);
}

bool Tool::flattenSingleSubfolder(const QString& folder, bool* changed)
{
    if (changed)
        *changed = false;
    // The folder itself and never what a link in its place leads to.
    const QString top = QDir::cleanPath(folder);
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link; an empty cleaned
    // path is passed on as an invalid handle.
    const FileHandle topFd(top.isEmpty()
            ? -1
            : ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<QByteArray> names;
    if (!topFd.valid() || !listNames(topFd.get(), names)) {
        qDebug() << "目标目录不存在:" << folder;
        return false;
    }
    // A link is no subfolder: nothing is moved out of what it leads to.
    QByteArray subName;
    int subfolders = 0;
    for (const QByteArray& name : names) {
        struct stat info;
        // Dot-named folders do not count as the subfolder, but below they are moved out of it like
        // any other entry.
        if (!name.startsWith('.') && fstatat(topFd.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(info.st_mode)) {
            subName = name;
            ++subfolders;
        }
    }
    // Zero or two or more candidate subfolders leave the tree untouched.
    if (subfolders != 1) {
        qDebug() << "目录中不存在或存在多个子文件夹";
        return false;
    }
    const QDir dir(top);
    const QString subPath = dir.filePath(QFile::decodeName(subName));
    // The subfolder is opened through the parent's handle with O_NOFOLLOW, so the folder that was
    // inspected is the one emptied.
    const FileHandle subFd(openat(topFd.get(), subName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<QByteArray> entries;
    if (!subFd.valid() || !listNames(subFd.get(), entries)) {
        // Nothing can be moved out of it, so it stays.
        qDebug() << "无法删除原子目录:" << subPath;
        return false;
    }
    // Sorting the raw names makes the order of moves, and of any failures, the same on every run.
    std::sort(entries.begin(), entries.end());
    // Hidden and system entries move with the rest: they belong to the package too. Every move is a rename
    // between the two handles that never replaces what is there and never falls back to a copy: a copy would
    // write through a link waiting at the target.
    bool ok = true;
    for (const QByteArray& entry : entries) {
        const QString source = subPath + QLatin1Char('/') + QFile::decodeName(entry);
        // source and target are built only for log messages; every real operation goes through the
        // two handles.
        const QString target = dir.filePath(QFile::decodeName(entry));
        struct stat sourceInfo;
        struct stat targetInfo;
        const bool isFolder = fstatat(subFd.get(), entry.constData(), &sourceInfo, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(sourceInfo.st_mode);
        // A link at the target is there, whether or not it leads anywhere.
        const bool targetThere = fstatat(topFd.get(), entry.constData(), &targetInfo, AT_SYMLINK_NOFOLLOW) == 0;
        // An entry named like the subfolder itself finds that subfolder at the target and fails as
        // a conflict.
        const bool targetIsFolder = targetThere && S_ISDIR(targetInfo.st_mode);
        if (isFolder) {
            // A folder is never merged into an existing folder of the same name; the conflict is
            // logged and the rest continue.
            if (targetIsFolder) {
                qDebug() << "目标目录已存在:" << target;
                ok = false;
                continue;
            }
            // A non-folder at the target makes this rename fail too, because RENAME_NOREPLACE
            // keeps it.
            if (!moveEntry(subFd.get(), topFd.get(), entry)) {
                qDebug() << "移动目录失败:" << source << "->" << target;
                ok = false;
                continue;
            }
        } else {
            // What is there is removed itself, never what it leads to.
            if (targetThere && (targetIsFolder || unlinkat(topFd.get(), entry.constData(), 0) != 0)) {
                qDebug() << "无法覆盖已有文件:" << target;
                ok = false;
                continue;
            }
            // A removed target counts as a change even when the move after it fails.
            if (targetThere && changed)
                *changed = true;
            if (!moveEntry(subFd.get(), topFd.get(), entry)) {
                qDebug() << "移动文件失败:" << source << "->" << target;
                ok = false;
                continue;
            }
        }
        if (changed)
            *changed = true;
    }
    // Any failed entry keeps the subfolder and what is left in it, and the call returns false
    // though other entries may have moved.
    if (!ok)
        return false;
    // Everything has moved out; removing only an empty folder can never delete anything.
    if (unlinkat(topFd.get(), subName.constData(), AT_REMOVEDIR) != 0) {
        qDebug() << "无法删除原子目录:" << subPath;
        return false;
    }
    return true;
}

void Tool::openPrinterWizard()
{
    // Windows 7 and earlier get /il, every later or unreadable version /im.
    const QString mode = isOsVersionAtMost(currentSystemVersion(), QOperatingSystemVersion::Windows7)
        ? QStringLiteral("/il")
        : QStringLiteral("/im");
    QProcess::execute(SystemFolder::systemProgram(QLatin1String(kPrinterWizard)), {mode});
}

bool Tool::setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    if (!widget)
        return false;
    // For a property not declared with Q_PROPERTY, QObject stores a dynamic property and returns
    // false, so false does not mean nothing was set.
    const bool result = widget->setProperty(name, value);
    // Re-polishing makes style sheet selectors that test the property apply to the new value at
    // once.
    widget->style()->polish(widget);
    widget->update();
    return result;
}

bool Tool::copyFileIfMissing(const QString& source, const QString& target)
{
    // Nothing to do counts as success: an existing target is never overwritten, and a missing
    // source is not an error here.
    if (QFileInfo::exists(target) || !QFileInfo::exists(source))
        return true;
    if (QFile::copy(source, target))
        return true;
    const std::wstring from = source.toStdWString();
    const std::wstring to = target.toStdWString();
    Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"copy %s to %s fail", from.c_str(), to.c_str());
    return false;
}

bool Tool::copyFileByStream(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        qDebug() << in.errorString();
        const std::wstring path = source.toStdWString();
        const std::wstring reason = in.errorString().toStdWString();
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"%s:%s", path.c_str(), reason.c_str());
        return false;
    }
    QFile out(target);
    // WriteOnly truncates an existing target; this failure is not logged.
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QDataStream reader(&in);
    QDataStream writer(&out);
    char block[kCopyBlockSize];
    // Raw blocks of up to 4096 bytes are copied as they are, with no QDataStream framing added.
    while (!reader.atEnd()) {
        const int read = reader.readRawData(block, kCopyBlockSize);
        if (read == -1)
            return false;
        if (writer.writeRawData(block, read) == -1)
            return false;
    }
    in.close();
    out.close();
    return true;
}

bool Tool::removeDirIfExists(const QString& folder)
{
    QDir dir(folder);
    if (dir.exists())
        return dir.removeRecursively();
    return true;
}

QStringList Tool::splitCommandLine(const QString& commandLine)
{
    QStringList pieces;
    QString piece;
    // Double quotes toggle this flag and are kept in the piece; only spaces outside quotes split.
    bool inQuotes = false;
    for (const QChar c : commandLine) {
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            piece.append(c);
        } else if (!inQuotes && c == QLatin1Char(' ')) {
            // Consecutive spaces outside quotes each end a piece, so they yield empty pieces.
            pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    pieces.append(piece);
    // The first piece, the program, is dropped only when there is more than one: "\"C:\\a
    // b\\x.exe\" -p 1" gives ["-p", "1"], while "x.exe" alone stays ["x.exe"] and an empty line
    // gives [""].
    if (pieces.size() > 1)
        pieces.removeFirst();
    return pieces;
}
