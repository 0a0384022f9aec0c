// Times a full hardware inventory and the printer queries over generated machines of growing size
// (50 printers and 500 devices, then twice and four times that). The printer and USB device queries
// write every row to the debug output; they are timed with debug output going to a sink that drops
// it, and again with debug output off (the default logging category's debug level disabled), where
// the rows should cost nothing.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "JsonValue.h"
#include "system/CHardwareManager.h"

namespace
{
// Every machine is scaled from these base counts. With 7 repeats the median is the fourth of the
// sorted times.
constexpr int kBasePrinters = 50;
constexpr int kBaseDevices = 500;
constexpr int kRepeats = 7;
// BIOS, system, processor, board, four modules, two disks, video, sound, network.
constexpr unsigned int kInventoryItems = 13;
// Each scale multiplies both base counts, giving 50/500, 100/1000 and 200/2000 printers and
// devices.
const int kScales[] = {1, 2, 4};

// Installed as the message handler, so the debug rows the queries write are formatted and then
// dropped, and never reach the terminal.
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// The tables hold 13 rows in all (one each for BIOS, system, processor and board, four memory
// modules, two disks, then video, sound and network), which is the item count the full inventory
// is checked against.
QJsonObject inventoryTables()
{
    QJsonObject wmi;
    wmi.insert("Win32_BIOS", QJsonArray{QJsonObject{{"Manufacturer", "American Megatrends Inc."},
                                                    {"SMBIOSBIOSVersion", "1401"},
                                                    {"Caption", "1401"}}});
    wmi.insert("Win32_OperatingSystem", QJsonArray{QJsonObject{{"Caption", "Microsoft Windows 10 专业版"},
                                                               {"OSArchitecture", "64 位"},
                                                               {"Version", "10.0.19045"}}});
    wmi.insert("Win32_Processor", QJsonArray{QJsonObject{{"Name", "Intel(R) Core(TM) i5-12400"},
                                                         {"CurrentClockSpeed", 3600},
                                                         {"NumberOfCores", 6},
                                                         {"L3CacheSize", 12288},
                                                         {"AddressWidth", 64}}});
    wmi.insert("Win32_BaseBoard",
               QJsonArray{QJsonObject{{"Manufacturer", "ASUSTeK COMPUTER INC."}, {"Product", "PRIME B660M-A D4"}}});
    QJsonArray memory;
    for (int i = 0; i < 4; ++i)
        memory.append(QJsonObject{{"Manufacturer", "Kingston"}, {"Capacity", "8589934592"}, {"ConfiguredClockSpeed", 3200}});
    wmi.insert("Win32_PhysicalMemory", memory);
    wmi.insert("Win32_DiskDrive", QJsonArray{QJsonObject{{"Model", "Samsung SSD 980 500GB"}, {"Size", "500105249280"}},
                                             QJsonObject{{"Model", "WDC WD10EZEX"}, {"Size", "1000204886016"}}});
    wmi.insert("Win32_VideoController", QJsonArray{QJsonObject{{"Name", "Intel(R) UHD Graphics 730"},
                                                               {"AdapterRAM", 1073741824},
                                                               {"AdapterCompatibility", "Intel Corporation"}}});
    wmi.insert("Win32_SoundDevice", QJsonArray{QJsonObject{{"Name", "Realtek High Definition Audio"},
                                                           {"Manufacturer", "Realtek"}}});
    wmi.insert("Win32_NetworkAdapter", QJsonArray{QJsonObject{{"Name", "Realtek PCIe GbE Family Controller"},
                                                              {"MACAddress", "04:42:1A:0B:3C:5D"},
                                                              {"PhysicalAdapter", true},
                                                              {"PNPDeviceID", "PCI\\VEN_10EC&DEV_8168\\01"},
                                                              {"Manufacturer", "Realtek"}}});
    return wmi;
}

// Printer i carries i % 4 jobs, so 0 to 3 of them, and every third printer gets the other
// Attributes value. Device i is a USB print device when i % 10 == 0, so 500 devices yield 50 of
// them (0, 10, …, 490). The queries are checked against this deviceCount / 10.
QJsonObject machine(int printerCount, int deviceCount)
{
    QJsonArray printers;
    for (int i = 0; i < printerCount; ++i) {
        QJsonArray jobs;
        for (int j = 0; j < i % 4; ++j)
            jobs.append(QJsonObject{{"JobId", j + 1}, {"Document", QString("文档%1.docx").arg(j)}});
        printers.append(QJsonObject{{"Name", QString("Printer %1").arg(i)},
                                    {"Attributes", (i % 3 == 0) ? 0x248 : 0x240},
                                    {"PortName", QString("USB%1").arg(i, 3, 10, QLatin1Char('0'))},
                                    {"DriverName", "HP Universal Printing PCL 6"},
                                    {"PrintProcessor", "winprint"},
                                    {"ServerName", QJsonValue()},
                                    {"ShareName", QJsonValue()},
                                    {"PNPDeviceID", QJsonValue()},
                                    {"jobs", jobs}});
    }
    QJsonArray devices;
    for (int i = 0; i < deviceCount; ++i) {
        const bool usbPrint = i % 10 == 0;
        // Every other device gets the index in four hex digits, for example 26 becomes 001a. Both
        // %1 in the pattern take that same value.
        const QString id = usbPrint ? QString("USBPRINT\\MODEL%1\\7&%1&0&USB001").arg(i)
                                    : QString("USB\\VID_%1&PID_0001\\%1").arg(i, 4, 16, QLatin1Char('0'));
        QJsonObject device{{"DeviceID", id},
                           {"PNPDeviceID", id},
                           {"Name", usbPrint ? QString("Model %1").arg(i) : QString("USB Device %1").arg(i)},
                           {"Description", usbPrint ? "USB 打印支持" : "USB Composite Device"},
                           {"Manufacturer", "Microsoft"},
                           {"PNPClass", "USB"},
                           {"Service", usbPrint ? "usbprint" : "usbccgp"},
                           {"ClassGuid", "{36fc9e60-c465-11cf-8056-444553540000}"},
                           {"HardwareID", QJsonArray{id}},
                           {"Present", true}};
        // Inserted after the device object exists, so DeviceName can copy the Name chosen above.
        device.insert("signedDriver", QJsonObject{{"DeviceClass", usbPrint ? "PRINTER" : "USB"},
                                                  {"DeviceName", device.value("Name")},
                                                  {"FriendlyName", QString("Friendly %1").arg(i)}});
        devices.append(device);
    }
    return QJsonObject{{"system", QJsonObject{{"computerName", "BENCH-PC"}}},
                       {"printers", printers},
                       {"devices", devices},
                       {"processes", QJsonArray()},
                       {"wmi", inventoryTables()},
                       {"failures", QJsonObject()}};
}

// Runs work kRepeats times and returns the middle of the sorted times in milliseconds. kRepeats is
// positive, so the vector is never empty.
double medianMs(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Installed before any query, so every timing up to the filter change includes building each
    // debug message.
    qInstallMessageHandler(quiet);
    QTemporaryDir dir;
    const QString path = dir.filePath("machine.json");
    // Set once, before the loop. Each scale rewrites the file at this same path, so later scales
    // replace the earlier machine.
    qputenv("WINSIM_MACHINE", QFile::encodeName(path));

    std::printf("%-6s %9s %8s %8s %13s %12s %10s %15s %12s %10s\n", "scale", "printers", "devices", "file KB",
                "inventory ms", "items ms", "printers", "usb devices ms", "printers", "usb devices");
    std::printf("%-6s %9s %8s %8s %13s %12s %10s %15s %12s %10s\n", "", "", "", "", "", "", "(debug to sink)", "",
                "(debug off)", "");
    for (const int scale : kScales) {
        const int printerCount = kBasePrinters * scale;
        const int deviceCount = kBaseDevices * scale;
        const QByteArray data = QJsonDocument(machine(printerCount, deviceCount)).toJson();
        QFile file(path);
        // A short write returns 1 rather than timing a truncated machine.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return 1;
        file.close();

        // Shared by all the timed lambdas. Each lambda calls its query first and only then ANDs in
        // ok, so the query always runs even after an earlier failure, and one false result stays
        // false for the rest of the scale.
        bool ok = true;
        const double inventory = medianMs([&] {
            Json::Value out;
            // The check compares the item count with kInventoryItems.
            ok = CHardwareManager::getHardwareInfo(out) && out.size() == kInventoryItems && ok;
        });
        auto printerQuery = [&] {
            QVector<PrinterInfo> list;
            // Every generated printer is expected back, so the list size must equal printerCount.
            ok = CHardwareManager::getPrinters(list) && list.size() == printerCount && ok;
        };
        auto usbQuery = [&] {
            QVector<PNPEntityInfo> list;
            // The expected size is one entry per tenth device, which matches the USB print devices
            // machine generates.
            ok = CHardwareManager::getPnpEntities(list, true) && list.size() == deviceCount / 10 && ok;
        };
        const double printers = medianMs(printerQuery);
        const double usb = medianMs(usbQuery);
        const double items = medianMs([&] {
            Json::Value out;
            // Expected to report the same deviceCount / 10 entries as the USB query.
            ok = CHardwareManager::getPrinterDeviceInfo(out) && static_cast<int>(out.size()) == deviceCount / 10 && ok;
        });
        // Disables the default category's debug level, so the same two queries are timed again
        // with their rows filtered out before they reach the handler.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        const double printersQuiet = medianMs(printerQuery);
        const double usbQuiet = medianMs(usbQuery);
        // Clears the rules so the next scale's first timings run with debug output on again.
        QLoggingCategory::setFilterRules(QString());
        // Checked only after all five medians, so a failure in any of the 35 calls at this scale
        // ends the run without printing the row.
        if (!ok) {
            std::fprintf(stderr, "unexpected query result at scale %d\n", scale);
            return 1;
        }
        // The file size is whole KiB from integer division, so a 1,536-byte file prints as 1.
        std::printf("%-6d %9d %8d %8lld %13.2f %12.2f %10.2f %15.2f %12.2f %10.2f\n", scale, printerCount,
                    deviceCount, static_cast<long long>(data.size() / 1024), inventory, items, printers, usb,
                    printersQuiet, usbQuiet);
    }
    return 0;
}
