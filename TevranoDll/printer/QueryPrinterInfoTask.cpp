/*
 * Gathers the printer list, with spooler job counts, and the device list for one refresh, then
 * emits them followed by signalFinished, in that order. The other methods write diagnostics to the
 * debug output from SetupAPI device properties, from the spooler's local printer list and from the
 * OEM driver INF files in the Windows INF folder. A small INF reader turns those files into
 * sections of keyed field lists. Spooler calls follow the two-call pattern: the first asks for the
 * byte count, the second fills a buffer of that size.
 */
#include "printer/QueryPrinterInfoTask.h"

#include <iostream>
#include <set>
#include <vector>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include "log/ZorvikLogger.h"
#include "SetupApi.h"
#include "Spooler.h"
#include "system/CHardwareManager.h"
#include "system/SystemFolder.h"
#include "system/Tool.h"
#include "WinError.h"

using namespace WinSim;

namespace {
constexpr DWORD kPrinterInfoLevel = 2;
constexpr DWORD kJobInfoLevel = 1;
// Upper bound on how many jobs EnumJobsW is asked to list, counting from the first job.
constexpr DWORD kMaxJobs = 999;
constexpr DWORD kPropertyBufferBytes = 512;
const wchar_t* const kUnknown = L"<unknown>";
// The driver INF files, below the Windows folder.
const char* const kInfFolder = "INF";

// A device property as text; "<unknown>" when it cannot be read.
QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property)
{
    // 512 bytes hold 256 wide characters; the preset text stays in place when the property read
    // fails.
    wchar_t text[kPropertyBufferBytes / sizeof(wchar_t)] = {};
    std::wcscpy(text, kUnknown);
    SetupDiGetDeviceRegistryPropertyW(
        set, device, property, nullptr, reinterpret_cast<BYTE*>(text), kPropertyBufferBytes, nullptr);
    // wcsnlen stops at the first terminator inside the buffer, so a multi-string property such as
    // the hardware ID shows only its first entry.
    return QString::fromWCharArray(text, static_cast<int>(wcsnlen(text, sizeof(text) / sizeof(wchar_t))));
}

// Calls visit for every present device of all classes.
template <typename Visit> void forEachPresentDevice(Visit visit)
{
    // Asks for present devices of every setup class; an invalid handle means nothing is visited.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device;
    // The walk ends at the first index that SetupDiEnumDeviceInfo rejects.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index)
        visit(set, &device);
    // The list is freed after the walk, so visit must not keep set or device.
    SetupDiDestroyDeviceInfoList(set);
}

// The local printers as the spooler lists them; false when it cannot list them.
bool localPrinters(QVector<QStringList>& rows)
{
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME;
    DWORD needed = 0;
    DWORD returned = 0;
    // Size probe. Each row holds driver, port and print processor in that order, which
    // distinctColumn indexes as 0, 1 and 2.
    EnumPrintersW(flags, nullptr, kPrinterInfoLevel, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(flags, nullptr, kPrinterInfoLevel, buffer.data(), needed, &needed, &returned))
        return false;
    const auto* entries = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    // Null strings from the spooler become empty QStrings.
    auto text = [](const wchar_t* value) { return value ? QString::fromWCharArray(value) : QString(); };
    for (DWORD i = 0; i < returned; ++i)
        rows.append({text(entries[i].pDriverName), text(entries[i].pPortName), text(entries[i].pPrintProcessor)});
    return true;
}

// The distinct non-empty values of one column of the local printer list, in first-seen order.
bool distinctColumn(int column, QStringList& values)
{
    QVector<QStringList> rows;
    if (!localPrinters(rows))
        return false;
    for (const QStringList& row : rows) {
        // Empty values are skipped and repeats are kept once; e.g. ports USB001, USB001 and an
        // empty one give just USB001.
        if (!row.at(column).isEmpty() && !values.contains(row.at(column)))
            values.append(row.at(column));
    }
    return true;
}

// A small INF reader: section name (lower case) to its lines as key and comma-separated fields.
using InfLine = QPair<QString, QStringList>;
using InfSections = QMap<QString, QVector<InfLine>>;

QString unquoted(QString text)
{
    text = text.trimmed();
    // Only one surrounding pair is removed; a lone quote character is kept as it is.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

bool readInf(const QString& path, InfSections& sections)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QString current;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // Everything after the first ';' is dropped as a comment, and blank lines are skipped.
        const QString line = in.readLine().section(QLatin1Char(';'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Section names are lowered so lookups ignore case; e.g. "[Manufacturer]" becomes
            // "manufacturer".
            current = line.mid(1, line.size() - 2).trimmed().toLower();
            // Creates the section even when it has no lines, so contains() still finds it.
            sections[current];
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // A line without '=' is kept as a key with no fields.
        const QString key = unquoted(equals < 0 ? line : line.left(equals));
        QStringList fields;
        if (equals >= 0) {
            // Example: the line "Acme" = Acme, NTamd64 gives the key Acme and the fields Acme and
            // NTamd64.
            for (const QString& field : line.mid(equals + 1).split(QLatin1Char(',')))
                fields.append(unquoted(field));
        }
        sections[current].append({key, fields});
    }
    return true;
}
} // namespace

QueryPrinterInfoTask::QueryPrinterInfoTask(QObject* parent)
    : QBaseTask(parent)
{
}

void QueryPrinterInfoTask::run()
{
    qDebug() << "\n query printer all info";
    QVector<PrinterInfo> printers;
    // getPrinters fills the list, and fillJobCounts then sets the job counts from the spooler
    // before the list is sent.
    CHardwareManager::getPrinters(printers);
    fillJobCounts(printers);
    // The manager stores each list when it arrives and treats signalFinished as the end of the
    // refresh, so this emit order must stay.
    emit signalPrinterInfo(printers);
    QVector<PNPEntityInfo> devices;
    CHardwareManager::getPnpEntities(devices, true);
    emit signalPnpInfo(devices);
    emit signalFinished();
}

void QueryPrinterInfoTask::fillJobCounts(QVector<PrinterInfo>& printers)
{
    qDebug() << "query printer winapi";
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME;
    DWORD needed = 0;
    DWORD returned = 0;
    EnumPrintersW(flags, nullptr, kPrinterInfoLevel, nullptr, 0, &needed, &returned);
    // A needed size of 0 means there are no local printers or the call failed; the counts then
    // stay as getPrinters left them.
    if (needed == 0)
        return;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(flags, nullptr, kPrinterInfoLevel, buffer.data(), needed, &needed, &returned))
        return;
    const auto* entries = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
        const QString name = QString::fromWCharArray(entries[i].pPrinterName);
        qDebug() << "printer name:" << name;
        // Matching is by exact name. A printer the spooler does not list keeps its count, and
        // printers with equal names all get the same count.
        for (PrinterInfo& printer : printers) {
            if (printer.name == name)
                printer.jobs = static_cast<int>(entries[i].cJobs);
        }
    }
}

// The configuration manager is not simulated here: its device walk reads the same SetupAPI list.
void QueryPrinterInfoTask::dumpDeviceNodes()
{
    forEachPresentDevice([](HDEVINFO set, SP_DEVINFO_DATA* device) {
        auto known = [&](DWORD property) {
            const QString value = deviceProperty(set, device, property);
            // The preset text becomes an empty string, so unreadable properties print as empty.
            return value == QString::fromWCharArray(kUnknown) ? QString() : value;
        };
        qDebug() << "ispresent";
        qDebug() << "strName:" << known(SPDRP_FRIENDLYNAME);
        qDebug() << "strDes:" << known(SPDRP_DEVICEDESC);
        qDebug() << "strMFT:" << known(SPDRP_MFG);
        // The INF path and the version are always printed empty.
        qDebug() << "strInfPath:" << QString();
        qDebug() << "strVersion:" << QString();
    });
}

void QueryPrinterInfoTask::dumpOemInfModels()
{
    qDebug() << "\nquery printer driver inf file";
    const QDir folder(SystemFolder::windowsPath(QString::fromLatin1(kInfFolder)));
    // Only files named oem*.inf, in any letter case, are read.
    const QRegularExpression oemInf(QStringLiteral("^oem.*\\.inf$"), QRegularExpression::CaseInsensitiveOption);
    std::set<QString> models;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files, QDir::Name)) {
        if (!oemInf.match(entry.fileName()).hasMatch())
            continue;
        InfSections sections;
        if (!readInf(entry.absoluteFilePath(), sections)) {
            // Any file that cannot be opened is reported with the not-found code.
            std::wcout << L"无法打开INF文件: " << ERROR_FILE_NOT_FOUND << std::endl;
            continue;
        }
        bool printerClass = false;
        // The Class key is matched in any case, but its value must be exactly Printer.
        for (const InfLine& line : sections.value(QStringLiteral("version"))) {
            if (line.first.compare(QLatin1String("Class"), Qt::CaseInsensitive) == 0
                && line.second.value(0) == QLatin1String("Printer"))
                printerClass = true;
        }
        if (!printerClass)
            continue;
        qDebug() << QDir::toNativeSeparators(entry.absoluteFilePath());
        QStringList modelSections;
        for (const InfLine& line : sections.value(QStringLiteral("manufacturer"))) {
            qDebug() << "提供商：" << line.first;
            // The first field names the models section and each further field is a target suffix;
            // in the Acme example the sections Acme and Acme.NTamd64 are searched.
            const QString section = line.second.value(0);
            if (section.isEmpty())
                continue;
            modelSections.append(section);
            for (int i = 1; i < line.second.size(); ++i)
                modelSections.append(section + QLatin1Char('.') + line.second.at(i));
        }
        for (const QString& section : modelSections) {
            // Lowered because readInf stores section names in lower case.
            if (!sections.contains(section.toLower())) {
                qDebug() << "未找到 " << section << " 节";
                continue;
            }
            // Each key in a models section is a model name; the set sorts them and drops
            // duplicates across all files.
            for (const InfLine& line : sections.value(section.toLower()))
                models.insert(line.first);
        }
    }
    qDebug() << "all drivers:";
    for (const QString& model : models)
        qDebug() << model;
}

// The compatible-driver search of SetupAPI is not simulated; the device part is listed and the
// driver part reports that it is not supported.
void QueryPrinterInfoTask::dumpUsbDriverCandidates()
{
    qDebug() << "\nshow printer driver setup";
    forEachPresentDevice([](HDEVINFO set, SP_DEVINFO_DATA* device) {
        // Exact, case-sensitive match on the class text; every other device is skipped.
        if (deviceProperty(set, device, SPDRP_CLASS) != QLatin1String("USB"))
            return;
        qDebug() << "";
        qDebug() << " name=" << deviceProperty(set, device, SPDRP_ENUMERATOR_NAME)
                 << "  des=" << deviceProperty(set, device, SPDRP_DEVICEDESC)
                 << " fname=" << deviceProperty(set, device, SPDRP_FRIENDLYNAME)
                 << " class=" << deviceProperty(set, device, SPDRP_CLASS)
                 << " driver=" << deviceProperty(set, device, SPDRP_DRIVER)
                 << " hid=" << deviceProperty(set, device, SPDRP_HARDWAREID);
        // The driver search is not done, so each USB device reports the not-supported code.
        qDebug() << "build list error code: " << Tool::errorText(static_cast<int>(ERROR_NOT_SUPPORTED));
    });
}

// Driver names as the spooler's printer list gives them.
void QueryPrinterInfoTask::dumpSpoolerDrivers()
{
    qDebug() << "\nquery printer driver winapi";
    QStringList drivers;
    // Column 0 of localPrinters is the driver name.
    if (!distinctColumn(0, drivers)) {
        qDebug() << "enum printer driver fail";
        return;
    }
    for (const QString& driver : drivers)
        qDebug() << "drive Name: " << driver << "\n";
}

void QueryPrinterInfoTask::dumpWmiDrivers()
{
    CHardwareManager::dumpPrintDrivers();
}

void QueryPrinterInfoTask::dumpPorts()
{
    QStringList ports;
    // On failure the list stays empty and only the trailing blank lines are printed.
    if (!distinctColumn(1, ports))
        qDebug() << "fail enum port";
    for (const QString& port : ports)
        qDebug() << "Port Name: " << port << "\n";
    qDebug() << "\n\n";
}

void QueryPrinterInfoTask::dumpPrintProcessors()
{
    QStringList processors;
    if (!distinctColumn(2, processors))
        qDebug() << "fail enum processor";
    for (const QString& processor : processors)
        qDebug() << "processor Name: " << processor << "\n";
    qDebug() << "\n\n";
}

void QueryPrinterInfoTask::dumpDeviceSetup()
{
    qDebug() << "\n query printer setup";
    forEachPresentDevice([](HDEVINFO set, SP_DEVINFO_DATA* device) {
        qDebug() << " name = " << deviceProperty(set, device, SPDRP_ENUMERATOR_NAME) << "  "
                 << deviceProperty(set, device, SPDRP_DEVICEDESC) << " "
                 << deviceProperty(set, device, SPDRP_FRIENDLYNAME) << " " << QString::fromWCharArray(kUnknown) << " "
                 << deviceProperty(set, device, SPDRP_MFG) << " " << deviceProperty(set, device, SPDRP_HARDWAREID);
    });
}

void QueryPrinterInfoTask::probeJobCount(QString printerName)
{
    std::wstring name = printerName.toStdWString();
    // Use access is enough for listing jobs.
    PRINTER_DEFAULTSW defaults {nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, &defaults)) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"open printer fail");
        return;
    }
    DWORD needed = 0;
    DWORD returned = 0;
    // Size probe for up to kMaxJobs level-1 job entries.
    EnumJobsW(printer, 0, kMaxJobs, kJobInfoLevel, nullptr, 0, &needed, &returned);
    if (needed > 0) {
        std::vector<BYTE> buffer(needed);
        EnumJobsW(printer, 0, kMaxJobs, kJobInfoLevel, buffer.data(), needed, &needed, &returned);
    }
    ClosePrinter(printer);
}

void QueryPrinterInfoTask::queryQuietly()
{
    qDebug() << "\n query printer all info";
    QVector<PrinterInfo> printers;
    // Runs the same queries as run but emits nothing and skips the job counts.
    CHardwareManager::getPrinters(printers);
    QVector<PNPEntityInfo> devices;
    CHardwareManager::getPnpEntities(devices, true);
}
