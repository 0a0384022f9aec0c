/*
 * Simulates the print spooler over the "printers" area of the machine description. OpenPrinterW
 * makes a heap PrinterHandle holding the printer's name and access rights and records it in a
 * registry. Every later call looks the printer up again by that name, so changes and removals on
 * the machine show up at once. EnumPrintersW, GetPrinterW and EnumJobsW fill caller buffers in two
 * passes of BufferWriter, first counting bytes and then writing. SetPrinterW changes the machine
 * through Machine::modify and journals each successful change. A printer's own failure switch
 * takes precedence over the machine-wide one.
 */
#include "Spooler.h"

#include "Journal.h"
#include "Machine.h"
#include "WinError.h"
#include "WmiRepository.h"

#include <cstring>
#include <mutex>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QVector>

namespace WinSim {
namespace {
// name is the canonical "Name" of the printer found at open time. access is the DesiredAccess
// given at open, and SetPrinterW requires PRINTER_ACCESS_ADMINISTER in it.
class PrinterHandle
{
public:
    QString name;
    DWORD access = PRINTER_ACCESS_USE;
};

const QString kPrinters = QStringLiteral("printers");
const QString kJobs = QStringLiteral("jobs");
const QString kExtraJobs = QStringLiteral("extraJobs");
// Characters refused in share names, together with control characters below 0x20.
const QString kShareForbidden = QStringLiteral("\\/:*?\"<>|");

std::mutex g_handlesMutex;
// Live handles from OpenPrinterW, removed by ClosePrinter.
QSet<const void*> g_handles;

// The live printer handle behind a HANDLE, or null.
PrinterHandle* printerOf(HANDLE handle)
{
    std::lock_guard<std::mutex> locker(g_handlesMutex);
    return handle && g_handles.contains(handle) ? static_cast<PrinterHandle*>(handle) : nullptr;
}

// Lays out structures at the front of a caller's buffer and their strings behind them, as the
// spooler does. First pass (no buffer) only counts bytes.
class BufferWriter
{
public:
    // m_next starts at fixedSize so that the first string lands just after the structures. With
    // two PRINTER_INFO_2W, strings begin at 2 * sizeof(PRINTER_INFO_2W).
    BufferWriter(BYTE* buffer, DWORD fixedSize)
        : m_buffer(buffer)
        , m_next(fixedSize)
        , m_size(fixedSize)
    {
    }

    // A null string, or an empty one when nullWhenEmpty is set, gives nullptr and takes no space.
    // Otherwise (length + 1) * sizeof(wchar_t) bytes are reserved, so "RAW" takes 4 units. In the
    // counting pass only the size grows and nullptr is returned.
    LPWSTR text(const QString& value, bool nullWhenEmpty = false)
    {
        if (value.isNull() || (nullWhenEmpty && value.isEmpty()))
            return nullptr;
        const std::wstring w = value.toStdWString();
        const DWORD bytes = static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t));
        LPWSTR out = nullptr;
        if (m_buffer) {
            out = reinterpret_cast<LPWSTR>(m_buffer + m_next);
            std::memcpy(out, w.c_str(), bytes);
        }
        m_next += bytes;
        m_size += bytes;
        return out;
    }
    // The fixed size plus every string counted or written so far.
    DWORD size() const { return m_size; }

private:
    BYTE* m_buffer;
    DWORD m_next;
    DWORD m_size;
};

// A missing or non-string value gives a null QString, which BufferWriter::text turns into a null
// pointer.
QString textOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

DWORD attributesOf(const QJsonObject& printer)
{
    return static_cast<DWORD>(printer.value(QStringLiteral("Attributes")).toDouble());
}

// Listed jobs plus the number stored in extraJobs: 3 listed and extraJobs 5 give 8.
DWORD jobCount(const QJsonObject& printer)
{
    return static_cast<DWORD>(printer.value(kJobs).toArray().size())
        + static_cast<DWORD>(printer.value(kExtraJobs).toDouble());
}

QString serverOf(const QJsonObject& root, const QJsonObject& printer)
{
    const QString server = textOf(printer, "ServerName");
    if (!server.isEmpty())
        return server;
    Q_UNUSED(root)
    return QString();
}

// The order of the text calls fixes where the strings are laid out. The counting pass and the
// writing pass must make the same calls with the same values, or the written strings would exceed
// the counted size. info is null while counting.
void fillPrinterInfo2(const QJsonObject& root, const QJsonObject& printer, PRINTER_INFO_2W* info, BufferWriter& w)
{
    PRINTER_INFO_2W local {};
    local.pServerName = w.text(serverOf(root, printer), true);
    local.pPrinterName = w.text(textOf(printer, "Name"));
    local.pShareName = w.text(textOf(printer, "ShareName"), true);
    local.pPortName = w.text(textOf(printer, "PortName"));
    local.pDriverName = w.text(textOf(printer, "DriverName"));
    local.pComment = w.text(textOf(printer, "Comment"), true);
    local.pLocation = w.text(textOf(printer, "Location"), true);
    local.pDevMode = nullptr;
    local.pSepFile = w.text(textOf(printer, "SeparatorFile"), true);
    local.pPrintProcessor = w.text(textOf(printer, "PrintProcessor"));
    local.pDatatype = w.text(QStringLiteral("RAW"));
    local.pParameters = w.text(textOf(printer, "Parameters"), true);
    local.pSecurityDescriptor = nullptr;
    local.Attributes = attributesOf(printer);
    // A missing Priority reads as 1, and the other numeric fields default to 0.
    local.Priority = static_cast<DWORD>(printer.value(QStringLiteral("Priority")).toInt(1));
    local.DefaultPriority = static_cast<DWORD>(printer.value(QStringLiteral("DefaultPriority")).toInt(0));
    local.StartTime = 0;
    local.UntilTime = 0;
    local.Status = static_cast<DWORD>(printer.value(QStringLiteral("status")).toDouble());
    local.cJobs = jobCount(printer);
    local.AveragePPM = static_cast<DWORD>(printer.value(QStringLiteral("AveragePagesPerMinute")).toInt(0));
    if (info)
        *info = local;
}

// The printer a handle names, as the machine holds it now; fails like a printer that vanished.
bool handlePrinter(HANDLE handle, QJsonObject& root, QJsonObject& out)
{
    const PrinterHandle* printer = printerOf(handle);
    if (!printer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The machine is reloaded on each call, and the printer is found again by the name saved at
    // open.
    if (!Machine::load(root)) {
        SetLastError(ERROR_RPC_S_SERVER_UNAVAILABLE);
        return false;
    }
    const int index = WmiRepository::findPrinter(root, printer->name);
    if (index < 0) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    out = root.value(kPrinters).toArray().at(index).toObject();
    return true;
}

// The failure switch of a call on one printer: its own, else the machine-wide one.
int printerFailure(const QJsonObject& root, const QJsonObject& printer, const QString& call)
{
    if (const int own = Machine::objectFailure(printer, call))
        return own;
    return Machine::failureFor(root, call);
}

// Accepts from 1 to NNLEN characters, none of them in kShareForbidden and none below 0x20.
bool validShareName(const QString& share)
{
    if (share.isEmpty() || share.size() > NNLEN)
        return false;
    for (const QChar c : share) {
        if (kShareForbidden.contains(c) || c.unicode() < 0x20)
            return false;
    }
    return true;
}

// Positions past the listed jobs are synthesized. With 2 listed jobs, position 2 gives extra 1,
// JobId 10001 and a document numbered 1, each with one page.
QJsonObject jobAt(const QJsonObject& printer, int position)
{
    const QJsonArray jobs = printer.value(kJobs).toArray();
    if (position < jobs.size())
        return jobs.at(position).toObject();
    // Unlisted jobs of a long queue.
    const int extra = position - jobs.size() + 1;
    return QJsonObject {{QStringLiteral("JobId"), 10000 + extra},
        {QStringLiteral("Document"), QStringLiteral("文档 %1").arg(extra)}, {QStringLiteral("TotalPages"), 1}};
}
} // namespace

BOOL EnumPrintersW(
    DWORD flags, LPWSTR name, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed, DWORD* returned)
{
    // Both counts are zeroed first, so every failure below leaves them at 0 when they were given.
    if (needed)
        *needed = 0;
    if (returned)
        *returned = 0;
    if (!needed || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    QJsonObject root;
    if (!Machine::load(root)) {
        SetLastError(ERROR_RPC_S_SERVER_UNAVAILABLE);
        return 0;
    }
    if (const int failure = Machine::failureFor(root, QStringLiteral("EnumPrinters"))) {
        SetLastError(static_cast<DWORD>(failure));
        return 0;
    }
    // The name check applies only with PRINTER_ENUM_NAME and a non-empty name.
    if ((flags & PRINTER_ENUM_NAME) && name && *name) {
        // Only this machine's own name ("\\NAME") is served.
        const QString own = QStringLiteral("\\\\")
            + root.value(QStringLiteral("system")).toObject().value(QStringLiteral("computerName")).toString();
        if (QString::fromWCharArray(name).compare(own, Qt::CaseInsensitive) != 0) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
    }
    // ENUM_LOCAL or ENUM_NAME selects non-network printers and ENUM_CONNECTIONS selects network
    // ones. ENUM_DEFAULT replaces that choice with the default attribute alone, and ENUM_SHARED
    // then removes unshared printers.
    const bool local = flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME);
    const bool connections = flags & PRINTER_ENUM_CONNECTIONS;
    const bool defaultOnly = flags & PRINTER_ENUM_DEFAULT;
    QVector<QJsonObject> listed;
    for (const QJsonValue& value : root.value(kPrinters).toArray()) {
        const QJsonObject printer = value.toObject();
        const DWORD attributes = attributesOf(printer);
        const bool network = attributes & PRINTER_ATTRIBUTE_NETWORK;
        bool take = (local && !network) || (connections && network);
        if (defaultOnly)
            take = attributes & PRINTER_ATTRIBUTE_DEFAULT;
        if ((flags & PRINTER_ENUM_SHARED) && !(attributes & PRINTER_ATTRIBUTE_SHARED))
            take = false;
        if (take)
            listed.append(printer);
    }
    const DWORD fixed = static_cast<DWORD>(listed.size() * sizeof(PRINTER_INFO_2W));
    BufferWriter counter(nullptr, fixed);
    for (const QJsonObject& printer : listed)
        fillPrinterInfo2(root, printer, nullptr, counter);
    // An empty list needs 0 bytes, so a null buffer of size 0 succeeds with 0 printers returned.
    const DWORD total = listed.isEmpty() ? 0 : counter.size();
    *needed = total;
    if (total > bufferSize || (total > 0 && !buffer)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The second pass writes structures and strings in the same layout the count produced.
    BufferWriter writer(buffer, fixed);
    auto* infos = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
    for (int i = 0; i < listed.size(); ++i)
        fillPrinterInfo2(root, listed.at(i), infos + i, writer);
    *returned = static_cast<DWORD>(listed.size());
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL OpenPrinterW(LPWSTR printerName, LPHANDLE printer, PRINTER_DEFAULTSW* defaults)
{
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *printer = nullptr;
    if (!printerName || !*printerName) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return 0;
    }
    QJsonObject root;
    if (!Machine::load(root)) {
        SetLastError(ERROR_RPC_S_SERVER_UNAVAILABLE);
        return 0;
    }
    const int index = WmiRepository::findPrinter(root, QString::fromWCharArray(printerName));
    if (index < 0) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return 0;
    }
    const QJsonObject found = root.value(kPrinters).toArray().at(index).toObject();
    if (const int failure = printerFailure(root, found, QStringLiteral("OpenPrinter"))) {
        SetLastError(static_cast<DWORD>(failure));
        return 0;
    }
    auto* handle = new PrinterHandle;
    handle->name = found.value(QStringLiteral("Name")).toString();
    // A null defaults structure or a DesiredAccess of 0 falls back to PRINTER_ACCESS_USE.
    handle->access = defaults && defaults->DesiredAccess ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
    {
        std::lock_guard<std::mutex> locker(g_handlesMutex);
        g_handles.insert(handle);
    }
    *printer = handle;
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL ClosePrinter(HANDLE printer)
{
    {
        std::lock_guard<std::mutex> locker(g_handlesMutex);
        // The handle is removed under the lock before it is deleted, so closing it a second time
        // fails with ERROR_INVALID_HANDLE.
        if (!printer || !g_handles.remove(printer)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
    }
    delete static_cast<PrinterHandle*>(printer);
    return 1;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed)
{
    if (needed)
        *needed = 0;
    QJsonObject root;
    QJsonObject found;
    // Handle and printer errors come before level and parameter errors, and these come before the
    // configured failure.
    if (!handlePrinter(printer, root, found))
        return 0;
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    if (!needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (const int failure = printerFailure(root, found, QStringLiteral("GetPrinter"))) {
        SetLastError(static_cast<DWORD>(failure));
        return 0;
    }
    // The size is counted for a single structure, and the caller can retry with *needed bytes.
    BufferWriter counter(nullptr, sizeof(PRINTER_INFO_2W));
    fillPrinterInfo2(root, found, nullptr, counter);
    *needed = counter.size();
    if (!buffer || bufferSize < counter.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    BufferWriter writer(buffer, sizeof(PRINTER_INFO_2W));
    fillPrinterInfo2(root, found, reinterpret_cast<PRINTER_INFO_2W*>(buffer), writer);
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL SetPrinterW(HANDLE handle, DWORD level, BYTE* info, DWORD command)
{
    const PrinterHandle* printer = printerOf(handle);
    if (!printer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Level 0 with PRINTER_CONTROL_PURGE empties the queue. Level 0 with any other command gives
    // ERROR_INVALID_PRINTER_COMMAND, and level 2 requires command 0 and a non-null info.
    const bool purge = level == 0 && command == PRINTER_CONTROL_PURGE;
    if (!purge) {
        if (level != 2) {
            SetLastError(level == 0 ? ERROR_INVALID_PRINTER_COMMAND : ERROR_INVALID_LEVEL);
            return 0;
        }
        if (command != 0) {
            SetLastError(ERROR_INVALID_PRINTER_COMMAND);
            return 0;
        }
        if (!info) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    // Checked against the access given at open, for purges and for level 2 changes alike.
    if (!(printer->access & PRINTER_ACCESS_ADMINISTER)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    PRINTER_INFO_2W wanted {};
    QString wantedShare;
    QString wantedComment;
    QString wantedLocation;
    if (!purge) {
        // The strings are read now. A null pointer stays a null QString, which leaves Comment and
        // Location unchanged and stores ShareName as JSON null.
        std::memcpy(&wanted, info, sizeof(wanted));
        wantedShare = wanted.pShareName ? QString::fromWCharArray(wanted.pShareName) : QString();
        wantedComment = wanted.pComment ? QString::fromWCharArray(wanted.pComment) : QString();
        wantedLocation = wanted.pLocation ? QString::fromWCharArray(wanted.pLocation) : QString();
    }
    // error stays ERROR_SUCCESS unless the lambda sets it. A failed write with no error set is
    // reported as ERROR_RPC_S_SERVER_UNAVAILABLE.
    DWORD error = ERROR_SUCCESS;
    QString printerName;
    DWORD newAttributes = 0;
    const bool written = Machine::modify([&](QJsonObject& root) {
        const int index = WmiRepository::findPrinter(root, printer->name);
        if (index < 0) {
            error = ERROR_INVALID_PRINTER_NAME;
            return false;
        }
        QJsonArray printers = root.value(kPrinters).toArray();
        QJsonObject target = printers.at(index).toObject();
        printerName = target.value(QStringLiteral("Name")).toString();
        if (const int failure = printerFailure(root, target, QStringLiteral("SetPrinter"))) {
            error = static_cast<DWORD>(failure);
            return false;
        }
        if (purge) {
            // Clearing both jobs and extraJobs brings jobCount to 0.
            target.insert(kJobs, QJsonArray());
            target.remove(kExtraJobs);
        } else {
            const bool sharing = wanted.Attributes & PRINTER_ATTRIBUTE_SHARED;
            if (sharing) {
                if (!validShareName(wantedShare)) {
                    error = ERROR_INVALID_SHARENAME;
                    return false;
                }
                // The new share name may not match, ignoring case, the share name of any other
                // shared printer.
                for (int i = 0; i < printers.size(); ++i) {
                    const QJsonObject other = printers.at(i).toObject();
                    if (i != index && (attributesOf(other) & PRINTER_ATTRIBUTE_SHARED)
                        && textOf(other, "ShareName").compare(wantedShare, Qt::CaseInsensitive) == 0) {
                        error = NERR_DUPLICATE_SHARE;
                        return false;
                    }
                }
            }
            // The network and local kind of a printer is the spooler's, not the caller's.
            const DWORD fixedBits = PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_LOCAL;
            // The caller's NETWORK and LOCAL bits are dropped and the target's own are kept. A
            // local printer given SHARED and NETWORK ends up SHARED and LOCAL.
            newAttributes = (wanted.Attributes & ~fixedBits) | (attributesOf(target) & fixedBits);
            target.insert(QStringLiteral("Attributes"), static_cast<qint64>(newAttributes));
            // ShareName is always rewritten, unlike Comment and Location.
            target.insert(QStringLiteral("ShareName"),
                wantedShare.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(wantedShare));
            if (!wantedComment.isNull())
                target.insert(QStringLiteral("Comment"), wantedComment);
            if (!wantedLocation.isNull())
                target.insert(QStringLiteral("Location"), wantedLocation);
        }
        printers.replace(index, target);
        root.insert(kPrinters, printers);
        return true;
    });
    if (!written) {
        SetLastError(error == ERROR_SUCCESS ? ERROR_RPC_S_SERVER_UNAVAILABLE : error);
        return 0;
    }
    // Journalled only after a successful write.
    if (purge) {
        Journal::append(QStringLiteral("spooler.purge"), {{QStringLiteral("printer"), printerName}});
    } else {
        Journal::append(QStringLiteral("spooler.setPrinter"),
            {{QStringLiteral("printer"), printerName},
                {QStringLiteral("attributes"), static_cast<qint64>(newAttributes)},
                {QStringLiteral("shareName"), wantedShare}});
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed,
    DWORD* returned)
{
    if (needed)
        *needed = 0;
    if (returned)
        *returned = 0;
    QJsonObject root;
    QJsonObject found;
    if (!handlePrinter(printer, root, found))
        return 0;
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    if (!needed || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (const int failure = printerFailure(root, found, QStringLiteral("EnumJobs"))) {
        SetLastError(static_cast<DWORD>(failure));
        return 0;
    }
    const DWORD total = jobCount(found);
    // For example, with 8 jobs, firstJob 6 and count 5, first is 6 and take is 2. A firstJob of 10
    // is clamped to 8, which makes take 0.
    const DWORD first = qMin(firstJob, total);
    const DWORD take = qMin<quint64>(count, total - first);
    const QString printerName = found.value(QStringLiteral("Name")).toString();
    const QString machineName = QStringLiteral("\\\\")
        + root.value(QStringLiteral("system")).toObject().value(QStringLiteral("computerName")).toString();
    const QString userName
        = root.value(QStringLiteral("system")).toObject().value(QStringLiteral("userName")).toString();

    // Used by both passes. info is null while counting, and position is 0-based.
    auto fill = [&](JOB_INFO_1W* info, BufferWriter& w, DWORD position) {
        const QJsonObject job = jobAt(found, static_cast<int>(position));
        JOB_INFO_1W local {};
        local.JobId = static_cast<DWORD>(job.value(QStringLiteral("JobId")).toInt());
        local.pPrinterName = w.text(printerName);
        local.pMachineName = w.text(machineName);
        // The job's own UserName wins over the machine's userName whenever the key is present.
        local.pUserName = w.text(job.contains(QStringLiteral("UserName")) ? textOf(job, "UserName") : userName);
        local.pDocument = w.text(textOf(job, "Document"));
        local.pDatatype = w.text(QStringLiteral("RAW"));
        local.pStatus = w.text(textOf(job, "StatusText"), true);
        local.Status = static_cast<DWORD>(job.value(QStringLiteral("Status")).toDouble());
        local.Priority = 1;
        // Reported 1-based, so the first job of the queue has Position 1.
        local.Position = position + 1;
        local.TotalPages = static_cast<DWORD>(job.value(QStringLiteral("TotalPages")).toInt());
        local.PagesPrinted = static_cast<DWORD>(job.value(QStringLiteral("PagesPrinted")).toInt());
        // A missing or unparsable Submitted value leaves the time fields at zero.
        const QDateTime submitted = QDateTime::fromString(textOf(job, "Submitted"), Qt::ISODate);
        if (submitted.isValid()) {
            local.Submitted.wYear = static_cast<WORD>(submitted.date().year());
            local.Submitted.wMonth = static_cast<WORD>(submitted.date().month());
            local.Submitted.wDay = static_cast<WORD>(submitted.date().day());
            // Qt numbers Monday as 1 and Sunday as 7, and % 7 turns this into SYSTEMTIME's Sunday
            // 0, Monday 1 form.
            local.Submitted.wDayOfWeek = static_cast<WORD>(submitted.date().dayOfWeek() % 7);
            local.Submitted.wHour = static_cast<WORD>(submitted.time().hour());
            local.Submitted.wMinute = static_cast<WORD>(submitted.time().minute());
            local.Submitted.wSecond = static_cast<WORD>(submitted.time().second());
        }
        if (info)
            *info = local;
    };

    const DWORD fixed = take * static_cast<DWORD>(sizeof(JOB_INFO_1W));
    BufferWriter counter(nullptr, fixed);
    for (DWORD i = 0; i < take; ++i)
        fill(nullptr, counter, first + i);
    // Taking no jobs needs 0 bytes, so a null buffer then succeeds with 0 jobs returned.
    const DWORD size = take == 0 ? 0 : counter.size();
    *needed = size;
    if (size > bufferSize || (size > 0 && !buffer)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    BufferWriter writer(buffer, fixed);
    auto* infos = reinterpret_cast<JOB_INFO_1W*>(buffer);
    for (DWORD i = 0; i < take; ++i)
        fill(infos + i, writer, first + i);
    *returned = take;
    SetLastError(ERROR_SUCCESS);
    return 1;
}
} // namespace WinSim
