#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <QVector>

#include "printer/PNPEntityInfo.h"
#include "printer/PrinterInfo.h"

class WmiClient;
namespace Json
{
class Value;
}

// Printer, device, process and hardware questions to WMI. Every operation opens its own
// connection on the calling thread and closes it before it returns.
class CHardwareManager
{
public:
    static bool getPrinters(QVector<PrinterInfo>& out);
    static bool getPnpEntities(QVector<PNPEntityInfo>& out, bool usbPrintOnly);
    static void cancelAllJobs(const QString& printerName);
    static void printTestPage(const QString& printerName);
    static bool getProcessCommandLines(std::vector<std::wstring>& out);
    static bool getPrinterDeviceInfo(Json::Value& out);
    static bool dumpPrintDrivers();
    static bool dumpSystemDrivers();

    // Hardware inventory: BIOS, system, processor, board, memory, disks, video, sound, network.
    static bool getHardwareInfo(Json::Value& out);
    static QString sizeText(std::uint64_t bytes);
    static std::string joinUtf8(const std::vector<std::wstring>& texts, const std::wstring& separator);

    // Every item made by one run takes the next number of that run's own counter.
    static void readBios(WmiClient& wmi, Json::Value& out, int& nextId);
    static void readOperatingSystem(WmiClient& wmi, Json::Value& out, int& nextId);
    static void readProcessor(WmiClient& wmi, Json::Value& out, int& nextId);
    static void readBaseBoard(WmiClient& wmi, Json::Value& out, int& nextId);
    static void readMemory(WmiClient& wmi, Json::Value& out, int& nextId);
    static void readDiskDrives(WmiClient& wmi, Json::Value& out, int& nextId);
    static void readVideo(WmiClient& wmi, Json::Value& out, int& nextId);
    static void readSound(WmiClient& wmi, Json::Value& out, int& nextId);
    static void readNetwork(WmiClient& wmi, Json::Value& out, int& nextId);
    static void readCdRom(WmiClient& wmi, Json::Value& out, int& nextId);

    // A printer name as a WQL string literal body: backslashes doubled, quotes escaped.
    static QString wqlLiteral(const QString& text);

private:
    static void runPrinterMethod(const QString& printerName, const wchar_t* method);
    static bool dumpRows(const wchar_t* query, const wchar_t* header, const std::vector<std::wstring>& properties);
};
