/*
 * Drives the main window's automatic install page end to end against the services and sample
 * machine that DownloadTestEnv runs. Each test scans, picks a result row, and steers the download
 * dialog that the page runs modally. downloadThrough queues its steps on a zero-delay timer before
 * pressing a row's button, so they run inside that modal loop, and it hands any failure text back
 * through a shared string. init builds a fresh window and box watcher on a reset machine for each
 * test, and cleanup tears them down and releases held service stalls. Outcomes are read from the
 * environment's journal, request logs, written files and watched message boxes.
 */
#include "AutoInstallKit.h"
#include "BoxWatcher.h"
#include "DownloadTestEnv.h"
#include "MachineEdits.h"
#include "OutsideNames.h"
#include "TestSupport.h"

#include "download/DownloadDialog.h"
#include "download/InstallFinshDialog.h"
#include "mainwindow/MainWidget.h"
#include "printer/PrinterBrandTable.h"
#include "QUIScale.h"
#include "settings/PathSettings.h"
#include "web/BaseDownloader.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace AutoInstallKit;

// The automatic install road through the real main window: scan, rows, download, install, checks, Tandrel.
namespace {
// Read once at static initialisation and used as the upper bound for every wait on the road.
const int kRoadMs = TestSupport::waitMs();
// Row names must match driverInfo().name exactly, because row() compares with ==. The last two
// strings are compared whole against the texts of the message boxes the watcher records.
const QString kPrinterRow = QStringLiteral("EPSON L3150 Series 打印机驱动 (Win10/11 64位)");
const QString kUnsignedRow = QStringLiteral("EPSON L3150 Series 打印机驱动 (未签名测试版)");
const QString kMissingRow = QStringLiteral("EPSON L3150 Series 打印机驱动 (旧版)");
const QString kSiteRow = QStringLiteral("EPSON L3150 Series 打印驱动");
const QString kUnsignedRefusedText = QStringLiteral("已取消安装：安装程序没有可信的数字签名。");
const QString kMissingText = QStringLiteral("对不起，下载失败，源文件无法下载！");

// Hidden widgets are skipped, so a dialog that was closed but still exists is not found again. The
// first match in topLevelWidgets() order wins, and the result is null when none is shown.
template <class T> T* shown()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// The page index is compared with kPageDownloaded to tell when the download has finished.
int dialogPage(const DownloadDialog* dialog)
{
    return child<QStackedWidget>(dialog, QStringLiteral("stackedWidget"))->currentIndex();
}

// click() runs the button's slot before returning, so a button that opens a modal dialog blocks
// here until that dialog closes.
void press(QWidget* parent, const char* button)
{
    child<QPushButton>(parent, QLatin1String(button))->click();
}

// qWaitFor keeps processing events while it polls, so the dialog, the network and the timers go on
// running. It returns false after kRoadMs if the condition never held.
bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, kRoadMs);
}

// Index of the download dialog's stacked page once the file is complete.
constexpr int kPageDownloaded = 2;

// What a download dialog showed, for a failure message.
QString seenIn(const DownloadDialog* dialog)
{
    // With no downloader child, -1 is reported as the byte count. A typical result reads " (the
    // dialog was shown on page 1, 4096 bytes received)".
    const auto* downloader = dialog->findChild<BaseDownloader*>();
    return QStringLiteral(" (the dialog was %1 on page %2, %3 bytes received)")
        .arg(dialog->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
        .arg(dialogPage(dialog))
        .arg(downloader ? downloader->receivedBytes() : -1);
}
} // namespace

// Qt Test runs the private slots in declaration order, wrapping each test slot in init() and
// cleanup(). initTestCase() and cleanupTestCase() run once around them all.
class TestAutoInstallRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scanDownloadInstallCheckAndAddPrinter();
    void unsignedPackageRefusedThenAccepted();
    void packageTheHostLacksFails();
    void downloadCutTwiceFinishesWhole();
    // Supplies the name and scale columns read by QFETCH below, one run of the test per row.
    void namesFromOutsideShowAsText_data();
    void namesFromOutsideShowAsText();

private:
    // Scans on the main window's automatic install page and waits for the result rows.
    void scanForRows();
    // Null when no shown row carries exactly that name.
    DriverListItemWidget* row(const QString& name) const;
    // Presses the row's download button; steps drive the download dialog during the page's modal run of it and
    // return what went wrong (empty: nothing). The dialog is closed when the steps leave it open.
    QString downloadThrough(DriverListItemWidget* row, const std::function<QString(DownloadDialog*)>& steps);
    void shot(QWidget* widget, const QString& name) const { DownloadTestEnv::saveShot(widget, name); }

    // Started once in initTestCase and reset per test; it owns the services, the sample machine
    // and the download folder.
    DownloadTestEnv m_env;
    std::unique_ptr<BoxWatcher> m_boxes;
    std::unique_ptr<MainWidget> m_main;
    // Owned by m_main; cleared together with it in cleanup.
    AutoInstallWidget* m_page = nullptr;
};

void TestAutoInstallRoad::initTestCase()
{
    // Set before the environment starts, so the screenshots land beside the binaries under
    // artifacts/autoinstall.
    qputenv("TEVRANO_SHOT_DIR",
        QFile::encodeName(QDir::cleanPath(TestSupport::binDir() + QStringLiteral("/../artifacts/autoinstall"))));
    // Layout and screenshots run at scale 1. namesFromOutsideShowAsText changes the scale and
    // restores it to this value.
    QUIScale::m_scale = 1;
    // On failure the services' error text becomes the failure message.
    QVERIFY2(m_env.start(true), qPrintable(m_env.services().errorString()));
}

void TestAutoInstallRoad::cleanupTestCase()
{
    m_env.stop();
}

void TestAutoInstallRoad::init()
{
    // A fresh sample machine: the USB printer has no driver yet.
    QVERIFY(m_env.reset());
    // Created before the window, so boxes raised by any later step are recorded.
    m_boxes = std::make_unique<BoxWatcher>();
    m_main = std::make_unique<MainWidget>();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get(), TestSupport::waitMs()));
    m_page = m_main->findChild<AutoInstallWidget*>();
    QVERIFY(m_page);
    // The name check confirms that the widget found is the automatic install tab.
    QCOMPARE(m_page->objectName(), QStringLiteral("tab_autoInstall"));
    child<QStackedWidget>(m_main.get(), QStringLiteral("stackedWidget"))->setCurrentWidget(m_page);
}

void TestAutoInstallRoad::cleanup()
{
    // A checks dialog left visible by a test is closed before its window is destroyed.
    if (InstallFinshDialog* checks = shown<InstallFinshDialog>())
        checks->close();
    m_page = nullptr;
    // The window goes before the watcher.
    m_main.reset();
    m_boxes.reset();
    // Releases requests the services are holding, so none carries over into the next test.
    m_env.services().releaseStalls();
}

void TestAutoInstallRoad::scanForRows()
{
    press(m_page, "btnScan");
    // The switch to the scanning page happens synchronously on the press; the finish page only
    // follows after the scan.
    QCOMPARE(currentPage(m_page), QStringLiteral("pageScan"));
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(m_page), QStringLiteral("pageScanFinsh"), kRoadMs);
    QCOMPARE(currentFinishPage(m_page), QStringLiteral("pageScanSuccess"));
    // A successful scan marks step 2. The main road test checks step 1 while scanning, step 3
    // while the dialog is open and step 4 after install.
    QCOMPARE(markedStep(m_page), 2);
}

DriverListItemWidget* TestAutoInstallRoad::row(const QString& name) const
{
    // Rows come in the order the page lists them; the first row whose name matches is returned.
    for (DriverListItemWidget* found : rows(m_page)) {
        if (found->driverInfo().name == name)
            return found;
    }
    return nullptr;
}

QString TestAutoInstallRoad::downloadThrough(
    DriverListItemWidget* row, const std::function<QString(DownloadDialog*)>& steps)
{
    // Shared between this call and the timer lambda. The default text stays if no dialog shows up
    // within kRoadMs. If the button opens no modal dialog at all, press returns before the timer
    // fires and this default is returned.
    auto outcome = std::make_shared<QString>(QStringLiteral("no download dialog opened"));
    // Queued before the press, so it fires inside the dialog's modal event loop while press() is
    // still blocked.
    QTimer::singleShot(0, this, [outcome, steps] {
        DownloadDialog* dialog = nullptr;
        if (!waitFor([&] { return (dialog = shown<DownloadDialog>()) != nullptr; }))
            return;
        *outcome = steps(dialog);
        // Closing the dialog ends the modal run, which lets press() return. Steps that already hid
        // the dialog skip this.
        if (dialog->isVisible())
            dialog->close();
    });
    // The page runs the dialog modally: this returns once the dialog is hidden.
    press(row, "btnDownload");
    return *outcome;
}

void TestAutoInstallRoad::scanDownloadInstallCheckAndAddPrinter()
{
    shot(m_main.get(), QStringLiteral("road-1-main-window"));
    press(m_page, "btnScan");
    // Step 1 is marked synchronously by the scan press, before any result arrives.
    QCOMPARE(markedStep(m_page), 1);
    shot(m_main.get(), QStringLiteral("road-2-scanning"));
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(m_page), QStringLiteral("pageScanFinsh"), kRoadMs);
    QCOMPARE(child<QLabel>(m_page, QStringLiteral("labelPrinterType"))->text(),
        QStringLiteral("扫描到您的打印机型号为：爱普生EPSON L3150 Series"));
    // It fits: laid out, it stays whole.
    OutsideNames::settle();
    QCOMPARE(child<QLabel>(m_page, QStringLiteral("labelPrinterType"))->text(),
        QStringLiteral("扫描到您的打印机型号为：爱普生EPSON L3150 Series"));
    // Rows from the driver service, then the sites' row (both sites name their driver alike).
    QTRY_VERIFY_WITH_TIMEOUT(row(kSiteRow) != nullptr, kRoadMs);
    const QStringList names = rowNames(m_page);
    // The service's first driver heads the list, and its download URL points at the file host
    // service.
    QCOMPARE(names.first(), kPrinterRow);
    QVERIFY(names.contains(kUnsignedRow));
    QVERIFY(names.contains(kMissingRow));
    QCOMPARE(rows(m_page).first()->driverInfo().url.host(), m_env.services().host(QStringLiteral("filehost")));
    // Both sites were searched (the later one's answer may still be on its way).
    for (const char* site : {"drvsky", "dyjqd"}) {
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_env.services().requests(QLatin1String(site), QStringLiteral("/search")).isEmpty(), kRoadMs);
    }
    shot(m_main.get(), QStringLiteral("road-3-rows"));

    // Runs inside the modal dialog; each early return names the step that failed. The page marks
    // step 3 while the dialog is open.
    const QString outcome = downloadThrough(rows(m_page).first(), [this](DownloadDialog* dialog) -> QString {
        if (markedStep(m_page) != 3)
            return QStringLiteral("step 3 not marked while downloading");
        shot(dialog, QStringLiteral("road-4-dialog"));
        press(dialog, "btnStartDownload");
        shot(dialog, QStringLiteral("road-5-downloading"));
        if (!waitFor([&] { return dialogPage(dialog) == kPageDownloaded; }))
            return QStringLiteral("download did not finish") + seenIn(dialog);
        shot(dialog, QStringLiteral("road-6-downloaded"));
        // The dialog hides itself when the install ends, which the wait below relies on.
        press(dialog, "btnStartInstall");
        shot(dialog, QStringLiteral("road-7-installing"));
        if (!waitFor([&] { return !dialog->isVisible(); }))
            return QStringLiteral("installation did not finish") + seenIn(dialog);
        return QString();
    });
    // The watched box texts are appended so a failure shows what the page reported.
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome + QStringLiteral("; boxes: ") + m_boxes->texts().join(" | ")));
    QCOMPARE(markedStep(m_page), 4);
    QVERIFY(m_boxes->boxes().isEmpty());
    // The saved file must be byte-for-byte the package the file host served.
    QCOMPARE(TestSupport::readFile(m_env.downloadDir() + QStringLiteral("/Epson_L3150_Printer.zip")),
        m_env.servedPackage(QStringLiteral("packages/Epson_L3150_Printer.zip")));

    // The package's installer ran silently and added the printer's driver.
    const auto runs = m_env.journal(QStringLiteral("program.start"), {{"program", "dpinst64.exe"}});
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().value(QStringLiteral("arguments")).toArray(), QJsonArray {QStringLiteral("/SW")});
    QCOMPARE(m_env.journal(QStringLiteral("driver.install"), {{"name", MachineEdits::UsbPrinter}}).size(), 1);

    // The six checks, in the main window.
    InstallFinshDialog* checks = nullptr;
    // The checks dialog opens after the download dialog closes, as a child of the main window.
    QTRY_VERIFY_WITH_TIMEOUT((checks = shown<InstallFinshDialog>()) != nullptr, kRoadMs);
    QCOMPARE(checks->parentWidget(), m_main.get());
    // Waits until no check is left undecided. Every check must end as right or error, and only
    // check 1 is required to be right.
    QTRY_COMPARE_WITH_TIMEOUT(undecidedChecks(*checks), QList<int>(), kRoadMs);
    for (int check = 1; check <= 6; ++check)
        QVERIFY2(checks->rowState(check) == QLatin1String("right") || checks->rowState(check) == QLatin1String("error"),
            qPrintable(QStringLiteral("check %1: %2").arg(check).arg(checks->rowState(check))));
    QCOMPARE(checks->rowState(1), QStringLiteral("right"));
    shot(checks, QStringLiteral("road-8-checks"));
    shot(m_main.get(), QStringLiteral("road-9-main-window-installed"));

    // Closing the checks starts the add-printer helper elevated.
    press(checks, "pushButton");
    // Exactly one elevated start of the helper, made through a single runas shell execute.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_env.journal(QStringLiteral("program.start"), {{"program", "Tandrel"}, {"elevated", true}}).size(), 1, kRoadMs);
    QCOMPARE(m_env.journal(QStringLiteral("shell.execute"), {{"verb", "runas"}}).size(), 1);
}

void TestAutoInstallRoad::unsignedPackageRefusedThenAccepted()
{
    scanForRows();
    QVERIFY(row(kUnsignedRow));
    // Screenshots only boxes whose text contains the signature phrase. The refusal box is told
    // from the question by its prefix.
    m_boxes->onBox([this](QWidget* box, const BoxWatcher::Box& seen) {
        if (seen.text.contains(QStringLiteral("数字签名")))
            shot(box, seen.text.startsWith(QStringLiteral("已取消")) ? QStringLiteral("road-unsigned-refused")
                                                                     : QStringLiteral("road-unsigned-question"));
    });
    // The same steps serve both passes: download, then install, then wait for the dialog to hide.
    const auto downloadAndInstall = [](DownloadDialog* dialog) -> QString {
        press(dialog, "btnStartDownload");
        if (!waitFor([&] { return dialogPage(dialog) == kPageDownloaded; }))
            return QStringLiteral("download did not finish") + seenIn(dialog);
        press(dialog, "btnStartInstall");
        if (!waitFor([&] { return !dialog->isVisible(); }))
            return QStringLiteral("dialog stayed open") + seenIn(dialog);
        return QString();
    };

    // Declines the first box, the question naming the installer. The refusal notice follows,
    // making two boxes, no installer run, no checks dialog, and step 3 still marked.
    m_boxes->answerNext(false);
    QString outcome = downloadThrough(row(kUnsignedRow), downloadAndInstall);
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome + QStringLiteral("; boxes: ") + m_boxes->texts().join(" | ")));
    QCOMPARE(m_boxes->boxes().size(), 2);
    QVERIFY(m_boxes->texts().at(0).contains(QStringLiteral("dpinst64.exe")));
    QCOMPARE(m_boxes->texts().at(1), kUnsignedRefusedText);
    QVERIFY(m_env.journal(QStringLiteral("program.start"), {{"program", "dpinst64.exe"}}).isEmpty());
    QVERIFY(!shown<InstallFinshDialog>());
    QCOMPARE(markedStep(m_page), 3);

    // Asked again, and allowed: the installer runs, the machine refuses the unsigned driver itself.
    m_boxes->clear();
    // The second pass downloads into a fresh, empty folder.
    PathSettings::instance()->setDownloadDir(m_env.newFolder(QStringLiteral("again")));
    outcome = downloadThrough(row(kUnsignedRow), downloadAndInstall);
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome + QStringLiteral("; boxes: ") + m_boxes->texts().join(" | ")));
    // This time only the question box appears. The installer runs once, and the machine records a
    // skip for an unsigned driver instead of an install.
    QCOMPARE(m_boxes->boxes().size(), 1);
    const auto runs = m_env.journal(QStringLiteral("program.start"), {{"program", "dpinst64.exe"}});
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().value(QStringLiteral("arguments")).toArray(), QJsonArray {QStringLiteral("/SW")});
    QCOMPARE(m_env.journal(QStringLiteral("driver.skip"), {{"reason", "unsigned"}}).size(), 1);
    QVERIFY(m_env.journal(QStringLiteral("driver.install")).isEmpty());
    QCOMPARE(markedStep(m_page), 4);
}

void TestAutoInstallRoad::packageTheHostLacksFails()
{
    // The host answers 404, which ends the download at once, long before the page time-out.
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("webPageTimeout"), 3600));
    scanForRows();
    QVERIFY(row(kMissingRow));
    m_boxes->onBox([this](QWidget* box, const BoxWatcher::Box&) { shot(box, QStringLiteral("road-missing-failed")); });
    const QString outcome = downloadThrough(row(kMissingRow), [](DownloadDialog* dialog) -> QString {
        press(dialog, "btnStartDownload");
        if (!waitFor([&] { return !dialog->isVisible(); }))
            return QStringLiteral("dialog stayed open") + seenIn(dialog);
        return QString();
    });
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("webPageTimeout"), TestSupport::waitMs() / 1000));
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome + QStringLiteral("; boxes: ") + m_boxes->texts().join(" | ")));
    // Exactly one box appears, carrying the failure text.
    QCOMPARE(m_boxes->texts(), QStringList {kMissingText});
    const auto asked = m_env.services().requests(QStringLiteral("filehost"), "/drivers/Epson_L3150_Legacy.zip");
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.last().value(QStringLiteral("status")).toInt(), 404);
    // Hidden files count too, so no partial file may be left behind.
    QCOMPARE(QDir(m_env.downloadDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(m_env.journal(QStringLiteral("program.start")).isEmpty());
    QVERIFY(m_env.journal(QStringLiteral("driver.install")).isEmpty());
    // Nothing is run or installed, and the page stays on step 3.
    QCOMPARE(markedStep(m_page), 3);
    shot(m_main.get(), QStringLiteral("road-missing-page"));
}

void TestAutoInstallRoad::downloadCutTwiceFinishesWhole()
{
    scanForRows();
    // Plain path for the request log; the fault below matches a pattern, hence the escaped dot.
    const QString path = QStringLiteral("/drivers/Epson_L3150_Printer.zip");
    // Requests made before this test are skipped later through mid(before).
    const int before = m_env.services().requests(QStringLiteral("filehost"), path).size();
    // The file host drops the transfer after 300 for the next two requests, then serves normally.
    QVERIFY(m_env.services().addFault({{"service", "filehost"}, {"path", "/drivers/Epson_L3150_Printer\\.zip"},
        {"kind", "drop"}, {"after", 300}, {"times", 2}}));
    const QString outcome = downloadThrough(row(kPrinterRow), [this](DownloadDialog* dialog) -> QString {
        press(dialog, "btnStartDownload");
        if (!waitFor([&] { return dialogPage(dialog) == kPageDownloaded; }))
            return QStringLiteral("download did not finish") + seenIn(dialog);
        shot(dialog, QStringLiteral("road-cut-twice-downloaded"));
        return QString();
    });
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome + QStringLiteral("; boxes: ") + m_boxes->texts().join(" | ")));
    QCOMPARE(TestSupport::readFile(m_env.downloadDir() + QStringLiteral("/Epson_L3150_Printer.zip")),
        m_env.servedPackage(QStringLiteral("packages/Epson_L3150_Printer.zip")));
    const auto asked = m_env.services().requests(QStringLiteral("filehost"), path).mid(before);
    // Three requests, two dropped and one complete, and the file is still whole, so the download
    // survived both cuts.
    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked.at(0).value(QStringLiteral("outcome")).toString(), QStringLiteral("dropped"));
    QCOMPARE(asked.at(1).value(QStringLiteral("outcome")).toString(), QStringLiteral("dropped"));
    QCOMPARE(asked.at(2).value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
    QVERIFY(m_boxes->boxes().isEmpty());
}

void TestAutoInstallRoad::namesFromOutsideShowAsText_data()
{
    // Each row supplies one outside name at one scale.
    OutsideNames::addRowsAtScales();
}

void TestAutoInstallRoad::namesFromOutsideShowAsText()
{
    QFETCH(QString, name);
    QFETCH(double, scale);
    // The main window again, at the row's scale (the page's rows take it when they are made).
    QUIScale::m_scale = float(scale);
    const auto restoreScale = qScopeGuard([] { QUIScale::m_scale = 1; });
    // Replaces the window built in init, which is destroyed here.
    m_main = std::make_unique<MainWidget>();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_page = m_main->findChild<AutoInstallWidget*>();
    QVERIFY(m_page);
    child<QStackedWidget>(m_main.get(), QStringLiteral("stackedWidget"))->setCurrentWidget(m_page);
    // The attached printer reports the name, and the driver service lists one driver under it.
    QJsonObject machine = m_env.machine().read();
    // The attached printer now reports the row's name.
    renameUsbPrinter(machine, name);
    QVERIFY(m_env.machine().write(machine));
    const QJsonObject driver {{QStringLiteral("name"), name},
        {QStringLiteral("download_url"),
            m_env.services().url(QStringLiteral("filehost")) + QStringLiteral("/drivers/Epson_L3150_Printer.zip")}};
    const QJsonObject answer {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("success")},
        {QStringLiteral("data"), QJsonArray {driver}}};
    // A times value of -1 keeps the canned answer for every query, so the scan lists one driver
    // under that name.
    QVERIFY(m_env.services().addFault({{"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "json"},
        {"body", answer}, {"times", -1}}));
    // Width before the scan, for widthProblem to compare against.
    const int formWidth = m_main->width();

    press(m_page, "btnScan");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(m_page), QStringLiteral("pageScanFinsh"), kRoadMs);
    QCOMPARE(currentFinishPage(m_page), QStringLiteral("pageScanSuccess"));
    QTRY_VERIFY_WITH_TIMEOUT(row(name) != nullptr, kRoadMs);
    OutsideNames::settle();
    shot(m_main.get(), QStringLiteral("names-") + OutsideNames::shotTag());

    // The header names the brand before the model, as the page does for every printer.
    const QString brand = name.split(QLatin1Char(' ')).first();
    const QString header = name.contains(QLatin1Char(' '))
        ? QStringLiteral("扫描到您的打印机型号为：%1%2").arg(PrinterBrandTable().displayName(brand), name)
        : QStringLiteral("扫描到您的打印机型号为：%1").arg(name);
    // Both the header and the row's driver label must show their text whole, and the form must
    // keep its width.
    QString problem = OutsideNames::labelProblem(child<QLabel>(m_page, QStringLiteral("labelPrinterType")), header);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = OutsideNames::labelProblem(child<QLabel>(row(name), QStringLiteral("labelDriverName")), name);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = OutsideNames::widthProblem(m_main.get(), formWidth);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Builds the application object and runs the test slots in order.
QTEST_MAIN(TestAutoInstallRoad)
#include "tst_autoinstallroad.moc"
