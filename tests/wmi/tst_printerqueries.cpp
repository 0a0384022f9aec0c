/*
 * Tests CHardwareManager's printer, PnP device, process command-line, driver-dump and
 * printer-method calls against small simulated machines built by machineWith. The helper functions
 * build printer, device and expected-item JSON, and DebugCapture collects qDebug lines. Tests
 * check returned structs and Json output, the machine file after method calls (through jobsOf),
 * the "wmi.method" journal entries, and the info messages seen by LogCapture. Failures are
 * injected with withFailure, either for the connection steps or for single queries, to pin down
 * each operation's result and logging when WMI fails.
 */
#include <QtTest>

#include "Journal.h"
#include "JsonValue.h"
#include "system/CHardwareManager.h"
#include "system/ProcessInfoQuery.h"
#include "WmiTestMachine.h"
#include "ZorvikLoggerCore.h"

namespace
{
// The info level used to filter LogCapture messages.
constexpr int kInfo = Zorvik::logger::Info;

QJsonObject printer(const QString& name, int attributes, const QJsonObject& extra = QJsonObject())
{
    // The defaults give each printer one queued job and null optional fields. The job lets cancel
    // and test-page effects show as counts of 0 or 2 against 1.
    QJsonObject p{{"Name", name},
                  {"Attributes", attributes},
                  {"Availability", QJsonValue()},
                  {"ShareName", QJsonValue()},
                  {"PortName", "USB001"},
                  {"DriverName", "Generic / Text Only"},
                  {"PrintProcessor", "winprint"},
                  {"ServerName", QJsonValue()},
                  {"PNPDeviceID", QJsonValue()},
                  {"jobs", QJsonArray{QJsonObject{{"JobId", 1}, {"Document", "a.docx"}}}}};
    // insert replaces an existing key, so extra can override a default or add keys such as
    // "failures".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

QJsonObject machineWith(const QJsonArray& printers, const QJsonArray& devices = QJsonArray(),
                        const QJsonArray& processes = QJsonArray())
{
    // The empty wmi object means class queries find no rows unless a test inserts them.
    return QJsonObject{{"system", QJsonObject{{"computerName", "DESKTOP-TEST"}}},
                       {"printers", printers},
                       {"devices", devices},
                       {"processes", processes},
                       {"wmi", QJsonObject()}};
}

// A USB print device with the signed-driver entry WMI lists for its USBPRINT child.
QJsonObject usbPrintDevice(const QString& id, const QJsonObject& signedDriver)
{
    return QJsonObject{{"DeviceID", id},       {"PNPDeviceID", id}, {"Name", "EPSON L3150 Series"},
                       {"PNPClass", QJsonValue()}, {"Service", QJsonValue()}, {"Present", true},
                       {"signedDriver", signedDriver}};
}

QJsonObject pnpDevice(const QString& name, const QJsonValue& pnpClass, const QJsonValue& service, bool present)
{
    // DeviceID and PNPDeviceID are both "USB\\" plus the name. pnpEntitiesKeepUsbPrintDevices
    // checks these exact strings.
    return QJsonObject{{"DeviceID", "USB\\" + name},
                       {"PNPDeviceID", "USB\\" + name},
                       {"Name", name},
                       {"Manufacturer", "Maker of " + name},
                       {"ClassGuid", "{36fc9e60-c465-11cf-8056-444553540000}"},
                       {"PNPClass", pnpClass},
                       {"Service", service},
                       {"HardwareID", QJsonArray{"USB\\VID_1&PID_2"}},
                       {"CompatibleID", QJsonArray{"USB\\Class_07"}},
                       {"Availability", 3},
                       {"Present", present}};
}

QJsonArray jsonOf(const Json::Value& value)
{
    return value.toQJsonValue().toArray();
}

QJsonObject item(const QString& description, const QJsonArray& properties, int id)
{
    // Every printer device item has the fixed name "设备类型" and the same three flags. Only
    // description, properties and id differ.
    return QJsonObject{{"name", "设备类型"}, {"description", description}, {"property", properties},
                       {"hide", false},     {"repair", false},           {"status", true},
                       {"id", id}};
}

QJsonObject pair(const QString& key, const QString& value)
{
    return QJsonObject{{"key", key}, {"value", value}};
}

int jobsOf(const QJsonObject& root, const QString& name)
{
    // −1 marks a printer that is not in the file, which keeps it apart from a printer with 0 jobs.
    for (const QJsonValue& p : root.value("printers").toArray()) {
        if (p.toObject().value("Name").toString() == name)
            return p.toObject().value("jobs").toArray().size();
    }
    return -1;
}

// Collects the debug lines written on this thread while it lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        // The handler is a plain function pointer with no context, so it finds the list through
        // the static. The static is set before installing so the first message is caught.
        s_lines = &m_lines;
        // The earlier handler is kept so the destructor can put it back.
        m_previous = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture()
    {
        // The handler is restored before the pointer is cleared, and handle also checks s_lines,
        // so a message arriving in between is dropped rather than written through a null pointer.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList& lines() const { return m_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Only debug messages are kept. Other types are dropped here and not passed on to the
        // previous handler.
        if (type == QtDebugMsg && s_lines)
            s_lines->append(text);
    }
    static QStringList* s_lines;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
QStringList* DebugCapture::s_lines = nullptr;

// Printer names that hold every character that means something in WQL or in a shell.
const QStringList& awkwardNames()
{
    // Built once, so the _data row names and the test bodies see the same list in the same order.
    static const QStringList names = {"O'Brien Office",
                                      "\\\\PRINTSRV01\\Canon iR-ADV C3520",
                                      "A & B | C 100%",
                                      "Quote \"Q\" Printer",
                                      "x' OR Name like '%",
                                      "x\\' OR Name like '%",
                                      "Trailing backslash\\",
                                      "Plain"};
    return names;
}
} // namespace

class TestPrinterQueries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void noPrinterGivesFalseAndLeavesList();
    void printerFlags_data();
    void printerFlags();
    void printerFieldsKeepWmiOrder();

    void pnpEntitiesKeepUsbPrintDevices_data();
    void pnpEntitiesKeepUsbPrintDevices();
    void pnpEntitiesWithoutDeviceGivesFalse();
    void debugLinesPerPrinterAndUsbDevice();

    void printerDeviceItemsPerDevice();
    void deviceWithoutFriendlyNameKeepsItsOwnValues();
    void deviceWithoutClassReadsOtherDevice();
    void deviceWithoutDetailsHasEmptyPropertyList();
    void noUsbPrinterGivesNoItem();
    void everyRunNumbersFromZero();

    void commandLinesLeaveOutProtectedProcesses();
    void commandLinesAllProtectedGivesFalse();
    void processQueryEmitsOnce();
    void processQueryWithoutWmiEmitsEmptyList();

    void wqlLiteralEscapes_data();
    void wqlLiteralEscapes();
    void cancelAllJobsTouchesOnlyThatPrinter_data();
    void cancelAllJobsTouchesOnlyThatPrinter();
    void printTestPageTouchesOnlyThatPrinter();
    void failedJobMethodIsOnlyDebugOutput();
    void printerMethodFailureCodeReachesNobody();

    void noConnectionFailsEveryOperation_data();
    void noConnectionFailsEveryOperation();
    void failedPrinterQueryGivesFalse();
    void failedQueryOfEachOperation_data();
    void failedQueryOfEachOperation();
    void driverDumps();

private:
    WmiTestMachine m_machine;
};

void TestPrinterQueries::initTestCase()
{
    QVERIFY(m_machine.isValid());
    // QSignalSpy can store signalCommandLine's QStringList argument only if the type is
    // registered.
    qRegisterMetaType<QStringList>();
}

void TestPrinterQueries::noPrinterGivesFalseAndLeavesList()
{
    QVERIFY(m_machine.use(machineWith(QJsonArray())));
    LogCapture log;
    // The list is filled in advance to show that a failed call leaves existing entries alone.
    QVector<PrinterInfo> list(1);
    list[0].name = "kept";
    QVERIFY(!CHardwareManager::getPrinters(list));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].name, QStringLiteral("kept"));
    QCOMPARE(log.messages(kInfo), QStringList{"Start Init"});
    // The first record carries the source file of CHardwareManager, so the log location comes from
    // that file.
    QVERIFY(QString::fromStdString(log.records().front().file).endsWith("TevranoDll/system/CHardwareManager.cpp"));
}

void TestPrinterQueries::printerFlags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<bool>("isLocal");

    // Names of virtual printers (PDF, XPS, fax, OneNote, "Save As", 虚拟) expect shared even without
    // the 0x8 bit that the "shared bit" row adds. A name starting with "\\\\" in the last row
    // expects isLocal false.
    QTest::newRow("pdf printer counts as shared") << "Microsoft Print to PDF" << 0x240 << true << false << true;
    QTest::newRow("shared bit") << "Office" << 0x48 << true << false << true;
    QTest::newRow("default bit") << "Office" << 0x204 << false << true << true;
    QTest::newRow("xps") << "Microsoft XPS Document Writer" << 0x240 << true << false << true;
    QTest::newRow("chinese virtual") << "我的虚拟打印机" << 0x40 << true << false << true;
    QTest::newRow("fax upper case") << "FAX" << 0x40 << true << false << true;
    QTest::newRow("onenote") << "OneNote for Windows 10" << 0x240 << true << false << true;
    QTest::newRow("save as") << "Brother Save As Image" << 0x40 << true << false << true;
    QTest::newRow("plain local") << "HP LaserJet Pro M404n" << 0x244 << false << true << true;
    QTest::newRow("network printer") << "\\\\PRINTSRV01\\Canon iR-ADV C3520" << 0x210 << false << false << false;
}

void TestPrinterQueries::printerFlags()
{
    QFETCH(QString, name);
    QFETCH(int, attributes);
    QFETCH(bool, shared);
    QFETCH(bool, isDefault);
    QFETCH(bool, isLocal);
    // "Other" comes first, so the printer under test sits at index 1. This checks that flags are
    // read per entry.
    QVERIFY(m_machine.use(machineWith({printer("Other", 0x40), printer(name, attributes)})));
    QVector<PrinterInfo> list;
    QVERIFY(CHardwareManager::getPrinters(list));
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[1].name, name);
    QCOMPARE(list[1].attributes, static_cast<unsigned int>(attributes));
    QCOMPARE(list[1].shared, shared);
    QCOMPARE(list[1].isDefault, isDefault);
    QCOMPARE(list[1].isLocal, isLocal);
}

void TestPrinterQueries::printerFieldsKeepWmiOrder()
{
    const QJsonObject network{{"ShareName", "Canon iR-ADV C3520"},
                              {"PortName", "IP_192.168.10.40"},
                              {"DriverName", "Canon Generic Plus UFR II"},
                              {"ServerName", "\\\\PRINTSRV01"},
                              {"Availability", 3},
                              {"PNPDeviceID", "SWD\\PRINTENUM\\{1}"}};
    QVERIFY(m_machine.use(machineWith({printer("HP LaserJet Pro M404n", 0x244),
                                       printer("\\\\PRINTSRV01\\Canon iR-ADV C3520", 0x210, network)})));
    QVector<PrinterInfo> list;
    QVERIFY(CHardwareManager::getPrinters(list));
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].name, QStringLiteral("HP LaserJet Pro M404n"));
    const PrinterInfo& p = list[1];
    QCOMPARE(p.shareName, QStringLiteral("Canon iR-ADV C3520"));
    QCOMPARE(p.portName, QStringLiteral("IP_192.168.10.40"));
    QCOMPARE(p.driverName, QStringLiteral("Canon Generic Plus UFR II"));
    QCOMPARE(p.serverName, QStringLiteral("\\\\PRINTSRV01"));
    QCOMPARE(p.printProcessor, QStringLiteral("winprint"));
    QCOMPARE(p.pnpDeviceId, QStringLiteral("SWD\\PRINTENUM\\{1}"));
    QCOMPARE(p.availability, static_cast<unsigned short>(3));
    // Each printer has one job in the file, yet jobs reads 0.
    QCOMPARE(p.jobs, 0);
    QVERIFY(p.reserved.isEmpty());
    // A null Availability reads as 0, and a null ServerName reads as an empty string.
    QCOMPARE(list[0].availability, static_cast<unsigned short>(0));
    QVERIFY(list[0].serverName.isEmpty());
}

void TestPrinterQueries::pnpEntitiesKeepUsbPrintDevices_data()
{
    QTest::addColumn<bool>("usbPrintOnly");
    QTest::addColumn<QStringList>("names");
    // Only PNPClass exactly "USB" is kept, so the lower-case "usb" row and the PrintQueue row are
    // dropped in both modes. Print-only mode also needs Service usbprint. An unplugged device is
    // kept with present false.
    QTest::newRow("print devices only") << true << QStringList{"USB Printing Support", "Unplugged Printer"};
    QTest::newRow("every USB device") << false
                                      << QStringList{"USB Input Device", "USB Printing Support", "Unplugged Printer"};
}

void TestPrinterQueries::pnpEntitiesKeepUsbPrintDevices()
{
    QFETCH(bool, usbPrintOnly);
    QFETCH(QStringList, names);
    QVERIFY(m_machine.use(machineWith({}, {pnpDevice("USB Input Device", "USB", "HidUsb", true),
                                           pnpDevice("USB Printing Support", "USB", "usbprint", true),
                                           pnpDevice("Printer Queue", "PrintQueue", "usbprint", true),
                                           pnpDevice("Lower Case Class", "usb", "usbprint", true),
                                           pnpDevice("Unplugged Printer", "USB", "usbprint", false)})));
    QVector<PNPEntityInfo> list;
    QVERIFY(CHardwareManager::getPnpEntities(list, usbPrintOnly));
    QStringList got;
    for (const PNPEntityInfo& info : list)
        got.append(info.name);
    QCOMPARE(got, names);
    // In all-devices mode, "USB Input Device" comes first, so the print device is at index 1.
    const PNPEntityInfo& first = list[usbPrintOnly ? 0 : 1];
    QVERIFY(first.present);
    QCOMPARE(first.availability, static_cast<unsigned short>(3));
    QCOMPARE(first.service, QStringLiteral("usbprint"));
    QCOMPARE(first.pnpClass, QStringLiteral("USB"));
    QCOMPARE(first.manufacturer, QStringLiteral("Maker of USB Printing Support"));
    QCOMPARE(first.deviceId, QStringLiteral("USB\\USB Printing Support"));
    QCOMPARE(first.pnpDeviceId, QStringLiteral("USB\\USB Printing Support"));
    QCOMPARE(first.classGuid, QStringLiteral("{36fc9e60-c465-11cf-8056-444553540000}"));
    // The device has HardwareID and CompatibleID arrays in the file, but both lists come back
    // empty.
    QVERIFY(first.hardwareId.isEmpty());
    QVERIFY(first.compatibleId.isEmpty());
    QVERIFY(!list.last().present);
}

void TestPrinterQueries::pnpEntitiesWithoutDeviceGivesFalse()
{
    QVERIFY(m_machine.use(machineWith({}, {})));
    QVector<PNPEntityInfo> list;
    // Returns false when no device matches, and leaves the list empty.
    QVERIFY(!CHardwareManager::getPnpEntities(list, true));
    QVERIFY(list.isEmpty());
}

void TestPrinterQueries::debugLinesPerPrinterAndUsbDevice()
{
    QVERIFY(m_machine.use(machineWith({printer("Office", 0x48)},
                                      {pnpDevice("USB Input Device", "USB", "HidUsb", true),
                                       pnpDevice("Printer Queue", "PrintQueue", "usbprint", true),
                                       pnpDevice("USB Printing Support", "USB", "usbprint", true)})));
    {
        DebugCapture debug;
        QVector<PrinterInfo> printers;
        QVERIFY(CHardwareManager::getPrinters(printers));
        const QStringList& lines = debug.lines();
        // One printer gives 23 lines: 22 "Field=value" lines and then a "\n" separator.
        QCOMPARE(lines.size(), 23);
        QCOMPARE(lines.at(0), QStringLiteral("Name=Office"));
        // Attributes is printed in decimal: 0x48 is 72.
        QCOMPARE(lines.at(1), QStringLiteral("Attributes=72"));
        // A true flag is printed as −1.
        QCOMPARE(lines.at(3), QStringLiteral("Shared=-1"));
        // A null field prints nothing after the '='.
        QCOMPARE(lines.at(16), QStringLiteral("ServerName="));
        QCOMPARE(lines.at(21), QStringLiteral("PrintProcessor=winprint"));
        QCOMPARE(lines.at(22), QStringLiteral("\n"));
    }
    DebugCapture debug;
    QVector<PNPEntityInfo> devices;
    QVERIFY(CHardwareManager::getPnpEntities(devices, true));
    QCOMPARE(devices.size(), 1);
    // Every USB device is written, also the ones the print-only filter drops; other classes are not.
    const QStringList& lines = debug.lines();
    // One header, then 19 lines for each of the two USB-class devices: 18 fields and a "\n". The
    // PrintQueue device writes nothing.
    QCOMPARE(lines.size(), 1 + 2 * 19);
    QCOMPARE(lines.at(0), QStringLiteral("\n show pnp entity"));
    QCOMPARE(lines.at(1), QStringLiteral("Name=USB Input Device"));
    QCOMPARE(lines.at(14), QStringLiteral("Service=HidUsb"));
    QCOMPARE(lines.at(19), QStringLiteral("\n"));
    QCOMPARE(lines.at(20), QStringLiteral("Name=USB Printing Support"));
    QCOMPARE(lines.at(38), QStringLiteral("\n"));
    // The 18th line of the second device is its Present flag, printed −1 for true.
    QCOMPARE(lines.at(37), QStringLiteral("Present=-1"));
}

void TestPrinterQueries::printerDeviceItemsPerDevice()
{
    QVERIFY(m_machine.use(machineWith(
        {}, {usbPrintDevice("USBPRINT\\EPSONL3150_SERIES\\7&1&0&USB001",
                            {{"DeviceClass", "PRINTER"}, {"Description", "EPSON L3150 Series"},
                             {"FriendlyName", "EPSON L3150 Series (USB)"}, {"DeviceName", "EPSON L3150 Series"}}),
             pnpDevice("USB Input Device", "USB", "HidUsb", true)})));
    LogCapture log;
    Json::Value out;
    // The HidUsb device gives no item. The USBPRINT device gives one item whose description is
    // DeviceClass and whose pairs follow the order description, friendly name, device name.
    QVERIFY(CHardwareManager::getPrinterDeviceInfo(out));
    const QJsonArray expected{item("PRINTER",
                                   {pair("设备描述", "EPSON L3150 Series"),
                                    pair("设备友好名称", "EPSON L3150 Series (USB)"),
                                    pair("设备名称", "EPSON L3150 Series")},
                                   0)};
    QCOMPARE(jsonOf(out), expected);
    // A successful run logs "Start Init" and then "Init Success".
    QCOMPARE(log.messages(kInfo), (QStringList{"Start Init", "Init Success"}));
}

void TestPrinterQueries::deviceWithoutFriendlyNameKeepsItsOwnValues()
{
    // The first device has no friendly name; its item must not borrow the second device's.
    QVERIFY(m_machine.use(machineWith(
        {}, {usbPrintDevice("USBPRINT\\CANONMF3010\\7&2&0&USB001",
                            {{"DeviceClass", "PRINTER"}, {"Description", "Canon MF3010"},
                             {"FriendlyName", QJsonValue()}, {"DeviceName", "Canon MF3010"}}),
             usbPrintDevice("USBPRINT\\EPSONL3150_SERIES\\7&1&0&USB002",
                            {{"DeviceClass", "PRINTER"}, {"Description", "EPSON L3150 Series"},
                             {"FriendlyName", "EPSON L3150 (Office)"}, {"DeviceName", "EPSON L3150 Series"}})})));
    Json::Value out;
    QVERIFY(CHardwareManager::getPrinterDeviceInfo(out));
    // A null friendly name leaves out that pair. It is not taken from the next device.
    const QJsonArray expected{
        item("PRINTER", {pair("设备描述", "Canon MF3010"), pair("设备名称", "Canon MF3010")}, 0),
        item("PRINTER",
             {pair("设备描述", "EPSON L3150 Series"), pair("设备友好名称", "EPSON L3150 (Office)"),
              pair("设备名称", "EPSON L3150 Series")},
             1)};
    QCOMPARE(jsonOf(out), expected);
}

void TestPrinterQueries::deviceWithoutClassReadsOtherDevice()
{
    QVERIFY(m_machine.use(machineWith(
        {}, {usbPrintDevice("USBPRINT\\EPSONL3150_SERIES\\7&1&0&USB001",
                            {{"DeviceClass", QJsonValue()}, {"Description", "EPSON L3150 Series"},
                             {"FriendlyName", QJsonValue()}, {"DeviceName", "EPSON L3150 Series"}})})));
    Json::Value out;
    QVERIFY(CHardwareManager::getPrinterDeviceInfo(out));
    // A null DeviceClass turns into the description "OtherDevice".
    const QJsonArray expected{
        item("OtherDevice", {pair("设备描述", "EPSON L3150 Series"), pair("设备名称", "EPSON L3150 Series")}, 0)};
    QCOMPARE(jsonOf(out), expected);
}

void TestPrinterQueries::deviceWithoutDetailsHasEmptyPropertyList()
{
    QVERIFY(m_machine.use(machineWith(
        {}, {usbPrintDevice("USBPRINT\\A\\1", {{"DeviceClass", "PRINTER"}, {"DeviceName", "A"}}),
             usbPrintDevice("USBPRINT\\B\\2", {{"DeviceClass", "PRINTER"},
                                                 {"Description", QJsonValue()},
                                                 {"FriendlyName", QJsonValue()},
                                                 {"DeviceName", QJsonValue()}})})));
    Json::Value out;
    QVERIFY(CHardwareManager::getPrinterDeviceInfo(out));
    // Device A lacks the detail keys entirely, and B has them as null. Both still give an item.
    QCOMPARE(out.size(), 2u);
    // The property member must be an array even when it has no pairs, not a null value.
    QVERIFY(out[1]["property"].isArray());
    QCOMPARE(jsonOf(out).at(1).toObject(), item("PRINTER", QJsonArray(), 1));
}

void TestPrinterQueries::noUsbPrinterGivesNoItem()
{
    QVERIFY(m_machine.use(machineWith({}, {pnpDevice("USB Input Device", "USB", "HidUsb", true)})));
    Json::Value out;
    QVERIFY(CHardwareManager::getPrinterDeviceInfo(out));
    // With no USBPRINT device the call still returns true, with no items.
    QVERIFY(out.empty());
}

void TestPrinterQueries::everyRunNumbersFromZero()
{
    QVERIFY(m_machine.use(machineWith(
        {}, {usbPrintDevice("USBPRINT\\A\\1", {{"DeviceClass", "PRINTER"}, {"DeviceName", "A"}}),
             usbPrintDevice("USBPRINT\\B\\2", {{"DeviceClass", "PRINTER"}, {"DeviceName", "B"}})})));
    // Two runs on the same machine must both number from 0.
    for (int run = 0; run < 2; ++run) {
        Json::Value out;
        QVERIFY(CHardwareManager::getPrinterDeviceInfo(out));
        QCOMPARE(out.size(), 2u);
        QCOMPARE(out[0]["id"].asInt(), 0);
        QCOMPARE(out[1]["id"].asInt(), 1);
    }
}

void TestPrinterQueries::commandLinesLeaveOutProtectedProcesses()
{
    QVERIFY(m_machine.use(machineWith(
        {}, {},
        {QJsonObject{{"ProcessId", 4}, {"Name", "System"}, {"CommandLine", QJsonValue()}},
         QJsonObject{{"ProcessId", 3120}, {"Name", "spoolsv.exe"}, {"CommandLine", "C:\\Windows\\System32\\spoolsv.exe"}},
         QJsonObject{{"ProcessId", 9032}, {"Name", "MsMpEng.exe"}, {"CommandLine", QJsonValue()}},
         QJsonObject{{"ProcessId", 7420}, {"Name", "WINWORD.EXE"}, {"CommandLine", "\"WINWORD.EXE\" /n \"会议.docx\""}}})));
    std::vector<std::wstring> lines;
    QVERIFY(CHardwareManager::getProcessCommandLines(lines));
    // Processes with a null command line are left out, the order is kept, and non-ASCII text comes
    // through unchanged.
    QCOMPARE(lines, (std::vector<std::wstring>{L"C:\\Windows\\System32\\spoolsv.exe", L"\"WINWORD.EXE\" /n \"会议.docx\""}));
}

void TestPrinterQueries::commandLinesAllProtectedGivesFalse()
{
    QVERIFY(m_machine.use(
        machineWith({}, {}, {QJsonObject{{"ProcessId", 4}, {"Name", "System"}, {"CommandLine", QJsonValue()}}})));
    std::vector<std::wstring> lines;
    // When every command line is null, the result is false with an empty list.
    QVERIFY(!CHardwareManager::getProcessCommandLines(lines));
    QVERIFY(lines.empty());
}

void TestPrinterQueries::processQueryEmitsOnce()
{
    QVERIFY(m_machine.use(machineWith(
        {}, {},
        {QJsonObject{{"ProcessId", 4}, {"Name", "System"}, {"CommandLine", QJsonValue()}},
         QJsonObject{{"ProcessId", 3120}, {"Name", "spoolsv.exe"}, {"CommandLine", "C:\\Windows\\System32\\spoolsv.exe"}},
         QJsonObject{{"ProcessId", 5236}, {"Name", "explorer.exe"}, {"CommandLine", "C:\\Windows\\Explorer.EXE"}}})));
    ProcessInfoQuery query(nullptr);
    QSignalSpy lines(&query, &ProcessInfoQuery::signalCommandLine);
    QSignalSpy finished(&query, &QBaseTask::signalFinished);
    QSignalSpy failed(&query, &QBaseTask::signalFailed);
    // run is called directly on this thread, so the spies see the signals at once.
    query.run();
    // All command lines arrive in a single emission, with null ones left out.
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.at(0).at(0).toStringList(),
             (QStringList{"C:\\Windows\\System32\\spoolsv.exe", "C:\\Windows\\Explorer.EXE"}));
    // run emits neither the finished nor the failed signal.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(failed.count(), 0);
}

void TestPrinterQueries::processQueryWithoutWmiEmitsEmptyList()
{
    // With a machine file that cannot be parsed, run still emits once, with an empty list.
    QVERIFY(m_machine.useBytes("not a machine"));
    ProcessInfoQuery query(nullptr);
    QSignalSpy lines(&query, &ProcessInfoQuery::signalCommandLine);
    query.run();
    QCOMPARE(lines.count(), 1);
    QVERIFY(lines.at(0).at(0).toStringList().isEmpty());
}

void TestPrinterQueries::wqlLiteralEscapes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("literal");
    // Each backslash is doubled and each apostrophe gets a backslash in front. Everything else
    // stays: x\' OR 1 becomes x\\\' OR 1.
    QTest::newRow("plain") << "Office" << "Office";
    QTest::newRow("apostrophe") << "O'Brien" << "O\\'Brien";
    QTest::newRow("network name") << "\\\\srv\\p" << "\\\\\\\\srv\\\\p";
    QTest::newRow("escaped quote attempt") << "x\\' OR 1" << "x\\\\\\' OR 1";
    QTest::newRow("wildcards and operators stay") << "A & B | 100% _" << "A & B | 100% _";
    QTest::newRow("double quote stays") << "Q \"1\"" << "Q \"1\"";
}

void TestPrinterQueries::wqlLiteralEscapes()
{
    QFETCH(QString, name);
    QFETCH(QString, literal);
    QCOMPARE(CHardwareManager::wqlLiteral(name), literal);
}

void TestPrinterQueries::cancelAllJobsTouchesOnlyThatPrinter_data()
{
    QTest::addColumn<QString>("target");
    // Each printer name is also used as the row's tag.
    for (const QString& name : awkwardNames())
        QTest::newRow(name.toUtf8().constData()) << name;
}

void TestPrinterQueries::cancelAllJobsTouchesOnlyThatPrinter()
{
    QFETCH(QString, target);
    QJsonArray printers;
    // Every awkward printer starts with one job, so after the call only the target should read 0.
    for (const QString& name : awkwardNames())
        printers.append(printer(name, 0x40));
    QVERIFY(m_machine.use(machineWith(printers)));
    LogCapture log;
    CHardwareManager::cancelAllJobs(target);
    const QJsonObject after = m_machine.current();
    for (const QString& name : awkwardNames())
        QCOMPARE(jobsOf(after, name), name == target ? 0 : 1);
    // Exactly one method call, on the target, shows that the escaped name matched no other
    // printer.
    const auto calls = WinSim::Journal::entries("wmi.method");
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].value("printer").toString(), target);
    QCOMPARE(calls[0].value("method").toString(), QStringLiteral("CancelAllJobs"));
    QCOMPARE(log.messages(kInfo), QStringList{"Start Init"});
}

void TestPrinterQueries::printTestPageTouchesOnlyThatPrinter()
{
    QJsonArray printers;
    for (const QString& name : awkwardNames())
        printers.append(printer(name, 0x40));
    QVERIFY(m_machine.use(machineWith(printers)));
    // Unescaped, this name would widen the WQL match to other printers. A test page adds a job
    // only to it, giving 2 against 1.
    const QString target = "x' OR Name like '%";
    CHardwareManager::printTestPage(target);
    const QJsonObject after = m_machine.current();
    for (const QString& name : awkwardNames())
        QCOMPARE(jobsOf(after, name), name == target ? 2 : 1);
}

void TestPrinterQueries::failedJobMethodIsOnlyDebugOutput()
{
    QVERIFY(m_machine.use(
        WmiTestMachine::withFailure(machineWith({printer("Office", 0x48)}), "ExecMethod:CancelAllJobs", 0x80041003LL)));
    LogCapture log;
    // QtTest also fails the test if this debug line is never written.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^clear printer jobs fail: "));
    CHardwareManager::cancelAllJobs("Office");
    QCOMPARE(jobsOf(m_machine.current(), "Office"), 1);
    // A failed job method only writes debug output. The logger records nothing beyond the start
    // message.
    QCOMPARE(log.messages(kInfo), QStringList{"Start Init"});
    QVERIFY(log.messages(Zorvik::logger::Error).isEmpty());
}

void TestPrinterQueries::printerMethodFailureCodeReachesNobody()
{
    // The failure sits inside the printer object, so the simulated CancelAllJobs call fails for
    // this printer only.
    QVERIFY(m_machine.use(machineWith({printer("Office", 0x48, {{"failures", QJsonObject{{"CancelAllJobs", 5}}}})})));
    CHardwareManager::cancelAllJobs("Office");
    QCOMPARE(jobsOf(m_machine.current(), "Office"), 1);
    // The failed call leaves the job in place and no "wmi.method" entry in the journal.
    QVERIFY(WinSim::Journal::entries("wmi.method").isEmpty());
}

void TestPrinterQueries::noConnectionFailsEveryOperation_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("CoInitialize") << "CoInitialize";
    QTest::newRow("CoCreateInstance") << "CoCreateInstance";
    QTest::newRow("ConnectServer") << "ConnectServer";
    QTest::newRow("CoSetProxyBlanket") << "CoSetProxyBlanket";
}

void TestPrinterQueries::noConnectionFailsEveryOperation()
{
    QFETCH(QString, failure);
    // Every operation has data on this machine, so any failure comes from the injected connection
    // step alone.
    QJsonObject root = machineWith({printer("Office", 0x48)},
                                   {usbPrintDevice("USBPRINT\\A\\1", {{"DeviceClass", "PRINTER"}, {"DeviceName", "A"}}),
                                    pnpDevice("USB Printing Support", "USB", "usbprint", true)},
                                   {QJsonObject{{"ProcessId", 1}, {"Name", "a.exe"}, {"CommandLine", "a.exe"}}});
    root.insert("wmi", QJsonObject{{"Win32_PrinterDriver", QJsonArray{QJsonObject{{"Name", "Generic"}}}},
                                   {"Win32_SystemDriver", QJsonArray{QJsonObject{{"Name", "usbprint"}}}}});
    QVERIFY(m_machine.use(WmiTestMachine::withFailure(root, failure, 0x80070005LL)));
    LogCapture log;

    QVector<PrinterInfo> printers;
    QVERIFY(!CHardwareManager::getPrinters(printers));
    QVERIFY(printers.isEmpty());
    QVector<PNPEntityInfo> devices;
    QVERIFY(!CHardwareManager::getPnpEntities(devices, true));
    QVERIFY(devices.isEmpty());
    std::vector<std::wstring> lines;
    QVERIFY(!CHardwareManager::getProcessCommandLines(lines));
    QVERIFY(lines.empty());
    Json::Value items;
    QVERIFY(!CHardwareManager::getPrinterDeviceInfo(items));
    QVERIFY(items.isNull());
    CHardwareManager::cancelAllJobs("Office");
    CHardwareManager::printTestPage("Office");
    // The job count is still 1: the cancel removed nothing and the test page added nothing.
    QCOMPARE(jobsOf(m_machine.current(), "Office"), 1);
    QVERIFY(!CHardwareManager::dumpPrintDrivers());
    QVERIFY(!CHardwareManager::dumpSystemDrivers());

    // Each operation still says it started, and nothing else.
    QCOMPARE(log.messages(kInfo), QStringList(QVector<QString>(8, "Start Init").toList()));
    QVERIFY(log.messages(Zorvik::logger::Error).isEmpty());
}

void TestPrinterQueries::failedPrinterQueryGivesFalse()
{
    QVERIFY(m_machine.use(
        WmiTestMachine::withFailure(machineWith({printer("Office", 0x48)}), "ExecQuery:Win32_Printer", 0x80041003LL)));
    QVector<PrinterInfo> printers;
    QVERIFY(!CHardwareManager::getPrinters(printers));
    // A failed printer query gives false and adds no entries.
    QVERIFY(printers.isEmpty());
}

void TestPrinterQueries::failedQueryOfEachOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("className");
    QTest::newRow("usb devices") << "devices" << "Win32_PnPEntity";
    QTest::newRow("command lines") << "commandLines" << "Win32_Process";
    QTest::newRow("usb printer items") << "items" << "Win32_PnPSignedDriver";
    QTest::newRow("printer drivers") << "printDrivers" << "Win32_PrinterDriver";
    QTest::newRow("system drivers") << "systemDrivers" << "Win32_SystemDriver";
}

void TestPrinterQueries::failedQueryOfEachOperation()
{
    QFETCH(QString, operation);
    QFETCH(QString, className);
    QJsonObject root = machineWith({printer("Office", 0x48)},
                                   {usbPrintDevice("USBPRINT\\A\\1", {{"DeviceClass", "PRINTER"}, {"DeviceName", "A"}}),
                                    pnpDevice("USB Printing Support", "USB", "usbprint", true)},
                                   {QJsonObject{{"ProcessId", 1}, {"Name", "a.exe"}, {"CommandLine", "a.exe"}}});
    root.insert("wmi", QJsonObject{{"Win32_PrinterDriver", QJsonArray{QJsonObject{{"Name", "Generic"}}}},
                                   {"Win32_SystemDriver", QJsonArray{QJsonObject{{"Name", "usbprint"}}}}});
    // The operation's result and how many records it appended.
    const auto run = [&operation]() -> QPair<bool, int> {
        if (operation == "devices") {
            QVector<PNPEntityInfo> list;
            const bool ok = CHardwareManager::getPnpEntities(list, true);
            return {ok, list.size()};
        }
        if (operation == "commandLines") {
            std::vector<std::wstring> lines;
            const bool ok = CHardwareManager::getProcessCommandLines(lines);
            return {ok, static_cast<int>(lines.size())};
        }
        if (operation == "items") {
            Json::Value items;
            const bool ok = CHardwareManager::getPrinterDeviceInfo(items);
            return {ok, static_cast<int>(items.size())};
        }
        if (operation == "printDrivers")
            return {CHardwareManager::dumpPrintDrivers(), 0};
        return {CHardwareManager::dumpSystemDrivers(), 0};
    };
    // Only the printer-item operation still returns true when its own query fails, with zero
    // items.
    const bool itemsStillSucceed = operation == "items";

    QVERIFY(m_machine.use(root));
    // Debug output is silenced while the working baseline runs.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QPair<bool, int> working = run();
    qInstallMessageHandler(previous);
    // The baseline must succeed, so the failed run shows the effect of the injected query failure
    // alone.
    QVERIFY(working.first);

    QVERIFY(m_machine.use(WmiTestMachine::withFailure(root, "ExecQuery:" + className, 0x80041003LL)));
    LogCapture log;
    const QPair<bool, int> failed = run();
    QCOMPARE(failed.first, itemsStillSucceed);
    // A failed query appends no records.
    QCOMPARE(failed.second, 0);
    QStringList expectedInfo{"Start Init"};
    if (itemsStillSucceed)
        expectedInfo.append("Init Success");
    QCOMPARE(log.messages(kInfo), expectedInfo);
}

void TestPrinterQueries::driverDumps()
{
    QJsonObject root = machineWith({});
    QVERIFY(m_machine.use(root));
    // With no driver rows, both dumps return false.
    QVERIFY(!CHardwareManager::dumpPrintDrivers());
    QVERIFY(!CHardwareManager::dumpSystemDrivers());

    root.insert("wmi", QJsonObject{{"Win32_PrinterDriver",
                                    QJsonArray{QJsonObject{{"Name", "EPSON L3150 Series,3,Windows x64"},
                                                           {"InfName", "oem12.inf"}}}},
                                   {"Win32_SystemDriver", QJsonArray{QJsonObject{{"Name", "usbprint"}}}}});
    QVERIFY(m_machine.use(root));
    // Each dump writes a header line and then one "Field=value" line per property. The expected
    // lines are listed before each call.
    QTest::ignoreMessage(QtDebugMsg, "\n show printer driver wmi");
    QTest::ignoreMessage(QtDebugMsg, "Name=EPSON L3150 Series,3,Windows x64");
    QTest::ignoreMessage(QtDebugMsg, "InfName=oem12.inf");
    QVERIFY(CHardwareManager::dumpPrintDrivers());
    QTest::ignoreMessage(QtDebugMsg, "\n show system driver wmi");
    QTest::ignoreMessage(QtDebugMsg, "Name=usbprint");
    QVERIFY(CHardwareManager::dumpSystemDrivers());
}

QTEST_GUILESS_MAIN(TestPrinterQueries)
#include "tst_printerqueries.moc"
