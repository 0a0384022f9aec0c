/*
 * Answers Windows system queries from the JSON machine description that Machine::read() returns
 * anew on each call, and falls back to the host (Qt and POSIX) where that description is silent or
 * holds no override. Only GetComputerNameW and EnumDisplayDevicesW consult the per-call failure
 * switches through Machine::failureFor. The helpers in the anonymous namespace share the work:
 * versionFor and parseVersion feed the three version-resource calls, copyFolder, copyOut and
 * copyField carry out the three different buffer conventions, and toDateTime and fromDateTime
 * bridge SYSTEMTIME and QDateTime for the time conversions. Each GetSystemDirectoryW call goes
 * through systemFolder, which creates the mapped system folder and refreshes its program links.
 */
#include "SystemInfo.h"

#include "Machine.h"
#include "ProgramMap.h"
#include "SystemFacts.h"
#include "WinError.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStorageInfo>
#include <QThread>
#include <QTimeZone>
#include <QVersionNumber>

namespace WinSim {
namespace {
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr qint64 kEpochDifference = 116444736000000000LL;
// A FILETIME tick is 100 ns, so one millisecond holds 10000 ticks.
constexpr qint64 kTicksPerMillisecond = 10000;

// Tries the exact key first, then compares file names without ".exe" case-insensitively. Example:
// "C:\Tools\App.EXE" becomes base "App", which matches a key "app.exe" chopped to "app". An empty
// result means no version, and parseVersion rejects it.
QString versionFor(const QString& fileName)
{
    const QJsonObject versions = Machine::read().value(QStringLiteral("fileVersions")).toObject();
    if (versions.contains(fileName))
        return versions.value(fileName).toString();
    // Backslashes are turned into '/' so that QFileInfo on the host can split off the file name of
    // a Windows path.
    QString base = QFileInfo(QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (base.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        base.chop(4);
    // Keys are visited in QJsonObject order, so when several keys reduce to the same base, the
    // first one in that order wins.
    for (auto it = versions.begin(); it != versions.end(); ++it) {
        QString key = it.key();
        if (key.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            key.chop(4);
        if (key.compare(base, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

// Accepts one to four dot-separated numbers, each 0..65535, and missing trailing parts count as
// zero. Example: "10.0.19041" gives MS 0x000A0000 and LS 0x4A610000. An empty part such as "1..2"
// fails toUInt and rejects the whole text. The product version is a copy of the file version.
bool parseVersion(const QString& text, VS_FIXEDFILEINFO& info)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (text.isEmpty() || parts.size() > 4)
        return false;
    DWORD numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint value = parts.at(i).toUInt(&ok);
        if (!ok || value > 0xFFFF)
            return false;
        numbers[i] = value;
    }
    info.dwFileVersionMS = (numbers[0] << 16) | numbers[1];
    info.dwFileVersionLS = (numbers[2] << 16) | numbers[3];
    info.dwProductVersionMS = info.dwFileVersionMS;
    info.dwProductVersionLS = info.dwFileVersionLS;
    return true;
}

// Out-of-range fields, such as month 13 or hour 24, give a null QDateTime, and every caller treats
// that as failure. wDayOfWeek is not read.
QDateTime toDateTime(const SYSTEMTIME& time, Qt::TimeSpec timeSpec)
{
    const QDate date(time.wYear, time.wMonth, time.wDay);
    const QTime clock(time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    return QDateTime(date, clock, timeSpec);
}

SYSTEMTIME fromDateTime(const QDateTime& value)
{
    SYSTEMTIME out;
    out.wYear = static_cast<WORD>(value.date().year());
    out.wMonth = static_cast<WORD>(value.date().month());
    out.wDay = static_cast<WORD>(value.date().day());
    // Qt numbers Monday 1 through Sunday 7, and % 7 turns Sunday into the 0 that SYSTEMTIME uses.
    out.wDayOfWeek = static_cast<WORD>(value.date().dayOfWeek() % 7);
    out.wHour = static_cast<WORD>(value.time().hour());
    out.wMinute = static_cast<WORD>(value.time().minute());
    out.wSecond = static_cast<WORD>(value.time().second());
    out.wMilliseconds = static_cast<WORD>(value.time().msec());
    return out;
}

// The stand-ins that the system folder holds, by their Windows names.
const char* const kSystemPrograms[][2] = {
    {"cmd.exe", "cmd"},
    {"tasklist.exe", "tasklist"},
    {"rundll32.exe", "rundll32"},
    {"printui.exe", "printui"},
};

// Links name in folder to target, replacing a link that leads elsewhere (another program folder).
void linkProgram(const QString& folder, const QString& name, const QString& target)
{
    const QString link = folder + QLatin1Char('/') + name;
    const QFileInfo current(link);
    // The early return keeps an existing correct link untouched, so repeated calls cost only a
    // stat.
    if (current.isSymLink() && current.symLinkTarget() == QFileInfo(target).absoluteFilePath())
        return;
    // Made beside and renamed over, so another process never sees the name missing.
    const QString pending = link + QStringLiteral(".%1.link").arg(::getpid());
    // Clears any pending link this process left behind, because QFile::link does not overwrite an
    // existing name.
    QFile::remove(pending);
    // The pending name carries the process id so two processes never build the same pending link.
    // rename replaces the link in one step, and a failed rename removes the leftover.
    if (QFile::link(target, pending)
        && ::rename(QFile::encodeName(pending).constData(), QFile::encodeName(link).constData()) != 0)
        QFile::remove(pending);
}

// An empty path fails with ERROR_PATH_NOT_FOUND. A null or short buffer gets the needed size,
// terminator included, and no error is set. Example: for a 14-character path, size 10 returns 15,
// and size 15 copies it and returns 14. Callers tell the two cases apart by whether the result is
// below size.
UINT copyFolder(const QString& path, LPWSTR buffer, UINT size)
{
    if (path.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const std::wstring wide = path.toStdWString();
    if (!buffer || size < wide.size() + 1)
        return static_cast<UINT>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = L'\0';
    return static_cast<UINT>(wide.size());
}

// Size 0 is a pure size query. A successful copy returns the byte count including the terminator,
// which differs from copyFolder. Example: "9:05:07" needs 8 bytes, and size 7 fails with
// ERROR_INSUFFICIENT_BUFFER.
int copyOut(const QByteArray& text, char* buffer, int size)
{
    const int needed = text.size() + 1;
    if (size == 0)
        return needed;
    if (!buffer || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.constData(), static_cast<size_t>(needed));
    return needed;
}

// Copies text into a fixed wide field, cut to fit with its terminator.
template<size_t N>
void copyField(const QString& text, wchar_t (&field)[N])
{
    const std::wstring wide = text.toStdWString();
    // At most N - 1 characters fit, so a 40-character DeviceName is cut to 31.
    const size_t count = qMin(wide.size(), N - 1);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(count), field);
    field[count] = L'\0';
}

// When "system" is missing, the result is an empty object, so each lookup gives an undefined value
// rather than failing.
QJsonObject systemArea(const QJsonObject& root)
{
    return root.value(QStringLiteral("system")).toObject();
}
} // namespace

BOOL GetComputerNameW(LPWSTR buffer, DWORD* size)
{
    // A null buffer is allowed only with *size 0. It then acts as a size query that always lands
    // in the overflow branch.
    if (!size || (!buffer && *size > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QJsonObject root = Machine::read();
    // The failure switch is checked before the name, so a forced failure wins even when a name is
    // present.
    if (const int failure = Machine::failureFor(root, QStringLiteral("GetComputerNameW"))) {
        SetLastError(static_cast<DWORD>(failure));
        return 0;
    }
    const QJsonValue name = systemArea(root).value(QStringLiteral("computerName"));
    // A missing or non-string name fails with ERROR_NOT_FOUND instead of yielding an empty name.
    if (!name.isString()) {
        SetLastError(ERROR_NOT_FOUND);
        return 0;
    }
    const std::wstring wide = name.toString().toStdWString();
    // Example: a 6-character name with *size 4 sets *size to 7 and fails, while *size 7 copies the
    // name and sets *size to 6.
    if (*size < wide.size() + 1) {
        *size = static_cast<DWORD>(wide.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = L'\0';
    *size = static_cast<DWORD>(wide.size());
    return 1;
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* info, DWORD flags)
{
    Q_UNUSED(flags)
    if (!info || info->cb != sizeof(DISPLAY_DEVICEW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QJsonObject root = Machine::read();
    if (const int failure = Machine::failureFor(root, QStringLiteral("EnumDisplayDevicesW"))) {
        SetLastError(static_cast<DWORD>(failure));
        return 0;
    }
    const QJsonArray adapters = systemArea(root).value(QStringLiteral("displays")).toArray();
    // With no device, the adapters themselves are listed. A device name switches the listing to
    // that adapter's monitors.
    QJsonArray list = adapters;
    bool monitors = false;
    if (device) {
        const QString adapterName = QString::fromWCharArray(device);
        list = QJsonArray();
        bool found = false;
        for (const QJsonValue& adapter : adapters) {
            const QJsonObject object = adapter.toObject();
            // The adapter match is case-insensitive and takes the first match. An adapter without
            // "monitors" yields an empty list, so every index reports ERROR_NO_MORE_ITEMS.
            if (object.value(QStringLiteral("DeviceName")).toString().compare(adapterName, Qt::CaseInsensitive) == 0) {
                list = object.value(QStringLiteral("monitors")).toArray();
                found = true;
                break;
            }
        }
        if (!found) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        monitors = true;
    }
    if (index >= static_cast<DWORD>(list.size())) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return 0;
    }
    const QJsonObject entry = list.at(static_cast<int>(index)).toObject();
    // The structure is reset so that DeviceKey and StateFlags never carry values from an earlier
    // call, and cb is put back because the reset clears it too.
    const DWORD cb = info->cb;
    *info = DISPLAY_DEVICEW();
    info->cb = cb;
    copyField(entry.value(QStringLiteral("DeviceName")).toString(), info->DeviceName);
    copyField(entry.value(QStringLiteral("DeviceString")).toString(), info->DeviceString);
    copyField(entry.value(QStringLiteral("DeviceID")).toString(), info->DeviceID);
    if (monitors) {
        // A monitor without "active" counts as active. An inactive one keeps StateFlags 0.
        if (entry.value(QStringLiteral("active")).toBool(true))
            info->StateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
    } else {
        // Each adapter is reported as attached to the desktop, and only one marked "primary" also
        // gets the primary flag.
        info->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
        if (entry.value(QStringLiteral("primary")).toBool())
            info->StateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
    }
    return 1;
}

DWORD GetModuleFileNameW(void* module, wchar_t* fileName, DWORD size)
{
    // Only a null module, meaning the running program, is served. A missing buffer or size 0 is
    // invalid as well.
    if (module || !fileName || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
    // Copies at most size - 1 characters. Example: a 20-character path with size 10 writes 9
    // characters plus the terminator and returns 10 with ERROR_INSUFFICIENT_BUFFER.
    const DWORD count = qMin<DWORD>(static_cast<DWORD>(wide.size()), size - 1);
    std::copy(wide.begin(), wide.begin() + count, fileName);
    fileName[count] = L'\0';
    if (count < wide.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return count;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle)
{
    if (handle)
        *handle = 0;
    VS_FIXEDFILEINFO info;
    if (!fileName || !parseVersion(versionFor(QString::fromWCharArray(fileName)), info)) {
        SetLastError(ERROR_NOT_FOUND);
        return 0;
    }
    // The version block is exactly one VS_FIXEDFILEINFO, so its size is fixed once a version
    // parses.
    return sizeof(VS_FIXEDFILEINFO);
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, void* data)
{
    Q_UNUSED(handle)
    VS_FIXEDFILEINFO info;
    // The version is resolved again here, not taken from the size call, so it follows the
    // machine's current state.
    if (!fileName || !data || !parseVersion(versionFor(QString::fromWCharArray(fileName)), info)) {
        SetLastError(ERROR_NOT_FOUND);
        return 0;
    }
    if (size < sizeof(VS_FIXEDFILEINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, &info, sizeof(info));
    return 1;
}

BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, unsigned int* length)
{
    // Only the root block is served, and a failure sets no last error.
    if (!block || !subBlock || !buffer || std::wcscmp(subBlock, L"\\") != 0)
        return 0;
    *buffer = const_cast<void*>(block);
    if (length)
        *length = sizeof(VS_FIXEDFILEINFO);
    return 1;
}

QOperatingSystemVersion osVersion()
{
    const QJsonObject root = Machine::read();
    // The system's "osVersion" comes first, then "Version" of the first Win32_OperatingSystem in
    // the WMI data.
    QString text = root.value(QStringLiteral("system")).toObject().value(QStringLiteral("osVersion")).toString();
    if (text.isEmpty()) {
        const QJsonArray systems
            = root.value(QStringLiteral("wmi")).toObject().value(QStringLiteral("Win32_OperatingSystem")).toArray();
        if (!systems.isEmpty())
            text = systems.first().toObject().value(QStringLiteral("Version")).toString();
    }
    const QVersionNumber version = QVersionNumber::fromString(text);
    // Text with fewer than two segments, an empty one included, falls back to Windows 10. Example:
    // "6.1" gives micro -1, and "10.0.19045" gives 10, 0, 19045.
    if (version.segmentCount() < 2)
        return QOperatingSystemVersion::Windows10;
    return QOperatingSystemVersion(QOperatingSystemVersion::Windows, version.majorVersion(), version.minorVersion(),
        version.segmentCount() > 2 ? version.microVersion() : -1);
}

// Returns a Win32 error code, with 0 for success. The override whose "path" covers the folder with
// the longest prefix wins.
unsigned diskSpace(const QString& folder, qint64* available, qint64* free, qint64* total)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QJsonArray overrides
        = Machine::read().value(QStringLiteral("system")).toObject().value(QStringLiteral("freeSpace")).toArray();
    int bestLength = -1;
    QJsonObject best;
    for (const QJsonValue& value : overrides) {
        const QJsonObject entry = value.toObject();
        const QString path = QDir::cleanPath(entry.value(QStringLiteral("path")).toString());
        if (path.isEmpty())
            continue;
        const bool covers
            = clean == path || clean.startsWith(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
        if (covers && path.size() > bestLength) {
            bestLength = path.size();
            best = entry;
        }
    }
    if (bestLength >= 0) {
        // An override with "ready" false reports a drive that is not ready. Without the key, the
        // drive counts as ready.
        if (!best.value(QStringLiteral("ready")).toBool(true))
            return ERROR_NOT_READY;
        // One override byte count fills all three outputs.
        const qint64 bytes = static_cast<qint64>(best.value(QStringLiteral("bytes")).toDouble());
        for (qint64* out : {available, free, total}) {
            if (out)
                *out = bytes;
        }
        return ERROR_SUCCESS;
    }
    // Without any covering override, the host volume holding the folder answers.
    const QStorageInfo storage(clean);
    if (!storage.isValid())
        return ERROR_PATH_NOT_FOUND;
    if (!storage.isReady())
        return ERROR_NOT_READY;
    if (available)
        *available = storage.bytesAvailable();
    if (free)
        *free = storage.bytesFree();
    if (total)
        *total = storage.bytesTotal();
    return ERROR_SUCCESS;
}

QString systemFolder()
{
    const QString folder = ProgramMap::path(QStringLiteral("C:\\Windows\\System32"));
    // If the folder cannot be created, its path is still returned, with no links made.
    if (!QDir().mkpath(folder))
        return folder;
    const QString programs = ProgramMap::programsDir();
    for (const auto& program : kSystemPrograms)
        linkProgram(folder, QLatin1String(program[0]), programs + QLatin1Char('/') + QLatin1String(program[1]));
    return folder;
}

void GetNativeSystemInfo(SYSTEM_INFO* info)
{
    if (!info)
        return;
    *info = SYSTEM_INFO();
    const QJsonObject system = Machine::read().value(QStringLiteral("system")).toObject();
    const QJsonValue architecture = system.value(QStringLiteral("processorArchitecture"));
    // A numeric "processorArchitecture" wins. Otherwise "is64Bit" chooses between AMD64 and INTEL,
    // and INTEL is used when both are absent.
    if (architecture.isDouble())
        info->wProcessorArchitecture = static_cast<WORD>(architecture.toInt());
    else
        info->wProcessorArchitecture = system.value(QStringLiteral("is64Bit")).toBool(false)
            ? PROCESSOR_ARCHITECTURE_AMD64
            : PROCESSOR_ARCHITECTURE_INTEL;
    // The page size and processor count come from the host. The remaining fields stay zero from
    // the reset.
    info->dwPageSize = static_cast<DWORD>(::sysconf(_SC_PAGESIZE));
    info->dwNumberOfProcessors = static_cast<DWORD>(QThread::idealThreadCount());
    info->dwAllocationGranularity = 65536;
}

BOOL GetVersionExW(OSVERSIONINFOW* info)
{
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const QOperatingSystemVersion version = osVersion();
    info->dwMajorVersion = static_cast<DWORD>(version.majorVersion());
    // A minor or build of -1 means absent, and it is clamped to 0 before the unsigned cast.
    info->dwMinorVersion = static_cast<DWORD>(qMax(0, version.minorVersion()));
    info->dwBuildNumber = static_cast<DWORD>(qMax(0, version.microVersion()));
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // No service-pack text is reported. dwOSVersionInfoSize is left as the caller set it.
    info->szCSDVersion[0] = L'\0';
    return 1;
}

BOOL GetDiskFreeSpaceExW(
    LPCWSTR directory, ULARGE_INTEGER* freeBytesAvailable, ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFreeBytes)
{
    if (!directory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QString folder = QString::fromWCharArray(directory);
    qint64 available = 0;
    qint64 free = 0;
    qint64 total = 0;
    if (const DWORD error = diskSpace(folder, &available, &free, &total)) {
        SetLastError(error);
        return 0;
    }
    // Negative counts are clamped to zero before they are turned into unsigned values.
    if (freeBytesAvailable)
        freeBytesAvailable->QuadPart = static_cast<ULONGLONG>(qMax<qint64>(0, available));
    if (totalBytes)
        totalBytes->QuadPart = static_cast<ULONGLONG>(qMax<qint64>(0, total));
    if (totalFreeBytes)
        totalFreeBytes->QuadPart = static_cast<ULONGLONG>(qMax<qint64>(0, free));
    SetLastError(ERROR_SUCCESS);
    return 1;
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    // The Windows folder is only mapped here, not created, unlike the system folder.
    return copyFolder(ProgramMap::path(QStringLiteral("C:\\Windows")), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolder(systemFolder(), buffer, size);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime)
{
    if (!fileTime || !systemTime)
        return 0;
    // The two halves are joined into one 64-bit tick count.
    const quint64 ticks = (static_cast<quint64>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    // Windows refuses values with the top bit set.
    if (ticks > 0x7FFFFFFFFFFFFFFFULL)
        return 0;
    // The division truncates toward zero. Example: kEpochDifference + 15000 gives 1 ms, and
    // kEpochDifference - 15000 gives -1 ms, so times before 1970 round toward 1970.
    const qint64 msecs = (static_cast<qint64>(ticks) - kEpochDifference) / kTicksPerMillisecond;
    const QDateTime value = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    // Years beyond 30827 are rejected along with invalid values.
    if (!value.isValid() || value.date().year() > 30827)
        return 0;
    *systemTime = fromDateTime(value);
    return 1;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime)
{
    if (!systemTime || !fileTime)
        return 0;
    const QDateTime value = toDateTime(*systemTime, Qt::UTC);
    if (!value.isValid())
        return 0;
    // The inverse of FileTimeToSystemTime. The Unix epoch itself gives exactly kEpochDifference
    // ticks.
    const quint64 ticks = static_cast<quint64>(value.toMSecsSinceEpoch() * kTicksPerMillisecond + kEpochDifference);
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return 1;
}

BOOL SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME* universal, SYSTEMTIME* local)
{
    // Only a null zone, meaning the host's local zone, is accepted.
    if (timeZone || !universal || !local)
        return 0;
    const QDateTime value = toDateTime(*universal, Qt::UTC);
    if (!value.isValid())
        return 0;
    *local = fromDateTime(value.toLocalTime());
    return 1;
}

int GetDateFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, const char* format, char* buffer, int size)
{
    Q_UNUSED(locale)
    Q_UNUSED(flags)
    Q_UNUSED(format)
    if (!time || !QDate(time->wYear, time->wMonth, time->wDay).isValid()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The fields are not padded, so month 3 and day 5 come out as ".../3/5".
    return copyOut(
        QStringLiteral("%1/%2/%3").arg(time->wYear).arg(time->wMonth).arg(time->wDay).toLatin1(), buffer, size);
}

int GetTimeFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, const char* format, char* buffer, int size)
{
    Q_UNUSED(locale)
    Q_UNUSED(flags)
    Q_UNUSED(format)
    if (!time || !QTime(time->wHour, time->wMinute, time->wSecond).isValid()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The hour is unpadded while minutes and seconds take two digits. Example: 9, 5, 7 gives
    // "9:05:07".
    const QString text = QStringLiteral("%1:%2:%3")
                             .arg(time->wHour)
                             .arg(time->wMinute, 2, 10, QLatin1Char('0'))
                             .arg(time->wSecond, 2, 10, QLatin1Char('0'));
    return copyOut(text.toLatin1(), buffer, size);
}
} // namespace WinSim
