/*
 * Tests the dump methods of QueryPrinterInfoTask by capturing the qDebug lines each one writes,
 * while a TestMachine supplies the machine it queries. linesOf installs a message handler around a
 * single call and returns only the debug lines from that call; the tests then look for text in
 * them. probeJobCount is checked through LogCapture instead, because it reports through the Zorvik
 * logger.
 */
#include <QMutex>
#include <QtTest>

#include "LogCapture.h"
#include "printer/QueryPrinterInfoTask.h"
#include "TestMachine.h"
#include "TestSupport.h"

namespace {
// Shared with capture, which runs on whichever thread logs during the call.
QMutex g_mutex;
QStringList g_lines;

// Only debug messages are kept; other types are neither recorded nor passed on to the previous
// handler.
void capture(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        return;
    QMutexLocker locker(&g_mutex);
    g_lines.append(message);
}

// Debug lines written by one call.
template <typename Call> QStringList linesOf(Call call)
{
    {
        QMutexLocker locker(&g_mutex);
        g_lines.clear();
    }
    // The list is cleared before the handler is installed, and the handler is removed before the
    // lines are read back, so only lines logged during the call are returned. The handler is
    // process-wide, so lines from other threads during the call are included.
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    call();
    qInstallMessageHandler(previous);
    QMutexLocker locker(&g_mutex);
    return g_lines;
}

bool anyContains(const QStringList& lines, const QString& text)
{
    for (const QString& line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}
} // namespace

class TestDumps : public QObject
{
    Q_OBJECT

private slots:
    void oemInfModels();
    void spoolerListings_data();
    void spoolerListings();
    void deviceListings();
    void probeJobCountLogsAnUnknownPrinter();
};

void TestDumps::oemInfModels()
{
    TestMachine machine;
    QTemporaryDir root;
    // The dump reads its files under this root; it is unset after the dump so that later code does
    // not see the temporary folder.
    qputenv("WINSIM_ROOT", QFile::encodeName(root.path()));
    const QString inf = root.filePath(QStringLiteral("C/Windows/INF/"));
    QVERIFY(TestSupport::writeFile(inf + "oem3.inf",
        "[Version]\nClass=Printer\n[Manufacturer]\n"
        "\"EPSON\"=EPSON,NTamd64\n[EPSON.NTamd64]\n"
        "\"EPSON L3150 Series\" = EPL3150.GPD, USBPRINT\\EPSONL3150\n"));
    // An upper-case OEM file name that names a models section it lacks; the dump must report the
    // missing section together with that section's name.
    QVERIFY(TestSupport::writeFile(inf + "OEM7.INF", "[Version]\nClass=Printer\n[Manufacturer]\nCanon=CNB\n"));
    // Not of printer class, so none of its models may appear after the header.
    QVERIFY(TestSupport::writeFile(
        inf + "oem9.inf", "[Version]\nClass=Net\n[Manufacturer]\nIntel=Net\n[Net]\n\"NIC\"=x\n"));
    // Printer class, but not named oemN, so it must be left out entirely.
    QVERIFY(TestSupport::writeFile(
        inf + "printer.inf", "[Version]\nClass=Printer\n[Manufacturer]\nX=M\n[M]\n\"Not OEM\"=y\n"));
    QueryPrinterInfoTask task;
    const QStringList lines = linesOf([&] { task.dumpOemInfModels(); });
    qunsetenv("WINSIM_ROOT");
    // The header must exist, not as the first line, and the lines after it must be exactly the
    // single model from the first file.
    const int all = lines.indexOf(QStringLiteral("all drivers:"));
    QVERIFY(all > 0);
    QCOMPARE(lines.mid(all + 1), QStringList {QStringLiteral("\"EPSON L3150 Series\"")});
    QVERIFY(anyContains(lines, QStringLiteral("未找到")));
    QVERIFY(anyContains(lines, QStringLiteral("\"CNB\"")));
    QVERIFY(!anyContains(lines, QStringLiteral("Not OEM")));
}

void TestDumps::spoolerListings_data()
{
    QTest::addColumn<bool>("spoolerAnswers");
    QTest::newRow("spooler answers") << true;
    QTest::newRow("spooler does not answer") << false;
}

void TestDumps::spoolerListings()
{
    QFETCH(bool, spoolerAnswers);
    TestMachine machine;
    // With printer enumeration failing, the port and processor listings switch to their failure
    // lines, and the driver listing must lose the driver name.
    if (!spoolerAnswers)
        QVERIFY(machine.setFailure(QStringLiteral("EnumPrinters"), 1722));
    QueryPrinterInfoTask task;
    const QStringList ports = linesOf([&] { task.dumpPorts(); });
    const QStringList processors = linesOf([&] { task.dumpPrintProcessors(); });
    const QStringList drivers = linesOf([&] { task.dumpSpoolerDrivers(); });
    QCOMPARE(anyContains(ports, QStringLiteral("192.168.10.25")), spoolerAnswers);
    QCOMPARE(anyContains(ports, QStringLiteral("fail enum port")), !spoolerAnswers);
    QCOMPARE(anyContains(processors, QStringLiteral("winprint")), spoolerAnswers);
    QCOMPARE(anyContains(processors, QStringLiteral("fail enum processor")), !spoolerAnswers);
    QCOMPARE(anyContains(drivers, QStringLiteral("HP LaserJet Pro M404-M405 PCL-6 (V4)")), spoolerAnswers);
}

void TestDumps::deviceListings()
{
    TestMachine machine;
    QueryPrinterInfoTask task;
    const QStringList setup = linesOf([&] { task.dumpDeviceSetup(); });
    QVERIFY(anyContains(setup, QStringLiteral("EPSON L3150 Series")));
    // An absent device is not listed.
    QVERIFY(!anyContains(setup, QStringLiteral("HP LaserJet P1007")));
    const QStringList usb = linesOf([&] { task.dumpUsbDriverCandidates(); });
    QVERIFY(anyContains(usb, QStringLiteral("EPSON L3150 Series")));
    QVERIFY(!anyContains(usb, QStringLiteral("Root Print Queue")));
    const QStringList nodes = linesOf([&] { task.dumpDeviceNodes(); });
    // Compared against whole lines, not as a substring.
    QVERIFY(nodes.contains(QStringLiteral("ispresent")));
}

void TestDumps::probeJobCountLogsAnUnknownPrinter()
{
    TestMachine machine;
    LogCapture logs;
    QueryPrinterInfoTask task;
    task.probeJobCount(QStringLiteral("HP LaserJet Pro M404n"));
    // A printer the machine knows logs nothing; an unknown one logs exactly one record at level 1.
    QVERIFY(logs.messages().isEmpty());
    task.probeJobCount(QStringLiteral("Nobody"));
    QCOMPARE(logs.messages(1), QStringList {QStringLiteral("open printer fail")});
}

QTEST_GUILESS_MAIN(TestDumps)
#include "tst_dumps.moc"
