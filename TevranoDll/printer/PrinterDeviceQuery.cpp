/*
 * Finds the printer name to show and, when asked, the job count of the first local printer. run
 * fills the shared names list in a fixed order: first the hardware manager's device info, then
 * present devices whose description is the USB print support text. It reports the first name. It
 * then clears the list, fills it with the sorted local printers and reads the first one's queue.
 */
#include "printer/PrinterDeviceQuery.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <QDebug>
#include <QObject>

#include "JsonValue.h"
#include "log/ZorvikLogger.h"
#include "SetupApi.h"
#include "Spooler.h"
#include "system/CHardwareManager.h"

using namespace WinSim;

namespace {
const char* const kNoPrinter = "No Printer Attached";
const char* const kUsbPrintSupport = "USB 打印支持";
const wchar_t* const kUnknown = L"<unknown>";
constexpr DWORD kPropertyBufferBytes = 512;
constexpr DWORD kClassBufferBytes = 260;
constexpr DWORD kPrinterInfoLevel = 2;
constexpr DWORD kJobInfoLevel = 1;
constexpr DWORD kMaxJobs = 999;

// A 512-byte property buffer that reads "<unknown>" when the read fails.
struct PropertyBuffer
{
    // On Windows wchar_t is two bytes, so this is 256 characters, exactly the byte size passed to
    // SetupDi.
    wchar_t text[kPropertyBufferBytes / sizeof(wchar_t)] = {};
    PropertyBuffer() { std::wcscpy(text, kUnknown); }
    BYTE* bytes() { return reinterpret_cast<BYTE*>(text); }
    QString value() const
    {
        constexpr size_t count = sizeof(text) / sizeof(wchar_t);
        // wcsnlen is bounded by the array, so a property that fills it without a terminator still
        // yields at most 256 characters.
        return QString::fromWCharArray(text, static_cast<int>(wcsnlen(text, count)));
    }
    bool isUnknown() const { return std::wcscmp(text, kUnknown) == 0; }
};

QString readProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, bool* known = nullptr)
{
    PropertyBuffer buffer;
    // The call's result is not checked. A failed read leaves the preset text, which isUnknown then
    // detects; a real value of "<unknown>" also counts as unknown.
    SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, buffer.bytes(), kPropertyBufferBytes, nullptr);
    if (known)
        *known = !buffer.isUnknown();
    return buffer.value();
}
} // namespace

PrinterDeviceQuery::PrinterDeviceQuery(QObject* parent, bool withJobs)
    : QBaseTask(parent)
    , withJobs(withJobs)
{
}

void PrinterDeviceQuery::run()
{
    names.clear();
    collectDeviceNames();
    // A lone placeholder entry means no printer. It is dropped so that the USB print support
    // devices can still supply the name.
    if (names.size() == 1 && names.first() == QLatin1String(kNoPrinter))
        names.clear();
    collectUsbPrintSupport();
    if (names.isEmpty())
        emit signalFailed(NoResult);
    else
        emit signalPrinter(names.first());
    if (!withJobs)
        return;
    names.clear();
    collectLocalPrinters();
    // An empty list still sends zero jobs with an empty name, so listeners always get a
    // signalJobs.
    if (names.isEmpty())
        emit signalJobs(0, QString());
    else
        queryJobs(names.first().toStdWString());
}

void PrinterDeviceQuery::collectDeviceNames()
{
    Json::Value items;
    CHardwareManager::getPrinterDeviceInfo(items);
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, items.toQString(false).toStdWString());
    if (items.empty())
        return;
    const QString friendlyKey = QObject::tr("设备友好名称");
    const QString nameKey = QObject::tr("设备名称");
    // Only the first item's properties are searched, and the first property with either translated
    // key ends the loop, so at most one name comes from here.
    const Json::Value& properties = items[0]["property"];
    for (unsigned int i = 0; i < properties.size(); ++i) {
        const Json::Value& property = properties[i];
        if (property.empty())
            continue;
        const QString key = property["key"].asQString();
        if (key == friendlyKey || key == nameKey) {
            names.append(property["value"].asQString());
            return;
        }
    }
}

void PrinterDeviceQuery::collectUsbPrintSupport()
{
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const QString description = readProperty(set, &device, SPDRP_DEVICEDESC);
        bool hasFriendlyName = false;
        const QString friendlyName = readProperty(set, &device, SPDRP_FRIENDLYNAME, &hasFriendlyName);
        // A device counts only if it has a friendly name and its description equals the support
        // text exactly. The friendly name is what gets kept.
        if (hasFriendlyName && description == QString::fromUtf8(kUsbPrintSupport))
            names.append(friendlyName);
    }
    SetupDiDestroyDeviceInfoList(set);
}

void PrinterDeviceQuery::collectLocalPrinters()
{
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME;
    DWORD needed = 0;
    DWORD returned = 0;
    // This first call only sizes the buffer: with no buffer it sets needed, e.g. 1200 bytes, for
    // the second call.
    EnumPrintersW(flags, nullptr, kPrinterInfoLevel, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    // If this call fails, names stays empty and unsorted, and run then reports zero jobs.
    if (EnumPrintersW(flags, nullptr, kPrinterInfoLevel, buffer.data(), needed, &needed, &returned)) {
        const auto* entries = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
        for (DWORD i = 0; i < returned; ++i)
            names.append(QString::fromWCharArray(entries[i].pPrinterName));
        // Plain UTF-16 order: upper-case names before lower-case ones.
        std::sort(names.begin(), names.end());
    }
}

void PrinterDeviceQuery::queryJobs(const std::wstring& printerName)
{
    std::wstring name = printerName;
    PRINTER_DEFAULTSW defaults {nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE printer = nullptr;
    bool reported = false;
    bool readable = false;
    if (!OpenPrinterW(name.data(), &printer, &defaults)) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"open printer fail");
    } else {
        DWORD needed = 0;
        DWORD returned = 0;
        // An empty queue needs no buffer: the sizing call itself succeeds.
        readable = EnumJobsW(printer, 0, kMaxJobs, kJobInfoLevel, nullptr, 0, &needed, &returned) != 0;
        if (needed > 0) {
            std::vector<BYTE> buffer(needed);
            readable = EnumJobsW(printer, 0, kMaxJobs, kJobInfoLevel, buffer.data(), needed, &needed, &returned) != 0;
            if (readable) {
                emit signalJobs(static_cast<int>(returned), QString::fromStdWString(printerName));
                reported = true;
            }
        }
        ClosePrinter(printer);
    }
    // Each call sends exactly one signalJobs. It carries the real count when jobs were listed.
    // Otherwise it carries zero and an empty name, and an unopenable or unreadable queue also gets
    // signalJobsUnreadable first.
    if (!readable)
        emit signalJobsUnreadable(QString::fromStdWString(printerName));
    if (!reported)
        emit signalJobs(0, QString());
}

void PrinterDeviceQuery::collectUsbPrintDevices()
{
    // Unlike collectUsbPrintSupport, this lists devices of every class whether or not they are
    // present.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_CLASSIMAGELIST_DATA images;
    SetupDiGetClassImageList(&images);
    SP_DEVINFO_DATA device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        char className[kClassBufferBytes] = {};
        if (!SetupDiGetDeviceRegistryPropertyA(
                set, &device, SPDRP_CLASS, nullptr, reinterpret_cast<BYTE*>(className), kClassBufferBytes, nullptr))
            continue;
        int imageIndex = 0;
        if (!SetupDiGetClassImageIndex(&images, &device.ClassGuid, &imageIndex))
            continue;
        wchar_t classDescription[kClassBufferBytes] = {};
        if (!SetupDiGetClassDescriptionW(&device.ClassGuid, classDescription, kClassBufferBytes, nullptr))
            continue;
        bool hasFriendlyName = false;
        const QString friendlyName = readProperty(set, &device, SPDRP_FRIENDLYNAME, &hasFriendlyName);
        if (hasFriendlyName) {
            Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, friendlyName.toStdWString());
            const QString enumerator = readProperty(set, &device, SPDRP_ENUMERATOR_NAME);
            // Every device with a friendly name is logged, but only those enumerated by USBPRINT
            // join names. None of them reach the description branch.
            if (enumerator == QLatin1String("USBPRINT"))
                names.append(friendlyName);
            qDebug() << "devtype:" << enumerator;
            continue;
        }
        bool hasDescription = false;
        const QString description = readProperty(set, &device, SPDRP_DEVICEDESC, &hasDescription);
        // A device without a friendly name is only logged, when its description is known, and
        // never joins names.
        if (hasDescription) {
            qDebug() << "device:" << description;
            Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, description.toStdWString());
        }
    }
    SetupDiDestroyClassImageList(&images);
    SetupDiDestroyDeviceInfoList(set);
}
