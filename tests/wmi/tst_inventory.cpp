/*
 * Tests CHardwareManager's hardware inventory against a simulated office PC whose expected output
 * is a 12-item golden array. Most tests copy m_office, edit it with setWmiValue or direct inserts,
 * install it through m_machine.use, run inventory() and compare against the golden array or a
 * subset of it with renumbered ids. Other tests cover size-text formatting, UTF-8 joining,
 * injected connection and query failures, and a concurrency run that mixes thread-pool tasks with
 * calls from the test thread. m_machine lives as long as the test object, so WINSIM_MACHINE is set
 * for every test, and cleanupTestCase stops the pool.
 */
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "JsonValue.h"
#include "platform/WmiClient.h"
#include "system/CHardwareManager.h"
#include "tasks/ThreadPool.h"
#include "TestSupport.h"
#include "WmiTestMachine.h"

namespace
{
QJsonArray jsonOf(const Json::Value& value)
{
    return value.toQJsonValue().toArray();
}

QJsonArray inventory()
{
    Json::Value out;
    // The string item makes a failed connect compare unequal to any expected array and shows up in
    // QCOMPARE's output.
    if (!CHardwareManager::getHardwareInfo(out))
        return QJsonArray{"connect failed"};
    return jsonOf(out);
}

QStringList namesOf(const QJsonArray& items)
{
    QStringList names;
    for (const QJsonValue& item : items)
        names.append(item.toObject().value("name").toString());
    return names;
}

// Replaces one property of the index-th instance of a WMI class of the machine.
void setWmiValue(QJsonObject& root, const QString& className, int index, const QString& property,
                 const QJsonValue& value)
{
    // Qt JSON containers are values, so each level is copied, edited and written back from the
    // innermost outward. Leaving out any write-back would leave root unchanged.
    QJsonObject wmi = root.value("wmi").toObject();
    QJsonArray table = wmi.value(className).toArray();
    QJsonObject instance = table.at(index).toObject();
    instance.insert(property, value);
    table.replace(index, instance);
    wmi.insert(className, table);
    root.insert("wmi", wmi);
}

QJsonObject itemWith(const QJsonArray& golden, int goldenIndex, int id)
{
    // Items after a skipped one are renumbered, so the golden item is reused with a new id, e.g.
    // golden item 5 expected with id 4.
    QJsonObject item = golden.at(goldenIndex).toObject();
    item.insert("id", id);
    return item;
}

// Runs a function as a pool task and counts it done afterwards.
class FunctionTask : public QBaseTask
{
public:
    // m_done is a reference, so the counter must outlive the task. concurrentPoolAndGuiThreadUse
    // waits for the count before its locals go away.
    FunctionTask(std::function<void()> body, std::atomic<int>& done)
        : QBaseTask(nullptr), m_body(std::move(body)), m_done(done)
    {
    }
    void run() override
    {
        m_body();
        // The count rises only after the body returns, so waiting for done == posted means every
        // body has finished.
        ++m_done;
    }

private:
    std::function<void()> m_body;
    std::atomic<int>& m_done;
};
} // namespace

class TestInventory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sizeTextRule_data();
    void sizeTextRule();
    void joinUtf8JoinsWithSeparator();

    void goldenInventory();
    void sampleMachineInventoryOrder();
    void everyRunNumbersFromZero();
    void valueGapsKeepEachDeviceOwnValues();
    void networkItemComesFromOneAdapter();
    void twoVideoAdaptersGiveNoVideoItem();
    void memoryWithoutClockSpeedGivesNoMemoryItem();
    void incompleteSingleRowGivesNoItem_data();
    void incompleteSingleRowGivesNoItem();
    void diskSizeThatIsNoNumberReadsZero_data();
    void diskSizeThatIsNoNumberReadsZero();
    void failedReaderQuerySkipsOnlyThatItem_data();
    void failedReaderQuerySkipsOnlyThatItem();
    void noConnectionGivesFalseAndNothing_data();
    void noConnectionGivesFalseAndNothing();
    void opticalDrivesJoinCaptions();

    void concurrentPoolAndGuiThreadUse();

private:
    WmiTestMachine m_machine;
    QJsonObject m_office;
    QJsonArray m_golden;
};

void TestInventory::initTestCase()
{
    QVERIFY(m_machine.isValid());
    m_office = WmiTestMachine::fixture("office-pc.json");
    m_golden = WmiTestMachine::fixtureArray("office-pc.inventory.json");
    QVERIFY(!m_office.isEmpty());
    // The golden file must hold exactly 12 items. Several tests below rely on that count and on
    // fixed indexes into it.
    QCOMPARE(m_golden.size(), 12);
}

void TestInventory::cleanupTestCase()
{
    // Stops the pool that concurrentPoolAndGuiThreadUse started with three threads.
    ThreadPool::instance()->stop();
}

void TestInventory::sizeTextRule_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    // Exact multiples of a unit print without decimals (1024 → 1KB, 1536 → 1.5KB). Anything else
    // keeps one decimal.
    QTest::newRow("zero") << quint64(0) << "0B";
    QTest::newRow("below a kilobyte") << quint64(1023) << "1023B";
    QTest::newRow("one kilobyte") << quint64(1024) << "1KB";
    QTest::newRow("half kilobyte more") << quint64(1536) << "1.5KB";
    // 1025/1024 = 1.00097, and it prints "1.0KB" rather than "1KB", so only an exact multiple
    // drops the decimal.
    QTest::newRow("just over a kilobyte") << quint64(1025) << "1.0KB";
    // 1048575/1024 = 1023.999 prints "1023.9KB", not "1024.0KB", so the digit is cut rather than
    // rounded.
    QTest::newRow("just under a megabyte") << quint64(1048575) << "1023.9KB";
    QTest::newRow("12 MB cache") << quint64(12582912) << "12MB";
    QTest::newRow("1 GB") << quint64(1073741824) << "1GB";
    QTest::newRow("4 GB needs 64 bits") << quint64(4294967296ULL) << "4GB";
    QTest::newRow("8 GB module") << quint64(8589934592ULL) << "8GB";
    QTest::newRow("16 GB module") << quint64(17179869184ULL) << "16GB";
    QTest::newRow("500 GB disk") << quint64(500105249280ULL) << "465.7GB";
    QTest::newRow("1 PB") << quint64(1ULL << 50) << "1PB";
    // PB is the largest unit: 2^60 bytes is 1024 PB and does not move to a larger unit.
    QTest::newRow("petabytes do not grow a unit") << quint64(1ULL << 60) << "1024PB";
    // Counts beyond 2^53 are taken as the double they round to.
    QTest::newRow("just under 1024 PB") << quint64((1ULL << 60) - 1) << "1024PB";
    QTest::newRow("largest count") << quint64(UINT64_MAX) << "16384PB";
    // (2^64 − 2^42)/2^50 = 16383.996, which is cut to "16383.9PB".
    QTest::newRow("largest with a remainder") << quint64(UINT64_MAX - (1ULL << 42)) << "16383.9PB";
}

void TestInventory::sizeTextRule()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(CHardwareManager::sizeText(bytes), text);
}

void TestInventory::joinUtf8JoinsWithSeparator()
{
    // Wide strings are joined with the separator and converted to UTF-8, so the Chinese text must
    // come out as its UTF-8 bytes. A single element gets no separator, and an empty list gives an
    // empty string.
    QCOMPARE(CHardwareManager::joinUtf8({L"ASUS", L"主板 B660"}, L" "), std::string("ASUS 主板 B660"));
    QCOMPARE(CHardwareManager::joinUtf8({L"A"}, L"; "), std::string("A"));
    QCOMPARE(CHardwareManager::joinUtf8({}, L"; "), std::string());
}

void TestInventory::goldenInventory()
{
    QVERIFY(m_machine.use(m_office));
    LogCapture log;
    QCOMPARE(inventory(), m_golden);
    // A normal run of the fixture writes no log records at all.
    QVERIFY(log.records().empty());
}

void TestInventory::sampleMachineInventoryOrder()
{
    // The shipped sample machine: a believable office PC.
    const QByteArray sample = TestSupport::readFile(TestSupport::sourceDir() + "/standin/windows/sample-machine.json");
    QVERIFY(!sample.isEmpty());
    // useBytes takes the raw bytes and leaves the journal as it is.
    QVERIFY(m_machine.useBytes(sample));
    const QJsonArray items = inventory();
    const QStringList kinds{"BIOS", "操作系统", "处理器", "主板", "内存", "硬盘", "显卡", "声卡", "网卡"};
    const QStringList names = namesOf(items);
    // Every kind is there, the kinds come in reader order, and the ids count the items from 0.
    for (const QString& kind : kinds)
        QVERIFY2(names.contains(kind), qPrintable(kind));
    // indexOf gives −1 for a name outside kinds, and −1 < lastKind fails the check, so an unknown
    // kind also fails the test.
    int lastKind = 0;
    for (int i = 0; i < items.size(); ++i) {
        const int kind = kinds.indexOf(names.at(i));
        QVERIFY2(kind >= lastKind, qPrintable(names.at(i)));
        lastKind = kind;
        // Each id must equal the item's position.
        QCOMPARE(items.at(i).toObject().value("id").toInt(), i);
    }
}

void TestInventory::everyRunNumbersFromZero()
{
    QVERIFY(m_machine.use(m_office));
    QCOMPARE(inventory(), m_golden);
    // A second run must give identical ids, so numbering restarts at 0 on every call.
    QCOMPARE(inventory(), m_golden);
}

void TestInventory::valueGapsKeepEachDeviceOwnValues()
{
    // First memory module, first disk and first sound device each lack one value.
    QJsonObject root = m_office;
    setWmiValue(root, "Win32_PhysicalMemory", 0, "Manufacturer", QJsonValue());
    setWmiValue(root, "Win32_DiskDrive", 0, "Size", QJsonValue());
    setWmiValue(root, "Win32_SoundDevice", 0, "Manufacturer", QJsonValue());
    QVERIFY(m_machine.use(root));
    // The expected array leaves out golden items 4, 6 and 9 and renumbers the rest 0 to 8. Each
    // gap removes exactly one item, and the neighbouring devices' items stay exactly as they were.
    const QJsonArray expected{itemWith(m_golden, 0, 0), itemWith(m_golden, 1, 1), itemWith(m_golden, 2, 2),
                              itemWith(m_golden, 3, 3), itemWith(m_golden, 5, 4), itemWith(m_golden, 7, 5),
                              itemWith(m_golden, 8, 6), itemWith(m_golden, 10, 7), itemWith(m_golden, 11, 8)};
    QCOMPARE(inventory(), expected);
}

void TestInventory::networkItemComesFromOneAdapter()
{
    QJsonObject root = m_office;
    // The adapter at index 3 loses its maker. The expected item takes description, MAC and maker
    // together from one other adapter, with no values mixed in from the changed one.
    setWmiValue(root, "Win32_NetworkAdapter", 3, "Manufacturer", QJsonValue());
    QVERIFY(m_machine.use(root));
    const QJsonObject network = inventory().last().toObject();
    const QJsonObject expected{{"name", "网卡"},
                               {"description", "Intel(R) Wi-Fi 6 AX201 160MHz"},
                               {"property", QJsonArray{QJsonObject{{"key", "Mac地址"}, {"value", "34:F3:9A:11:22:33"}},
                                                       QJsonObject{{"key", "厂商"}, {"value", "Intel Corporation"}}}},
                               {"hide", false},
                               {"repair", false},
                               {"status", true},
                               {"id", 11}};
    QCOMPARE(network, expected);
}

void TestInventory::twoVideoAdaptersGiveNoVideoItem()
{
    QJsonObject root = m_office;
    QJsonObject wmi = root.value("wmi").toObject();
    QJsonArray video = wmi.value("Win32_VideoController").toArray();
    // Adding a second controller row makes two video adapters.
    video.append(QJsonObject{{"Name", "NVIDIA GeForce GTX 1650"}, {"AdapterRAM", 4293918720.0},
                             {"AdapterCompatibility", "NVIDIA"}});
    wmi.insert("Win32_VideoController", video);
    root.insert("wmi", wmi);
    QVERIFY(m_machine.use(root));
    const QJsonArray items = inventory();
    QVERIFY(!namesOf(items).contains("显卡"));
    // The video item is gone, leaving 11 items, and the last id is 10, so the items after the
    // skipped one close the gap.
    QCOMPARE(items.size(), 11);
    QCOMPARE(items.last().toObject().value("id").toInt(), 10);
}

void TestInventory::memoryWithoutClockSpeedGivesNoMemoryItem()
{
    QJsonObject root = m_office;
    setWmiValue(root, "Win32_PhysicalMemory", 0, "ConfiguredClockSpeed", QJsonValue());
    // Both modules lose their clock speed, so there is no memory item at all.
    setWmiValue(root, "Win32_PhysicalMemory", 1, "ConfiguredClockSpeed", QJsonValue());
    QVERIFY(m_machine.use(root));
    QVERIFY(!namesOf(inventory()).contains("内存"));
}

void TestInventory::incompleteSingleRowGivesNoItem_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("missing");
    QTest::newRow("BIOS without caption") << "Win32_BIOS" << "Caption" << "BIOS";
    QTest::newRow("system without version") << "Win32_OperatingSystem" << "Version" << "操作系统";
    QTest::newRow("processor without address width") << "Win32_Processor" << "AddressWidth" << "处理器";
    QTest::newRow("board without product") << "Win32_BaseBoard" << "Product" << "主板";
    QTest::newRow("video without maker") << "Win32_VideoController" << "AdapterCompatibility" << "显卡";
}

void TestInventory::incompleteSingleRowGivesNoItem()
{
    QFETCH(QString, className);
    QFETCH(QString, property);
    QFETCH(QString, missing);
    QJsonObject root = m_office;
    // Only row 0 is changed. Each of these classes has a single row in the fixture, so that row
    // becomes incomplete.
    setWmiValue(root, className, 0, property, QJsonValue());
    QVERIFY(m_machine.use(root));
    const QJsonArray items = inventory();
    QStringList expectedNames = namesOf(m_golden);
    expectedNames.removeAll(missing);
    QCOMPARE(namesOf(items), expectedNames);
    // Ids still run without gaps after the item is dropped.
    QCOMPARE(items.last().toObject().value("id").toInt(), items.size() - 1);
}

void TestInventory::diskSizeThatIsNoNumberReadsZero_data()
{
    QTest::addColumn<QString>("size");
    QTest::newRow("word") << "unknown";
    QTest::newRow("empty") << "";
    QTest::newRow("negative") << "-1";
}

void TestInventory::diskSizeThatIsNoNumberReadsZero()
{
    QFETCH(QString, size);
    QJsonObject root = m_office;
    // Disk row 1 gets a size that is a word, empty or negative.
    setWmiValue(root, "Win32_DiskDrive", 1, "Size", size);
    QVERIFY(m_machine.use(root));
    const QJsonArray items = inventory();
    QCOMPARE(items.at(7).toObject().value("description").toString(), QStringLiteral("WDC WD10EZEX-08WN4A0"));
    // The disk item at position 7 still appears, and its capacity reads as 0 bytes, shown "0B".
    QCOMPARE(items.at(7).toObject().value("property").toArray(),
             (QJsonArray{QJsonObject{{"key", "容量"}, {"value", "0B"}}}));
}

void TestInventory::failedReaderQuerySkipsOnlyThatItem_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("missing");
    QTest::newRow("BIOS") << "Win32_BIOS" << "BIOS";
    QTest::newRow("operating system") << "Win32_OperatingSystem" << "操作系统";
    QTest::newRow("processor") << "Win32_Processor" << "处理器";
    QTest::newRow("board") << "Win32_BaseBoard" << "主板";
    QTest::newRow("memory") << "Win32_PhysicalMemory" << "内存";
    QTest::newRow("disks") << "Win32_DiskDrive" << "硬盘";
    QTest::newRow("video") << "Win32_VideoController" << "显卡";
    QTest::newRow("sound") << "Win32_SoundDevice" << "声卡";
    QTest::newRow("network") << "Win32_NetworkAdapter" << "网卡";
}

void TestInventory::failedReaderQuerySkipsOnlyThatItem()
{
    QFETCH(QString, className);
    QFETCH(QString, missing);
    // The key is "ExecQuery:" plus the class name, so only the query for that class fails.
    QVERIFY(m_machine.use(WmiTestMachine::withFailure(m_office, "ExecQuery:" + className, 0x80041003LL)));
    Json::Value out;
    // One failed reader query does not fail the whole call, which still returns true.
    QVERIFY(CHardwareManager::getHardwareInfo(out));
    const QJsonArray items = jsonOf(out);
    QStringList expectedNames = namesOf(m_golden);
    expectedNames.removeAll(missing);
    QCOMPARE(namesOf(items), expectedNames);
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(items.at(i).toObject().value("id").toInt(), i);
}

void TestInventory::noConnectionGivesFalseAndNothing_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("CoInitialize") << "CoInitialize";
    QTest::newRow("CoCreateInstance") << "CoCreateInstance";
    QTest::newRow("ConnectServer") << "ConnectServer";
    QTest::newRow("CoSetProxyBlanket") << "CoSetProxyBlanket";
}

void TestInventory::noConnectionGivesFalseAndNothing()
{
    QFETCH(QString, failure);
    QVERIFY(m_machine.use(WmiTestMachine::withFailure(m_office, failure, 0x80070005LL)));
    LogCapture log;
    Json::Value out;
    // If the connection cannot be set up at any of the four steps, the call returns false.
    QVERIFY(!CHardwareManager::getHardwareInfo(out));
    // out is left untouched as a null value, and nothing is logged.
    QVERIFY(out.isNull());
    QVERIFY(log.records().empty());
}

void TestInventory::opticalDrivesJoinCaptions()
{
    QJsonObject root = m_office;
    QJsonObject wmi = root.value("wmi").toObject();
    wmi.insert("Win32_CDRomDrive", QJsonArray{QJsonObject{{"Caption", "HL-DT-ST DVDRAM GH24NSD1"}, {"SCSIBus", 1}},
                                              QJsonObject{{"Caption", "Virtual DVD"}, {"SCSIBus", 0}},
                                              QJsonObject{{"Caption", "ASUS BW-16D1HT"}, {"SCSIBus", 1}}});
    root.insert("wmi", wmi);
    QVERIFY(m_machine.use(root));
    WmiClient wmiClient;
    // The client is connected directly so readCdRom can be tested alone, without the other
    // readers.
    QVERIFY(wmiClient.connect());
    Json::Value out;
    // Starting at 4 shows that the item takes the id passed in and moves nextId on by exactly one.
    int nextId = 4;
    CHardwareManager::readCdRom(wmiClient, out, nextId);
    // Only the SCSIBus 1 captions appear, joined with "; " in row order. The bus 0 drive is left
    // out.
    const QJsonArray expected{QJsonObject{{"name", "光驱"},
                                          {"description", "HL-DT-ST DVDRAM GH24NSD1; ASUS BW-16D1HT"},
                                          {"hide", false},
                                          {"repair", false},
                                          {"status", true},
                                          {"id", 4}}};
    QCOMPARE(jsonOf(out), expected);
    QCOMPARE(nextId, 5);
}

void TestInventory::concurrentPoolAndGuiThreadUse()
{
    QJsonObject root = m_office;
    QJsonArray printers;
    for (const char* name : {"Office A", "Office B", "Office C"})
        printers.append(QJsonObject{{"Name", name}, {"Attributes", 0x40}, {"PortName", "USB001"}, {"jobs", QJsonArray()}});
    root.insert("printers", printers);
    // One USBPRINT device with a signed-driver entry makes getPrinterDeviceInfo produce exactly
    // one item.
    root.insert("devices",
                QJsonArray{QJsonObject{{"DeviceID", "USBPRINT\\EPSONL3150\\1"},
                                       {"Name", "EPSON L3150 Series"},
                                       {"signedDriver", QJsonObject{{"DeviceClass", "PRINTER"},
                                                                    {"Description", "EPSON L3150 Series"},
                                                                    {"DeviceName", "EPSON L3150 Series"}}}}});
    QVERIFY(m_machine.use(root));

    constexpr int rounds = 4;
    std::atomic<int> done{0};
    std::mutex mutex;
    QVector<QJsonArray> inventories;
    QVector<QJsonArray> deviceItems;
    QVector<int> printerCounts;
    auto keep = [&](auto& list, const auto& value) {
        // Pool threads and the test thread append to the same lists, so every append takes one
        // shared mutex.
        std::lock_guard<std::mutex> lock(mutex);
        list.append(value);
    };

    ThreadPool::instance()->start(3);
    int posted = 0;
    for (int round = 0; round < rounds; ++round) {
        // round % 3 picks A, B, C, A. Each round prints twice on its printer, from the pool and
        // from this thread, giving A 4, B 2 and C 2.
        const QString printerName = printers.at(round % printers.size()).toObject().value("Name").toString();
        // These bodies capture locals by reference. That only works because this function waits
        // for all of them before returning.
        const std::vector<std::function<void()>> bodies = {
            [&] { keep(inventories, inventory()); },
            [&] {
                Json::Value out;
                CHardwareManager::getPrinterDeviceInfo(out);
                keep(deviceItems, jsonOf(out));
            },
            [printerName] { CHardwareManager::printTestPage(printerName); },
            [&] {
                QVector<PrinterInfo> list;
                CHardwareManager::getPrinters(list);
                keep(printerCounts, list.size());
            }};
        for (const auto& body : bodies) {
            ThreadPool::instance()->enqueue(std::make_shared<FunctionTask>(body, done));
            ++posted;
        }
        // The GUI thread asks at the same time.
        keep(inventories, inventory());
        CHardwareManager::printTestPage(printerName);
    }
    // Waits until every posted body has finished, or fails after TestSupport::waitMs().
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), posted, TestSupport::waitMs());

    // Each round adds one pool inventory and one test-thread inventory, and all must equal the
    // golden array.
    QCOMPARE(inventories.size(), 2 * rounds);
    for (const QJsonArray& items : inventories)
        QCOMPARE(items, m_golden);
    QCOMPARE(deviceItems.size(), rounds);
    for (const QJsonArray& items : deviceItems) {
        QCOMPARE(items.size(), 1);
        // Concurrent runs still start their own numbering at 0.
        QCOMPARE(items.at(0).toObject().value("id").toInt(), 0);
    }
    // Each getPrinters call sees all three printers.
    QCOMPARE(printerCounts, QVector<int>(rounds, 3));
    // Every test page of every thread is there: no write was lost.
    int jobs = 0;
    QMap<QString, int> perPrinter;
    for (const QJsonValue& p : m_machine.current().value("printers").toArray()) {
        perPrinter[p.toObject().value("Name").toString()] = p.toObject().value("jobs").toArray().size();
        jobs += p.toObject().value("jobs").toArray().size();
    }
    // Eight test pages in all, one from the pool and one from this thread in each of the four
    // rounds.
    QCOMPARE(jobs, 2 * rounds);
    QCOMPARE(perPrinter.value("Office A"), 4);
    QCOMPARE(perPrinter.value("Office B"), 2);
    QCOMPARE(perPrinter.value("Office C"), 2);
}

QTEST_GUILESS_MAIN(TestInventory)
#include "tst_inventory.moc"
