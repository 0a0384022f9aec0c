/*
 * Tests the hardware-info page against a simulated machine described by TestMachine JSON, which
 * holds WMI tables, system values and forced failures. Scans run as tasks on ThreadPool, which
 * initTestCase starts with one worker, so queued work runs in queue order. PoolHold blocks that
 * worker so the page can be seen before a result arrives. waitForScans queues a marker, waits for
 * it, and then delivers the posted results. The with* helpers return changed copies of the machine
 * JSON. Some tests call onScanInfo and onScanFinished directly to control exactly which result
 * arrives when, or to feed odd JSON shapes.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <functional>
#include <memory>

#include "hardware/HardInfoTask.h"
#include "hardware/HardwareInfoWidget.h"
#include "JsonValue.h"
#include "OutsideNames.h"
#include "QUIScale.h"
#include "tasks/ThreadPool.h"
#include "TestMachine.h"
#include "TestSupport.h"
#include "widgets/ElidedLabel.h"

namespace {
// The time limit used by every wait in this file.
const int kWaitMs = TestSupport::waitMs();
// The text a label shows before any result and when its data is missing or its query failed.
const QString kUnknown = QStringLiteral("Unknow");
// The text each info label shows while a rescan is running.
const QString kScanning = QStringLiteral("扫描中...");

// The eight component rows, checked as a group for the placeholder texts.
const QStringList kInfoLabels = {"labelInfoCpu", "labelInfoBoard", "labelInfoGpu", "labelInfoMemory",
    "labelInfoHardDisk", "labelInfoScreen", "labelInfoAudioCard", "labelInfoNetCard"};

// Runs a function on the pool.
class FunctionTask : public QBaseTask
{
public:
    explicit FunctionTask(std::function<void()> body)
        : QBaseTask(nullptr)
        , m_body(std::move(body))
    {
    }
    // Runs on the pool's worker thread, not the test thread.
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

void enqueue(std::function<void()> body)
{
    // Wraps the function in a shared FunctionTask, because the pool takes tasks by shared pointer.
    ThreadPool::instance()->enqueue(std::make_shared<FunctionTask>(std::move(body)));
}

// The pool has one worker, so every scan queued before the marker has run, and sent its result, once the
// marker runs; the results are then delivered on this thread.
bool waitForScans()
{
    // Shared so the flag stays alive if the wait times out here and the marker still runs later.
    auto done = std::make_shared<std::atomic<bool>>(false);
    enqueue([done] { *done = true; });
    // Returns false on timeout so the caller's QVERIFY fails, instead of checking labels that are
    // still stale.
    if (!QTest::qWaitFor([&] { return done->load(); }, kWaitMs))
        return false;
    // Until this runs, results posted by the worker sit in the queue and the labels still show the
    // older text.
    QCoreApplication::sendPostedEvents();
    return true;
}

// Holds the pool's one worker until released, or until the hold goes out of scope (a failed check must not
// leave the worker waiting). started turns true once the worker has reached the hold.
class PoolHold
{
public:
    PoolHold()
    {
        // The lambda captures its own copies of the shared flags, so it keeps valid flags no
        // matter when this PoolHold is destroyed.
        auto started = m_started;
        auto released = m_released;
        enqueue([started, released] {
            *started = true;
            // Polls every 5 ms until release() or the destructor sets the flag.
            while (!*released)
                QThread::msleep(5);
        });
    }
    ~PoolHold() { release(); }
    void release() { *m_released = true; }
    // Polls up to kWaitMs. It is used where the test must know that the task queued before the
    // hold has already finished before it queues more work.
    bool waitStarted() const
    {
        QElapsedTimer clock;
        clock.start();
        while (!*m_started && clock.elapsed() < kWaitMs)
            QThread::msleep(5);
        return *m_started;
    }

private:
    std::shared_ptr<std::atomic<bool>> m_started = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_released = std::make_shared<std::atomic<bool>>(false);
};

QString text(const QWidget& page, const QString& name)
{
    const auto* label = page.findChild<QLabel*>(name);
    // A missing label gives a readable "<no name>" text, so QCOMPARE fails naming the label
    // instead of crashing on a null pointer.
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

QJsonObject memoryModule(const QString& maker, const QString& capacity, int clock)
{
    // Capacity is a string of bytes. For example, "8589934592" is 8 × 1073741824, which is 8 GB.
    return QJsonObject {{"Manufacturer", maker}, {"Capacity", capacity}, {"ConfiguredClockSpeed", clock}};
}

QJsonObject withWmiTable(QJsonObject machine, const QString& className, const QJsonArray& rows)
{
    // QJsonObject::value returns a copy, so the nested "wmi" object is changed and then inserted
    // back. The machine is taken by value, so the caller's object stays as it was.
    QJsonObject wmi = machine.value("wmi").toObject();
    wmi.insert(className, rows);
    machine.insert("wmi", wmi);
    return machine;
}

QJsonObject withSystemValue(QJsonObject machine, const QString& key, const QJsonValue& value)
{
    // Same copy-and-reinsert pattern as withWmiTable, for the "system" section.
    QJsonObject system = machine.value("system").toObject();
    system.insert(key, value);
    machine.insert("system", system);
    return machine;
}

QJsonObject withFailure(QJsonObject machine, const QString& op, int code)
{
    // Records an error code under the operation name in "failures". TestMachine then makes that
    // call fail with that code.
    QJsonObject failures = machine.value("failures").toObject();
    failures.insert(op, code);
    machine.insert("failures", failures);
    return machine;
}

// Each monitor is named after its adapter. For example, adapter "\\.\DISPLAY1" with one monitor
// gives "\\.\DISPLAY1\Monitor0".
QJsonObject display(const QString& adapter, const QStringList& monitors)
{
    QJsonArray list;
    for (int i = 0; i < monitors.size(); ++i)
        list.append(QJsonObject {
            {"DeviceName", adapter + QStringLiteral("\\Monitor%1").arg(i)}, {"DeviceString", monitors.at(i)}});
    return QJsonObject {{"DeviceName", adapter}, {"DeviceString", "Adapter"}, {"monitors", list}};
}

Json::Value jsonValue(const QByteArray& json)
{
    // Wrapping in brackets lets bare values such as null or 42 parse as well as arrays and
    // objects. The first element is then taken back out.
    return Json::Value::fromQJsonValue(QJsonDocument::fromJson("[" + json + "]").array().at(0));
}

using Labels = QMap<QString, QString>;
} // namespace

// Required for Labels to be used as a QTest data column.
Q_DECLARE_METATYPE(Labels)

class TestHardwarePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sampleMachineFillsEveryLabel();
    void rescanShowsScanningUntilTheResult();
    void machinesWithGaps_data();
    void machinesWithGaps();
    void failedConnectionChangesOnlyNameAndMonitor();
    void computerNameNeverShowsGarbage_data();
    void computerNameNeverShowsGarbage();
    void overlappingRescansShowOnlyTheLatest();
    void lateResultOfAnEarlierScanIsDropped();
    void sameResultTwiceDoesNotAddUp();
    void unexpectedJsonShapes_data();
    void unexpectedJsonShapes();
    void taskSendsTheInventoryOnly();
    void namesFromOutsideKeepThePageItsSize_data();
    void namesFromOutsideKeepThePageItsSize();
};

void TestHardwarePage::initTestCase()
{
    // Registered so Json::Value can travel in queued cross-thread signals and be read back from
    // QSignalSpy with value<>().
    qRegisterMetaType<Json::Value>("Json::Value");
    // The waiting and ordering helpers above depend on there being exactly one worker.
    ThreadPool::instance()->start(1);
}

void TestHardwarePage::cleanupTestCase()
{
    ThreadPool::instance()->stop();
}

void TestHardwarePage::sampleMachineFillsEveryLabel()
{
    TestMachine machine;
    QVERIFY(machine.isValid());
    // Hold the pool so the page is seen before its first result.
    PoolHold hold;
    // Constructing the page queues its first scan, which waits behind the hold.
    HardwareInfoWidget page;
    for (const QString& name : kInfoLabels)
        QCOMPARE(text(page, name), kUnknown);
    QCOMPARE(text(page, "labelDeviceName"), kUnknown);
    hold.release();
    QVERIFY(waitForScans());

    QCOMPARE(text(page, "labelDeviceName"), QStringLiteral("DESKTOP-7H2K9QF"));
    QCOMPARE(text(page, "labelSystemWordSize"), QStringLiteral("64位操作系统"));
    QCOMPARE(text(page, "labelSystemVersion"), QStringLiteral("Microsoft Windows 10 专业版 64 位"));
    QCOMPARE(text(page, "labelInfoCpu"), QStringLiteral("Intel(R) Core(TM) i5-9500 CPU @ 3.00GHz"));
    QCOMPARE(text(page, "labelInfoBoard"), QStringLiteral("ASUSTeK COMPUTER INC. PRIME B365M-A"));
    QCOMPARE(text(page, "labelInfoGpu"), QStringLiteral("Intel(R) UHD Graphics 630"));
    // Memory shows the total size, then the maker and clock in brackets, then a channel word
    // chosen by the number of modules. The sample has two modules.
    QCOMPARE(text(page, "labelInfoMemory"), QStringLiteral("16GB(Kingston 2666MHz)双通道内存"));
    // The first of two disks, the last of two sound devices.
    QCOMPARE(text(page, "labelInfoHardDisk"), QStringLiteral("Samsung SSD 970 EVO Plus 500GB"));
    QCOMPARE(text(page, "labelInfoAudioCard"), QStringLiteral("英特尔(R) 显示器音频"));
    QCOMPARE(text(page, "labelInfoNetCard"), QStringLiteral("Realtek PCIe GbE Family Controller"));
    QCOMPARE(text(page, "labelInfoScreen"), QStringLiteral("通用即插即用监视器"));

    // The style sheet selects the labels by these properties.
    QCOMPARE(page.findChild<QLabel*>("labelMemory")->property("type").toString(), QStringLiteral("component_name"));
    QCOMPARE(
        page.findChild<QLabel*>("labelInfoNetCard")->property("type").toString(), QStringLiteral("component_info"));
    QVERIFY(page.styleSheet().contains("QPushButton#btnReScan"));
}

void TestHardwarePage::rescanShowsScanningUntilTheResult()
{
    TestMachine machine;
    HardwareInfoWidget page;
    // The first scan fills the page from the sample before the machine is changed.
    QVERIFY(waitForScans());
    QCOMPARE(text(page, "labelInfoCpu"), QStringLiteral("Intel(R) Core(TM) i5-9500 CPU @ 3.00GHz"));

    // A machine without memory: the rescan shows "扫描中..." until its result, which fills the other rows again and
    // leaves the memory row as after the first scan: a query that found nothing must not look like a scan still
    // running.
    QVERIFY(machine.write(withWmiTable(machine.read(), "Win32_PhysicalMemory", {})));
    PoolHold hold;
    QTest::mouseClick(page.findChild<QPushButton*>("btnReScan"), Qt::LeftButton);
    for (const QString& name : kInfoLabels)
        QCOMPARE(text(page, name), kScanning);
    // The rescan resets only the eight info rows. The device name keeps its earlier value.
    QCOMPARE(text(page, "labelDeviceName"), QStringLiteral("DESKTOP-7H2K9QF"));
    hold.release();
    QVERIFY(waitForScans());
    QCOMPARE(text(page, "labelInfoMemory"), kUnknown);
    QCOMPARE(text(page, "labelInfoCpu"), QStringLiteral("Intel(R) Core(TM) i5-9500 CPU @ 3.00GHz"));
    QCOMPARE(text(page, "labelInfoHardDisk"), QStringLiteral("Samsung SSD 970 EVO Plus 500GB"));
}

void TestHardwarePage::machinesWithGaps_data()
{
    QTest::addColumn<QJsonObject>("machine");
    QTest::addColumn<Labels>("expected");

    const QJsonObject sample = TestMachine::sample();
    // These are 8 GB and 4 GB in bytes, as WMI reports Capacity.
    const QString eight = QStringLiteral("8589934592");
    const QString four = QStringLiteral("4294967296");

    QTest::newRow("no disk") << withWmiTable(sample, "Win32_DiskDrive",
        {}) << Labels {{"labelInfoHardDisk", kUnknown}, {"labelInfoGpu", QStringLiteral("Intel(R) UHD Graphics 630")}};
    // The maker and clock come from the last module, as the "4GB then 8GB" row shows with B
    // 3200MHz.
    QTest::newRow("one memory module") << withWmiTable(sample, "Win32_PhysicalMemory", {memoryModule("M", eight, 2667)})
                                       << Labels {{"labelInfoMemory", QStringLiteral("8GB(M 2667MHz)单通道内存")}};
    QTest::newRow("two memory modules") << withWmiTable(
        sample, "Win32_PhysicalMemory", {memoryModule("M", eight, 2667), memoryModule("M", eight, 2667)})
                                        << Labels {{"labelInfoMemory", QStringLiteral("16GB(M 2667MHz)双通道内存")}};
    // The total is the sum of the modules, not the last module times their number.
    QTest::newRow("4GB then 8GB") << withWmiTable(
        sample, "Win32_PhysicalMemory", {memoryModule("A", four, 2400), memoryModule("B", eight, 3200)})
                                  << Labels {{"labelInfoMemory", QStringLiteral("12GB(B 3200MHz)双通道内存")}};
    // 8 + 8 + 4 gives 20GB, with the channel word for three modules.
    QTest::newRow("three memory modules") << withWmiTable(sample, "Win32_PhysicalMemory",
        {memoryModule("M", eight, 2667), memoryModule("M", eight, 2667), memoryModule("M", four, 2667)})
                                          << Labels {{"labelInfoMemory", QStringLiteral("20GB(M 2667MHz)三通道内存")}};
    QTest::newRow("four memory modules") << withWmiTable(sample, "Win32_PhysicalMemory",
        {memoryModule("M", eight, 2667), memoryModule("M", eight, 2667), memoryModule("M", eight, 2667),
            memoryModule("M", eight, 2667)})
                                         << Labels {{"labelInfoMemory", QStringLiteral("32GB(M 2667MHz)四通道内存")}};
    // Below 1 GB the total is shown in megabytes: 536870912 bytes is 512MB.
    QTest::newRow("half a gigabyte module")
        << withWmiTable(sample, "Win32_PhysicalMemory", {memoryModule("M", "536870912", 800)})
        << Labels {{"labelInfoMemory", QStringLiteral("512MB(M 800MHz)单通道内存")}};
    QTest::newRow("no memory module") << withWmiTable(sample, "Win32_PhysicalMemory", {})
                                      << Labels {{"labelInfoMemory", kUnknown}};
    // A failed memory query leaves only the memory row unknown. The disk row is still filled.
    QTest::newRow("failed memory query") << withFailure(
        sample, "ExecQuery:Win32_PhysicalMemory", static_cast<int>(0x80041001u))
                                         << Labels {{"labelInfoMemory", kUnknown},
                                                {"labelInfoHardDisk",
                                                    QStringLiteral("Samsung SSD 970 EVO Plus 500GB")}};
    // The word size also becomes unknown, because it comes from the processor rows. The 32-bit row
    // below changes it through AddressWidth.
    QTest::newRow("failed processor query") << withFailure(sample, "ExecQuery:Win32_Processor",
        static_cast<int>(0x80041001u)) << Labels {{"labelInfoCpu", kUnknown}, {"labelSystemWordSize", kUnknown}};

    // A copy of the sample's first processor row, with only AddressWidth changed.
    QJsonObject processor = sample.value("wmi").toObject().value("Win32_Processor").toArray().at(0).toObject();
    processor.insert("AddressWidth", 32);
    QTest::newRow("32-bit processor") << withWmiTable(sample, "Win32_Processor", {processor})
                                      << Labels {{"labelSystemWordSize", QStringLiteral("32位操作系统")}};

    // Missing monitors give an empty screen label, not the placeholder.
    QTest::newRow("no monitor") << withSystemValue(sample, "displays", QJsonArray {display("\\\\.\\DISPLAY1", {})})
                                << Labels {{"labelInfoScreen", QString()}};
    QTest::newRow("no display adapter") << withSystemValue(sample, "displays", QJsonArray {})
                                        << Labels {{"labelInfoScreen", QString()}};
    // DISPLAY3 has no monitors, so the shown name is the last monitor of the last adapter that has
    // any: B1.
    QTest::newRow("last monitor of the last adapter") << withSystemValue(sample, "displays",
        QJsonArray {display("\\\\.\\DISPLAY1", {"A1", "A2"}), display("\\\\.\\DISPLAY2", {"B1"}),
            display("\\\\.\\DISPLAY3", {})}) << Labels {{"labelInfoScreen", QStringLiteral("B1")}};
    // A failed display enumeration also leaves the screen label empty.
    QTest::newRow("display enumeration fails")
        << withFailure(sample, "EnumDisplayDevicesW", 87) << Labels {{"labelInfoScreen", QString()}};
}

void TestHardwarePage::machinesWithGaps()
{
    QFETCH(QJsonObject, machine);
    QFETCH(Labels, expected);
    TestMachine testMachine(machine);
    QVERIFY(testMachine.isValid());
    HardwareInfoWidget page;
    QVERIFY(waitForScans());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(text(page, it.key()), it.value());
    // Every row here leaves the computer name untouched.
    QCOMPARE(text(page, "labelDeviceName"), QStringLiteral("DESKTOP-7H2K9QF"));
}

void TestHardwarePage::failedConnectionChangesOnlyNameAndMonitor()
{
    // The name and the monitor come from system values, not from WMI, so a failed WMI connection
    // clears only the WMI-fed rows.
    TestMachine machine(withFailure(TestMachine::sample(), "ConnectServer", static_cast<int>(0x80041003u)));
    HardwareInfoWidget page;
    QVERIFY(waitForScans());
    for (const QString& name : kInfoLabels) {
        if (name != QLatin1String("labelInfoScreen"))
            QCOMPARE(text(page, name), kUnknown);
    }
    QCOMPARE(text(page, "labelSystemVersion"), kUnknown);
    QCOMPARE(text(page, "labelSystemWordSize"), kUnknown);
    QCOMPARE(text(page, "labelDeviceName"), QStringLiteral("DESKTOP-7H2K9QF"));
    QCOMPARE(text(page, "labelInfoScreen"), QStringLiteral("通用即插即用监视器"));
}

void TestHardwarePage::computerNameNeverShowsGarbage_data()
{
    QTest::addColumn<QJsonObject>("machine");
    QTest::addColumn<QString>("shown");
    const QJsonObject sample = TestMachine::sample();
    // Fifteen characters are shown in full. One more, or a failing call, gives the placeholder
    // instead of partial text.
    QTest::newRow("fifteen characters") << withSystemValue(sample, "computerName", "ABCDEFGHIJKLMNO")
                                        << QStringLiteral("ABCDEFGHIJKLMNO");
    QTest::newRow("too long for the buffer") << withSystemValue(sample, "computerName", "ABCDEFGHIJKLMNOP") << kUnknown;
    QTest::newRow("call fails") << withFailure(sample, "GetComputerNameW", 5) << kUnknown;
}

void TestHardwarePage::computerNameNeverShowsGarbage()
{
    QFETCH(QJsonObject, machine);
    QFETCH(QString, shown);
    TestMachine testMachine(machine);
    HardwareInfoWidget page;
    QVERIFY(waitForScans());
    QCOMPARE(text(page, "labelDeviceName"), shown);
    // The rest of the page is filled all the same.
    QCOMPARE(text(page, "labelInfoGpu"), QStringLiteral("Intel(R) UHD Graphics 630"));
}

void TestHardwarePage::overlappingRescansShowOnlyTheLatest()
{
    QJsonObject first = TestMachine::sample();
    first
        = withWmiTable(first, "Win32_DiskDrive", {QJsonObject {{"Model", "Disk of the first scan"}, {"Size", "1000"}}});
    TestMachine machine(first);
    const QJsonObject second = withWmiTable(
        first, "Win32_DiskDrive", {QJsonObject {{"Model", "Disk of the second scan"}, {"Size", "1000"}}});

    // Queue order on the single worker is: hold, scan 1, scan 2, the write, scan 3. Scans 1 and 2
    // read the first machine and scan 3 reads the second.
    PoolHold hold;
    HardwareInfoWidget page; // scan 1
    QTest::mouseClick(page.findChild<QPushButton*>("btnReScan"), Qt::LeftButton); // scan 2
    // Scan 3 reads another machine; its result comes last.
    enqueue([&machine, second] { machine.write(second); });
    QTest::mouseClick(page.findChild<QPushButton*>("btnReScan"), Qt::LeftButton);
    hold.release();
    QVERIFY(waitForScans());

    // Three results arrived; only the last one counts, and its modules are not added to the others'.
    QCOMPARE(text(page, "labelInfoHardDisk"), QStringLiteral("Disk of the second scan"));
    // Still 16GB and not three times that, so memory totals restart with each result.
    QCOMPARE(text(page, "labelInfoMemory"), QStringLiteral("16GB(Kingston 2666MHz)双通道内存"));
}

void TestHardwarePage::lateResultOfAnEarlierScanIsDropped()
{
    TestMachine machine;
    HardwareInfoWidget page;
    QVERIFY(waitForScans());
    QVERIFY(machine.write(withWmiTable(
        machine.read(), "Win32_DiskDrive", {QJsonObject {{"Model", "Disk of the first scan"}, {"Size", "1000"}}})));

    // The first scan's result is sent, but not yet delivered, when the second scan starts.
    page.onScanInfo();
    PoolHold hold;
    QVERIFY(hold.waitStarted());
    enqueue([&machine] {
        machine.write(withWmiTable(
            machine.read(), "Win32_DiskDrive", {QJsonObject {{"Model", "Disk of the second scan"}, {"Size", "1000"}}}));
    });
    // A second scan starts before the first result is delivered, so that result belongs to an
    // earlier scan.
    page.onScanInfo();

    // Delivers the first scan's result. The rows still showing kScanning prove that it was
    // dropped.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(text(page, "labelInfoHardDisk"), kScanning);
    QCOMPARE(text(page, "labelInfoCpu"), kScanning);
    hold.release();
    QVERIFY(waitForScans());
    QCOMPARE(text(page, "labelInfoHardDisk"), QStringLiteral("Disk of the second scan"));
}

void TestHardwarePage::sameResultTwiceDoesNotAddUp()
{
    TestMachine machine;
    HardwareInfoWidget page;
    QVERIFY(waitForScans());
    // Memory properties are read by position: clock, then capacity, then maker. This gives "8GB(M
    // 2667MHz)".
    Json::Value inventory = jsonValue(R"([
        {"name": "内存", "property": [{"key": "k", "value": "2667MHz"}, {"key": "k", "value": "8GB"},
                                      {"key": "k", "value": "M"}]},
        {"name": "硬盘", "description": "Disk A"},
        {"name": "硬盘", "description": "Disk B"}])");
    page.onScanFinished(inventory);
    // Delivering the same inventory twice must give 8GB and not 16GB, and the first disk, Disk A,
    // not Disk B.
    page.onScanFinished(inventory);
    QCOMPARE(text(page, "labelInfoMemory"), QStringLiteral("8GB(M 2667MHz)单通道内存"));
    QCOMPARE(text(page, "labelInfoHardDisk"), QStringLiteral("Disk A"));
}

void TestHardwarePage::unexpectedJsonShapes_data()
{
    QTest::addColumn<QByteArray>("inventory");
    QTest::addColumn<Labels>("expected");
    // Top-level shapes that cannot be read leave the labels as they were, which CPU before shows.
    QTest::newRow("null") << QByteArray("null") << Labels {{"labelInfoCpu", "CPU before"}};
    QTest::newRow("object instead of array")
        << QByteArray(R"({"name": "处理器", "description": "X"})") << Labels {{"labelInfoCpu", "CPU before"}};
    QTest::newRow("items that are no objects")
        << QByteArray(R"([1, "处理器", [], null, true])") << Labels {{"labelInfoCpu", "CPU before"}};
    QTest::newRow("name that is no text")
        << QByteArray(R"([{"name": ["处理器"], "description": "X"}])") << Labels {{"labelInfoCpu", "CPU before"}};
    // A description of the wrong type clears the row to empty text. With no processor properties,
    // the word size shows the 32-bit text.
    QTest::newRow("description that is no text")
        << QByteArray(R"([{"name": "处理器", "description": {"a": 1}}, {"name": "显卡", "description": 42}])")
        << Labels {{"labelInfoCpu", QString()}, {"labelInfoGpu", QString()}, {"labelSystemWordSize", "32位操作系统"}};
    QTest::newRow("property that is no array")
        << QByteArray(R"([{"name": "处理器", "description": "X", "property": {"value": "64"}}])")
        << Labels {{"labelInfoCpu", "X"}, {"labelSystemWordSize", "32位操作系统"}};
    QTest::newRow("property entries that are no objects")
        << QByteArray(R"([{"name": "处理器", "description": "X", "property": ["64", "64", "64", "64"]}])")
        << Labels {{"labelSystemWordSize", "32位操作系统"}};
    // Without properties the total is 0GB, and the empty maker and clock are joined by a single
    // space.
    QTest::newRow("memory without properties")
        << QByteArray(R"([{"name": "内存"}])") << Labels {{"labelInfoMemory", "0GB( )单通道内存"}};
    // "lots" is no size, so nothing is added and the total stays 0GB. The clock "1" and maker "M"
    // are still shown.
    QTest::newRow("capacity that is no size")
        << QByteArray(R"([{"name": "内存", "property": [{"value": "1"}, {"value": "lots"}, {"value": "M"}]}])")
        << Labels {{"labelInfoMemory", "0GB(M 1)单通道内存"}};
    // A capacity too large to add is skipped the same way, leaving 0GB.
    QTest::newRow("capacity too large to add") << QByteArray(
        R"([{"name": "内存", "property": [{"value": "1"}, {"value": "99999999999999PB"}, {"value": "M"}]}])")
                                               << Labels {{"labelInfoMemory", "0GB(M 1)单通道内存"}};
    // An inventory with only a sound entry fills that row and leaves the others as they were.
    QTest::newRow("sound entry only") << QByteArray(R"([{"name": "声卡", "description": "S"}])")
                                      << Labels {{"labelInfoAudioCard", "S"}, {"labelInfoCpu", "CPU before"}};
}

void TestHardwarePage::unexpectedJsonShapes()
{
    QFETCH(QByteArray, inventory);
    QFETCH(Labels, expected);
    TestMachine machine;
    HardwareInfoWidget page;
    QVERIFY(waitForScans());
    // A known CPU text shows whether onScanFinished changed that row.
    page.findChild<ElidedLabel*>("labelInfoCpu")->setText("CPU before");
    page.onScanFinished(jsonValue(inventory));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(text(page, it.key()), it.value());
    QCOMPARE(text(page, "labelDeviceName"), QStringLiteral("DESKTOP-7H2K9QF"));
}

void TestHardwarePage::taskSendsTheInventoryOnly()
{
    TestMachine machine;
    auto task = std::make_shared<HardInfoTask>(nullptr);
    QSignalSpy info(task.get(), &HardInfoTask::signalInfo);
    QSignalSpy finished(task.get(), &QBaseTask::signalFinished);
    QSignalSpy failed(task.get(), &QBaseTask::signalFailed);
    // Running the task on this thread makes the spy see its signals at once, with no event loop.
    task->run();
    QCOMPARE(info.count(), 1);
    const Json::Value inventory = info.at(0).at(0).value<Json::Value>();
    QVERIFY(inventory.isArray());
    QCOMPARE(inventory[0]["name"].asQString(), QStringLiteral("BIOS"));
    // run() only emits signalInfo. It never emits finished or failed.
    QCOMPARE(finished.count() + failed.count(), 0);

    // Without WMI the value is null.
    QVERIFY(machine.setFailure("ConnectServer", static_cast<int>(0x80041003u)));
    task->run();
    QCOMPARE(info.count(), 2);
    // With a failed WMI connection, the inventory is null rather than an empty array.
    QVERIFY(info.at(1).at(0).value<Json::Value>().isNull());
}

void TestHardwarePage::namesFromOutsideKeepThePageItsSize_data()
{
    // Supplies rows with name and scale columns.
    OutsideNames::addRowsAtScales();
}

void TestHardwarePage::namesFromOutsideKeepThePageItsSize()
{
    QFETCH(QString, name);
    QFETCH(double, scale);
    // The processor, the system and the graphics adapter under the name, as WMI reports them.
    QJsonObject machine = TestMachine::sample();
    const QJsonObject wmi = machine.value("wmi").toObject();
    QJsonObject processor = wmi.value("Win32_Processor").toArray().at(0).toObject();
    processor.insert("Name", name);
    QJsonObject system = wmi.value("Win32_OperatingSystem").toArray().at(0).toObject();
    system.insert("Caption", name);
    QJsonObject adapter = wmi.value("Win32_VideoController").toArray().at(0).toObject();
    adapter.insert("Name", name);
    machine = withWmiTable(machine, "Win32_Processor", {processor});
    machine = withWmiTable(machine, "Win32_OperatingSystem", {system});
    machine = withWmiTable(machine, "Win32_VideoController", {adapter});
    TestMachine testMachine(machine);
    QVERIFY(testMachine.isValid());

    // The scale is set only while the page is built, then reset, so other tests build at scale 1.
    QUIScale::m_scale = float(scale);
    HardwareInfoWidget page;
    QUIScale::m_scale = 1;
    // 773 is the base form width. At scale 1.5 that is qRound(1159.5) = 1160.
    const int formWidth = qRound(773 * scale);
    QCOMPARE(page.width(), formWidth);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(waitForScans());
    OutsideNames::settle();

    // The system version label adds " 64 位" after the operating system caption.
    const QList<QPair<const char*, QString>> shown = {{"labelInfoCpu", name}, {"labelInfoGpu", name},
        {"labelSystemVersion", name + QStringLiteral(" 64 位")}};
    for (const auto& label : shown) {
        const QString problem
            = OutsideNames::labelProblem(page.findChild<QLabel*>(QLatin1String(label.first)), label.second);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // Checks that long names did not widen the page beyond the scaled form width.
    const QString width = OutsideNames::widthProblem(&page, formWidth);
    QVERIFY2(width.isEmpty(), qPrintable(width));
    OutsideNames::saveShot(&page, QStringLiteral("hardware-") + OutsideNames::shotTag());
}

QTEST_MAIN(TestHardwarePage)
#include "tst_hardwarepage.moc"
