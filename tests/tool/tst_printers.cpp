/*
 * Tests PrinterInfoManager and the printer tasks against a TestMachine that describes printers,
 * jobs and devices as JSON. The helpers at the top build variants of TestMachine::sample: printers
 * with jobs, USB printer and printing-support devices, a flash disk, and filters that drop
 * devices. runQuery drives one PrinterDeviceQuery on the shared ThreadPool and records the order
 * of its signals. The pool is started once with three workers, and the manager is a process-wide
 * singleton, so each test waits for its own signals while its TestMachine is still alive.
 */
#include <algorithm>

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "LogCapture.h"
#include "printer/PrinterDeviceQuery.h"
#include "printer/PrinterInfoManager.h"
#include "printer/QueryPrinterInfoTask.h"
#include "tasks/ThreadPool.h"
#include "TestMachine.h"
#include "TestSupport.h"

namespace {
// Read once at start-up and used as the timeout of every QTRY wait.
const int kWaitMs = TestSupport::waitMs();
const QString kHp = QStringLiteral("HP LaserJet Pro M404n");

// For example, printer("A", 0x40, 2) gives two jobs with ids 1 and 2 and documents "doc 0" and
// "doc 1", one page each, on port USB001.
QJsonObject printer(const QString& name, int attributes, int jobCount = 0)
{
    QJsonArray jobs;
    for (int i = 0; i < jobCount; ++i)
        jobs.append(QJsonObject {{"JobId", i + 1}, {"Document", QStringLiteral("doc %1").arg(i)}, {"TotalPages", 1}});
    return QJsonObject {{"Name", name}, {"Attributes", attributes}, {"PortName", "USB001"}, {"jobs", jobs}};
}

// A USB printer as the print class sees it, with its signed-driver entry.
QJsonObject usbPrinter(const QString& id, const QString& deviceName)
{
    // The same id goes into DeviceID and PNPDeviceID under the USBPRINT prefix, which
    // isPrinterDevice matches.
    return QJsonObject {{"DeviceID", "USBPRINT\\" + id}, {"PNPDeviceID", "USBPRINT\\" + id}, {"Name", deviceName},
        {"Description", deviceName}, {"Present", true},
        {"signedDriver", QJsonObject {{"DeviceClass", QJsonValue()}, {"DeviceName", deviceName}}}};
}

// The USB printing support device of a USB printer; friendly name optional.
QJsonObject usbPrintSupport(const QString& id, const QString& friendlyName, bool present = true)
{
    // With present false the device stays listed but is marked absent; attachedPrinter expects
    // such a device to be ignored.
    QJsonObject device {{"DeviceID", "USB\\" + id}, {"PNPDeviceID", "USB\\" + id}, {"Name", "USB 打印支持"},
        {"Description", "USB 打印支持"}, {"PNPClass", "USB"}, {"Service", "usbprint"},
        {"ClassGuid", "{36fc9e60-c465-11cf-8056-444553540000}"}, {"Present", present}};
    // Without a friendly name the device has no name to report, and the rows then expect no
    // printer.
    if (!friendlyName.isEmpty())
        device.insert("FriendlyName", friendlyName);
    return device;
}

// A USB flash disk as device management shows it: the USB mass-storage device and, below it, the disk drive,
// which has a friendly name like every disk drive.
QJsonArray usbFlashDisk(const QString& serial, const QString& friendlyName)
{
    // Both ids end in the same serial; the disk's id adds "&0".
    const QString storageId = "USB\\VID_0781&PID_5530\\" + serial;
    const QString diskId = "USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER&REV_8.02\\" + serial + "&0";
    const QJsonObject storage {{"DeviceID", storageId}, {"PNPDeviceID", storageId}, {"Name", "USB 大容量存储设备"},
        {"Description", "USB 大容量存储设备"}, {"PNPClass", "USB"}, {"Service", "USBSTOR"},
        {"ClassGuid", "{36fc9e60-c465-11cf-8056-444553540000}"}, {"Present", true}};
    // The disk's friendly name and its DiskDrive class are what the query must not take for a
    // printer.
    const QJsonObject disk {{"DeviceID", diskId}, {"PNPDeviceID", diskId}, {"Name", friendlyName},
        {"Description", "磁盘驱动器"}, {"FriendlyName", friendlyName}, {"PNPClass", "DiskDrive"}, {"Service", "disk"},
        {"ClassGuid", "{4d36e967-e325-11ce-bfc1-08002be10318}"}, {"Present", true}};
    return {storage, disk};
}

// Matches either the USB printer entries, by id prefix, or the printing-support devices, by
// description text.
bool isPrinterDevice(const QJsonObject& device)
{
    return device.value("DeviceID").toString().startsWith("USBPRINT\\")
        || device.value("Description").toString() == QStringLiteral("USB 打印支持");
}

// Catches both the disk drive and the mass-storage device above it.
bool isStorageDevice(const QJsonObject& device)
{
    return device.value("PNPClass").toString() == QLatin1String("DiskDrive")
        || device.value("Service").toString() == QLatin1String("USBSTOR");
}

// Takes the machine by value and returns the edited copy; the kept devices stay in their original
// order.
QJsonObject withoutDevices(QJsonObject machine, bool (*drop)(const QJsonObject&))
{
    QJsonArray devices;
    for (const QJsonValue& value : machine.value("devices").toArray()) {
        if (!drop(value.toObject()))
            devices.append(value);
    }
    machine.insert("devices", devices);
    return machine;
}

// The sample machine without any printer device (USB printers and their printing support).
QJsonObject sampleWithoutPrinterDevices()
{
    return withoutDevices(TestMachine::sample(), isPrinterDevice);
}

// Appends after the existing devices, so the extra ones come last in the inventory.
QJsonObject withDevices(QJsonObject machine, const QJsonArray& extra)
{
    QJsonArray devices = machine.value("devices").toArray();
    for (const QJsonValue& device : extra)
        devices.append(device);
    machine.insert("devices", devices);
    return machine;
}

// Replaces the whole printer list, including the sample's own printers.
QJsonObject withPrinters(QJsonObject machine, const QJsonArray& printers)
{
    machine.insert("printers", printers);
    return machine;
}

// Reads the machine's current state, so it shows what a task changed; returns an empty object when
// no printer has that name.
QJsonObject printerNamed(const TestMachine& machine, const QString& name)
{
    for (const QJsonValue& value : machine.read().value("printers").toArray()) {
        if (value.toObject().value("Name").toString() == name)
            return value.toObject();
    }
    return {};
}

// What one PrinterDeviceQuery run reported, in order.
struct QueryOutcome
{
    QStringList printers;
    QList<int> failures;
    QList<QPair<int, QString>> jobs;
    // Signal names in arrival order, so a test can check that a failure came before the job
    // report.
    QStringList order;
};

// Fails the current test from inside itself if the signal count is wrong or signalFinished was
// emitted, so callers must check currentTestFailed before reading the outcome.
void runQuery(bool withJobs, QueryOutcome& outcome)
{
    // No parent; withJobs asks for the job report in addition to the printer query.
    auto task = std::make_shared<PrinterDeviceQuery>(nullptr, withJobs);
    QObject receiver;
    // The slots belong to receiver on this thread, so signals emitted on a worker arrive as queued
    // calls.
    QObject::connect(task.get(), &PrinterDeviceQuery::signalPrinter, &receiver, [&](QString name) {
        outcome.printers.append(name);
        outcome.order.append("printer");
    });
    QObject::connect(task.get(), &QBaseTask::signalFailed, &receiver, [&](FailFlags flag) {
        outcome.failures.append(flag);
        outcome.order.append("failed");
    });
    QObject::connect(task.get(), &PrinterDeviceQuery::signalJobs, &receiver, [&](int jobs, QString name) {
        outcome.jobs.append({jobs, name});
        outcome.order.append("jobs");
    });
    QSignalSpy finished(task.get(), &QBaseTask::signalFinished);
    const std::weak_ptr<PrinterDeviceQuery> watch = task;
    ThreadPool::instance()->enqueue(task);
    // Dropping this reference leaves the pool's copy as the last owner, so expiry means the pool
    // has released the task.
    task.reset();
    // Once the pool has let the task go, all it emitted is queued here; nothing more can follow.
    QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), kWaitMs);
    // Delivers the queued signal calls before they are counted.
    QCoreApplication::processEvents();
    // One signal for the printer query, either a name or a failure, plus one job report when
    // withJobs is set.
    QCOMPARE(outcome.order.size(), withJobs ? 2 : 1);
    // Neither mode may emit signalFinished.
    QCOMPARE(finished.size(), 0);
}
} // namespace

class TestPrinters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void updateStoresPrintersWithJobCounts();
    void updateStillFinishesWhenQueriesFail_data();
    void updateStillFinishesWhenQueriesFail();
    void twoUpdatesGiveTwoSignals();
    void overlappingUpdatesKeepTheNewestList();
    void jobCountsMatchSpoolerNamesExactly();
    void sharePrinter_data();
    void sharePrinter();
    void clearPrinterJobs_data();
    void clearPrinterJobs();
    void updateRacesShareAndClear();

    void attachedPrinter_data();
    void attachedPrinter();
    void jobCountOfFirstLocalPrinter_data();
    void jobCountOfFirstLocalPrinter();
    void inventoryIsLogged();
};

void TestPrinters::initTestCase()
{
    // FailFlags crosses threads through queued connections, so it must be registered as a
    // metatype.
    qRegisterMetaType<FailFlags>("FailFlags");
    // Three workers, so several requests can run at once and finish out of order.
    ThreadPool::instance()->start(3);
}

void TestPrinters::cleanupTestCase()
{
    // Stops the shared workers after the last test.
    ThreadPool::instance()->stop();
}

void TestPrinters::updateStoresPrintersWithJobCounts()
{
    QJsonObject sample = TestMachine::sample();
    QJsonArray printers = sample.value("printers").toArray();
    // A network printer's queue is not in the local enumeration, so its jobs are not counted.
    QJsonObject network = printers.at(1).toObject();
    // Four jobs taken from a throwaway printer are placed on the second sample printer.
    network.insert("jobs", printer("x", 0, 4).value("jobs"));
    printers.replace(1, network);
    sample.insert("printers", printers);
    TestMachine machine(sample);
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    QSignalSpy finished(manager, &PrinterInfoManager::updateFinished);
    manager->update();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    const QVector<PrinterInfo> infos = manager->printerInfos();
    // One info per sample printer, in the sample's order.
    QCOMPARE(infos.size(), printers.size());
    for (int i = 0; i < infos.size(); ++i)
        QCOMPARE(infos.at(i).name, printers.at(i).toObject().value("Name").toString());
    // The first printer's two jobs are counted and the network printer's four are not; the first
    // printer is also the default.
    QCOMPARE(infos.at(0).jobs, 2);
    QCOMPARE(infos.at(1).jobs, 0);
    QVERIFY(infos.at(0).isDefault);
}

void TestPrinters::updateStillFinishesWhenQueriesFail_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("printers");
    QTest::addColumn<int>("hpJobs");
    // With only printer enumeration failing, all six printers still arrive but no jobs are
    // counted, so the first shows 0.
    QTest::newRow("spooler does not answer") << "EnumPrinters" << 6 << 0;
    // -1 marks rows that list no printer, so there is no first info to check.
    QTest::newRow("wmi refuses the printer query") << "ExecQuery:Win32_Printer" << 0 << -1;
    QTest::newRow("no wmi at all") << "ConnectServer" << 0 << -1;
}

void TestPrinters::updateStillFinishesWhenQueriesFail()
{
    QFETCH(QString, failure);
    QFETCH(int, printers);
    QFETCH(int, hpJobs);
    TestMachine machine;
    // The named operation fails with code 1722 on the machine.
    QVERIFY(machine.setFailure(failure, 1722));
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    QSignalSpy finished(manager, &PrinterInfoManager::updateFinished);
    manager->update();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    QCOMPARE(manager->printerInfos().size(), printers);
    if (hpJobs >= 0)
        QCOMPARE(manager->printerInfos().first().jobs, hpJobs);
}

// Two calls give exactly two finished signals; the short wait afterwards checks that no third one
// follows.
void TestPrinters::twoUpdatesGiveTwoSignals()
{
    TestMachine machine;
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    QSignalSpy finished(manager, &PrinterInfoManager::updateFinished);
    manager->update();
    manager->update();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(manager->printerInfos().size(), 6);
}

void TestPrinters::overlappingUpdatesKeepTheNewestList()
{
    TestMachine machine;
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    QSignalSpy finished(manager, &PrinterInfoManager::updateFinished);
    // Refreshes run on several workers at once and may report out of order; the stored list never goes back.
    QVector<quint64> stored;
    // Records the stored serial at each finish; the sequence must be non-decreasing even though
    // the workers may finish out of order.
    connect(manager, &PrinterInfoManager::updateFinished, this, [&]() { stored.append(manager->storedUpdate()); });
    quint64 last = 0;
    for (int i = 0; i < 30; ++i) {
        // Each update call returns a larger serial than the one before.
        const quint64 serial = manager->update();
        QVERIFY(serial > last);
        last = serial;
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 30, kWaitMs);
    // stored is a local captured by reference, so the connection is removed before the test
    // returns.
    disconnect(manager, &PrinterInfoManager::updateFinished, this, nullptr);
    QVERIFY(std::is_sorted(stored.begin(), stored.end()));
    // Whatever order the updates finish in, the last one's serial ends up stored.
    QCOMPARE(manager->storedUpdate(), last);
    QCOMPARE(manager->printerInfos().size(), 6);
}

// fillJobCounts matches spooler names exactly, case included, and fills every entry that has the
// name.
void TestPrinters::jobCountsMatchSpoolerNamesExactly()
{
    TestMachine machine;
    // Four entries: the exact name, its lower-case spelling, a name the spooler does not list, and
    // the exact name again.
    QVector<PrinterInfo> printers(4);
    printers[0].name = kHp;
    printers[1].name = kHp.toLower();
    printers[2].name = QStringLiteral("Nobody");
    printers[2].jobs = 7;
    printers[3].name = kHp;
    QueryPrinterInfoTask task;
    task.fillJobCounts(printers);
    QCOMPARE(printers[0].jobs, 2);
    // A spelling that differs only in case does not match.
    QCOMPARE(printers[1].jobs, 0);
    // A printer the spooler does not list keeps the count it was built with.
    QCOMPARE(printers[2].jobs, 7);
    // A repeated name is filled as well, not only its first entry.
    QCOMPARE(printers[3].jobs, 2);
}

void TestPrinters::sharePrinter_data()
{
    QTest::addColumn<QString>("printerName"); // the machine's printer
    QTest::addColumn<QString>("asked"); // the name passed to sharePrinter
    QTest::addColumn<QString>("failure"); // "op=code"
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("log"); // prefix of the one record
    // A long name made of one repeated letter; sharing it is expected to fail.
    const QString longName = QString(78, QLatin1Char('P'));
    QTest::newRow("shared") << "Office"
                            << "Office"
                            << "" << true << "Printer set as shared successfully";
    // Asked in a different case from the printer's name, sharing still succeeds, and the signal
    // carries the name as it was asked.
    QTest::newRow("spooler's own spelling") << "Office"
                                            << "office"
                                            << "" << true << "Printer set as shared successfully";
    QTest::newRow("ampersand and percent") << "R&D %PATH%"
                                           << "R&D %PATH%"
                                           << "" << true << "Printer set as shared successfully";
    QTest::newRow("no such printer") << "Office"
                                     << "Nobody"
                                     << "" << false << "open printer fail";
    QTest::newRow("spooler does not answer") << "Office"
                                             << "Office"
                                             << "OpenPrinter=1722" << false << "open printer fail";
    QTest::newRow("share name too long") << longName << longName << "" << false
                                         << QStringLiteral(
                                                "Failed to set printer as shared 1215 : 指定的网络名格式无效。\r\n");
    QTest::newRow("quotes and pipe") << "Lab \"A\" | B"
                                     << "Lab \"A\" | B"
                                     << "" << false
                                     << QStringLiteral(
                                            "Failed to set printer as shared 1215 : 指定的网络名格式无效。\r\n");
    // A second printer already owns the share name this one would get, which is its name plus
    // _share.
    QTest::newRow("duplicate share") << "Office"
                                     << "Office"
                                     << "duplicate" << false << "Failed to set printer as shared 2118 : ";
    QTest::newRow("information unreadable")
        << "Office"
        << "Office"
        << "GetPrinter=5" << false << QStringLiteral("Failed to get printer info 5 : 拒绝访问。\r\n");
    QTest::newRow("change refused") << "Office"
                                    << "Office"
                                    << "SetPrinter=5" << false
                                    << QStringLiteral("Failed to set printer as shared 5 : 拒绝访问。\r\n");
}

void TestPrinters::sharePrinter()
{
    QFETCH(QString, printerName);
    QFETCH(QString, asked);
    QFETCH(QString, failure);
    QFETCH(bool, ok);
    QFETCH(QString, log);
    // 0x244: default, local, do-complete-first; none of them may change.
    QJsonArray printers {printer(printerName, 0x244)};
    if (failure == QLatin1String("duplicate")) {
        QJsonObject other = printer("Other", 0x48);
        other.insert("ShareName", printerName + "_share");
        printers.append(other);
    }
    TestMachine machine(withPrinters(TestMachine::sample(), printers));
    // "op=code" makes that machine operation fail with that code, for example "GetPrinter=5";
    // "duplicate" and the empty string contain no '=' and set no failure.
    if (failure.contains('=')) {
        const QStringList parts = failure.split('=');
        QVERIFY(machine.setFailure(parts[0], parts[1].toInt()));
    }
    // Taken before any task runs and compared as a whole after a failure, to show that nothing
    // changed.
    const QJsonObject before = printerNamed(machine, printerName);
    LogCapture logs;
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    QSignalSpy shared(manager, &PrinterInfoManager::printerShared);
    manager->sharePrinter(asked);
    QTRY_COMPARE_WITH_TIMEOUT(shared.size(), 1, kWaitMs);
    QCOMPARE(shared.first().at(0).toString(), asked);
    QCOMPARE(shared.first().at(1).toBool(), ok);
    const QStringList messages = logs.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(log), qPrintable(messages.first()));
    // Success logs at level 3, failure at level 1, and either way exactly one record.
    QCOMPARE(logs.records().first().level, ok ? 3 : 1);

    const QJsonObject after = printerNamed(machine, printerName);
    if (ok) {
        // Sharing adds 0x8 to the attributes and keeps every other bit; the share name is the
        // printer name plus _share.
        QCOMPARE(after.value("Attributes").toInt(), 0x244 | 0x8);
        QCOMPARE(after.value("ShareName").toString(), printerName + "_share");
        // Success writes the printer exactly once; no failure path may write at all.
        QCOMPARE(machine.journal("spooler.setPrinter").size(), 1);
    } else {
        QCOMPARE(after, before);
        QVERIFY(machine.journal("spooler.setPrinter").isEmpty());
    }
}

void TestPrinters::clearPrinterJobs_data()
{
    QTest::addColumn<QString>("printerName");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("ok");
    QTest::newRow("cleared") << "Office"
                             << "Office"
                             << "" << true;
    QTest::newRow("apostrophe, quotes, ampersand, pipe, percent") << "O'Neil & \"Co\" | %x%"
                                                                  << "O'Neil & \"Co\" | %x%"
                                                                  << "" << true;
    // A network printer name with its leading double backslash.
    QTest::newRow("network name with backslashes") << "\\\\SRV\\Office"
                                                   << "\\\\SRV\\Office"
                                                   << "" << true;
    QTest::newRow("no such printer") << "Office"
                                     << "Nobody"
                                     << "" << false;
    QTest::newRow("cancel refused") << "Office"
                                    << "Office"
                                    << "ExecMethod=5" << false;
    QTest::newRow("spooler does not answer") << "Office"
                                             << "Office"
                                             << "EnumJobs=1722" << false;
}

void TestPrinters::clearPrinterJobs()
{
    QFETCH(QString, printerName);
    QFETCH(QString, asked);
    QFETCH(QString, failure);
    QFETCH(bool, ok);
    // A neighbour whose name the asked one contains must keep its jobs.
    TestMachine machine(withPrinters(
        TestMachine::sample(), {printer(printerName, 0x40, 3), printer("O", 0x40, 2), printer("Office2", 0x40, 2)}));
    if (failure.contains('=')) {
        const QStringList parts = failure.split('=');
        QVERIFY(machine.setFailure(parts[0], parts[1].toInt()));
    }
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    QSignalSpy cleared(manager, &PrinterInfoManager::printerJobsCleared);
    manager->clearPrinterJobs(asked);
    QTRY_COMPARE_WITH_TIMEOUT(cleared.size(), 1, kWaitMs);
    QCOMPARE(cleared.first().at(0).toString(), asked);
    QCOMPARE(cleared.first().at(1).toBool(), ok);
    // The neighbours "O" and "Office2" keep both of their jobs in every row, while the asked
    // printer started with three.
    QCOMPARE(printerNamed(machine, "O").value("jobs").toArray().size(), 2);
    QCOMPARE(printerNamed(machine, "Office2").value("jobs").toArray().size(), 2);
    const int remaining = printerNamed(machine, printerName).value("jobs").toArray().size();
    if (failure.startsWith(QLatin1String("EnumJobs")))
        QCOMPARE(remaining, 0); // cancelled, but the queue could not be read back
    else
        QCOMPARE(remaining, ok ? 0 : 3);
}

void TestPrinters::updateRacesShareAndClear()
{
    // Five rounds, each with a fresh machine; update, share, clear and update are issued back to
    // back, so they may run on different workers at once.
    for (int round = 0; round < 5; ++round) {
        TestMachine machine;
        PrinterInfoManager* manager = PrinterInfoManager::instance();
        QSignalSpy finished(manager, &PrinterInfoManager::updateFinished);
        QSignalSpy shared(manager, &PrinterInfoManager::printerShared);
        QSignalSpy cleared(manager, &PrinterInfoManager::printerJobsCleared);
        manager->update();
        manager->sharePrinter(kHp);
        manager->clearPrinterJobs(kHp);
        manager->update();
        // Waits for all four completion signals, in any order.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 2 && shared.size() == 1 && cleared.size() == 1, kWaitMs);
        QVERIFY(shared.first().at(1).toBool());
        QVERIFY(cleared.first().at(1).toBool());
        // Neither change was lost to the other.
        const QJsonObject hp = printerNamed(machine, kHp);
        QCOMPARE(hp.value("ShareName").toString(), kHp + "_share");
        QVERIFY(hp.value("jobs").toArray().isEmpty());
        QCOMPARE(manager->printerInfos().size(), 6);

        // A third update reads the shared flag and the emptied queue back from the machine.
        manager->update();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, kWaitMs);
        // The first stored info is the kHp printer, as in updateStillFinishesWhenQueriesFail.
        QVERIFY(manager->printerInfos().first().shared);
        QCOMPARE(manager->printerInfos().first().jobs, 0);
    }
}

void TestPrinters::attachedPrinter_data()
{
    QTest::addColumn<QJsonObject>("machine");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("expected"); // empty: the query fails with 8
    // Base for most rows: the sample with every USB printer and printing-support device removed.
    const QJsonObject none = sampleWithoutPrinterDevices();
    QTest::newRow("sample machine") << TestMachine::sample() << ""
                                    << "EPSON L3150 Series";
    QTest::newRow("no printer") << none << ""
                                << "";
    // With two USB printers and one support device, the name reported is the first printer in
    // inventory order.
    QTest::newRow("two printers: the first inventory item") << withDevices(none,
        {usbPrinter("CANON_LBP2900\\1", "Canon LBP2900"), usbPrinter("BROTHER_HL\\2", "Brother HL-1208"),
            usbPrintSupport("VID_1\\A", "Brother HL-1208")}) << ""
                                                            << "Canon LBP2900";
    // A support device with a friendly name is enough on its own, and its friendly name is
    // reported.
    QTest::newRow("only printing support") << withDevices(none, {usbPrintSupport("VID_1\\A", "Epson L805")}) << ""
                                           << "Epson L805";
    QTest::newRow("printing support without friendly name")
        << withDevices(none, {usbPrintSupport("VID_1\\A", "")}) << ""
        << "";
    QTest::newRow("absent printing support")
        << withDevices(none, {usbPrintSupport("VID_1\\A", "Epson L805", false)}) << ""
        << "";
    // The placeholder entry does not count as a printer.
    QTest::newRow("no printer attached entry")
        << withDevices(none, {usbPrinter("NONE\\1", "No Printer Attached")}) << ""
        << "";
    // A support device next to the placeholder is still found.
    QTest::newRow("no printer attached entry and a support device")
        << withDevices(none, {usbPrinter("NONE\\1", "No Printer Attached"), usbPrintSupport("VID_1\\A", "Epson L805")})
        << ""
        << "Epson L805";
    // If one of the two device sources fails, the other still answers.
    QTest::newRow("setupapi refuses") << TestMachine::sample() << "SetupDiGetClassDevs"
                                      << "EPSON L3150 Series";
    QTest::newRow("wmi refuses, setupapi answers") << TestMachine::sample() << "ConnectServer"
                                                   << "EPSON L3150 Series";
    // "both" is special-cased in attachedPrinter to fail both sources.
    QTest::newRow("both refuse") << TestMachine::sample() << "both"
                                 << "";
    QTest::newRow("quotes and ampersand in the name")
        << withDevices(none, {usbPrintSupport("VID_1\\A", "HP \"X\" & |%a%")}) << ""
        << "HP \"X\" & |%a%";
    // A disk drive has a friendly name too, yet it is no printer, also when it comes first.
    const QJsonObject noStorage = withoutDevices(none, isStorageDevice);
    // noStorage has had the sample's own storage devices dropped, so the flash disk is the only
    // storage left.
    const QJsonArray flashDisk = usbFlashDisk("20060266911B1A90B4D8", "SanDisk Cruzer USB Device");
    QTest::newRow("no printer, a USB flash disk") << withDevices(noStorage, flashDisk) << ""
                                                  << "";
    // The disk comes before the support device in the inventory, yet the support device is the one
    // reported.
    QTest::newRow("a USB flash disk listed before the printer")
        << withDevices(withDevices(noStorage, flashDisk), {usbPrintSupport("VID_1\\A", "Epson L805")}) << ""
        << "Epson L805";
}

void TestPrinters::attachedPrinter()
{
    QFETCH(QJsonObject, machine);
    QFETCH(QString, failure);
    QFETCH(QString, expected);
    TestMachine testMachine(machine);
    if (failure == QLatin1String("both")) {
        QVERIFY(testMachine.setFailure("ConnectServer", 1722));
        QVERIFY(testMachine.setFailure("SetupDiGetClassDevs", 5));
    } else if (!failure.isEmpty()) {
        // ConnectServer fails with 1722; every other named operation fails with 5.
        QVERIFY(testMachine.setFailure(failure, failure == QLatin1String("ConnectServer") ? 1722 : 5));
    }
    QueryOutcome outcome;
    runQuery(false, outcome);
    // runQuery has already failed the test, so the outcome is not read.
    if (QTest::currentTestFailed())
        return;
    // A failed query must give exactly one signal, signalFailed with 8, and no name at all.
    if (expected.isEmpty()) {
        // Any name here is a device taken for the printer; it says which one.
        QCOMPARE(outcome.printers.join(QLatin1String(", ")), QString());
        QCOMPARE(outcome.order, QStringList {"failed"});
        QCOMPARE(outcome.failures, QList<int> {8});
    } else {
        QCOMPARE(outcome.order, QStringList {"printer"});
        QCOMPARE(outcome.printers, QStringList {expected});
    }
}

void TestPrinters::jobCountOfFirstLocalPrinter_data()
{
    QTest::addColumn<QJsonArray>("printers");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("log");
    // "Alpha" is picked although it is listed second, which is what the row name's case order
    // gives.
    QTest::newRow("upper case sorts first")
        << QJsonArray {printer("zebra", 0x40, 5), printer("Alpha", 0x40, 3)} << "" << 3 << "Alpha"
        << "";
    // When the first local printer's queue is empty, the report is 0 with an empty name.
    QTest::newRow("empty queue") << QJsonArray {printer("Alpha", 0x40, 0), printer("beta", 0x40, 4)} << "" << 0 << ""
                                 << "";
    // The 0x50 printer is passed over for the local one after it.
    QTest::newRow("network printers are not local")
        << QJsonArray {printer("\\\\SRV\\A", 0x50, 2), printer("B", 0x40, 1)} << "" << 1 << "B"
        << "";
    QTest::newRow("no local printer") << QJsonArray {} << "" << 0 << ""
                                      << "";
    // The failure rows all report 0 jobs and an empty name; only the printer that cannot be opened
    // logs, at level 1.
    QTest::newRow("spooler does not answer") << QJsonArray {printer("Alpha", 0x40, 3)} << "EnumPrinters" << 0 << ""
                                             << "";
    QTest::newRow("printer cannot be opened") << QJsonArray {printer("Alpha", 0x40, 3)} << "OpenPrinter" << 0 << ""
                                              << "open printer fail";
    QTest::newRow("jobs cannot be read") << QJsonArray {printer("Alpha", 0x40, 3)} << "EnumJobs" << 0 << ""
                                         << "";
    // The machine holds 1500 extra jobs for this printer, and the reported count stops at 999.
    QJsonObject many = printer("Alpha", 0x40, 1);
    many.insert("extraJobs", 1500);
    QTest::newRow("more than 999 jobs") << QJsonArray {many} << "" << 999 << "Alpha"
                                        << "";
}

void TestPrinters::jobCountOfFirstLocalPrinter()
{
    QFETCH(QJsonArray, printers);
    QFETCH(QString, failure);
    QFETCH(int, jobs);
    QFETCH(QString, name);
    QFETCH(QString, log);
    // No printer devices, so the printer query always fails and the job report comes second.
    TestMachine machine(withPrinters(sampleWithoutPrinterDevices(), printers));
    if (!failure.isEmpty())
        QVERIFY(machine.setFailure(failure, 1722));
    LogCapture logs;
    QueryOutcome outcome;
    runQuery(true, outcome);
    if (QTest::currentTestFailed())
        return;
    // No attached printer: the failure comes first, the job report always last.
    QCOMPARE(outcome.order, (QStringList {"failed", "jobs"}));
    QCOMPARE(outcome.jobs.size(), 1);
    QCOMPARE(outcome.jobs.first().first, jobs);
    QCOMPARE(outcome.jobs.first().second, name);
    // The level-1 records must be exactly the expected log line, or none when it is empty.
    QCOMPARE(logs.messages(1), log.isEmpty() ? QStringList() : QStringList {log});
}

// With the sample's devices the query finds a printer and logs the inventory at level 3, in lines
// that start with '['.
void TestPrinters::inventoryIsLogged()
{
    TestMachine machine;
    LogCapture logs;
    QueryOutcome outcome;
    runQuery(true, outcome);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.order, (QStringList {"printer", "jobs"}));
    bool logged = false;
    for (const QString& message : logs.messages(3))
        logged = logged || (message.startsWith('[') && message.contains("EPSON L3150 Series"));
    QVERIFY(logged);
}

QTEST_GUILESS_MAIN(TestPrinters)
#include "tst_printers.moc"
