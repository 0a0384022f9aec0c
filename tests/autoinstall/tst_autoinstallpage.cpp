/*
 * Tests the automatic driver install page end to end, against a scripted test machine and local
 * HTTP services. Each case gets a freshly written machine description and cleared service faults
 * from init(); service configuration, the machine, the services and the one-worker thread pool
 * live for the whole run. Some cases drive the page through its buttons and wait for the scan to
 * end. Others call its report slots directly to pin down counting rules.
 */
#include "AutoInstallKit.h"
#include "TestMachine.h"
#include "TestServices.h"
#include "TestSupport.h"

#include "download/DownloadDialog.h"
#include "settings/InitManager.h"
#include "tasks/ThreadPool.h"
#include "web/MWebView.h"

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using namespace AutoInstallKit;

namespace {
// Upper bound for every poll that waits on a scan; the web page timeout in initTestCase is derived
// from it as well.
const int kScanMs = TestSupport::waitMs();
const QString kUsbPrinter = QStringLiteral("EPSON L3150 Series");
// What the stand-in services list for the USB printer: the driver service first, then the sites, which both
// name their driver alike (one row).
const QString kSiteRow = QStringLiteral("EPSON L3150 Series 打印驱动");
// Order matters: tests compare the row list exactly, service rows first, then the single site row.
const QStringList kServiceRows = {QStringLiteral("EPSON L3150 Series 打印机驱动 (Win10/11 64位)"),
    QStringLiteral("EPSON L3150 Series 扫描仪驱动"), QStringLiteral("EPSON L3150 Series 打印机驱动 (未签名测试版)"),
    QStringLiteral("EPSON L3150 Series 打印机驱动 (旧版)")};

QString shotDir()
{
    // Screenshots go to an artifacts folder beside the binary folder; cleanPath folds the "..", so
    // the path has no dotted segment.
    return QDir::cleanPath(TestSupport::binDir() + QStringLiteral("/../artifacts/autoinstall"));
}

void saveShot(QWidget* widget, const QString& name)
{
    // mkpath creates every missing level and succeeds if the folder already exists, so each shot
    // can call it.
    QDir().mkpath(shotDir());
    widget->grab().save(shotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QProgressBar* bar(const QWidget* page)
{
    return child<QProgressBar>(page, QStringLiteral("progressBar"));
}

void click(const QWidget* page, const char* button)
{
    child<QPushButton>(page, QLatin1String(button))->click();
}

// Browser views of site scanners (and downloaders) that exist now.
int hiddenViews()
{
    int views = 0;
    // Counts only top-level MWebView widgets; a view parented inside another widget would not be
    // counted.
    for (QWidget* widget : QApplication::topLevelWidgets())
        views += qobject_cast<MWebView*>(widget) ? 1 : 0;
    return views;
}

DownloadInfo record(const QString& name)
{
    // The URL is a fixed dummy; these records are only fed to the report slots and never fetched
    // by the tests that use them.
    return DownloadInfo {name, QString(), QUrl(QStringLiteral("http://127.0.0.26:8080/dl/a.zip"))};
}
} // namespace

// The slots run in declaration order, and later cases rely on views and faults left by earlier
// ones being gone.
class TestAutoInstallPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void formAtStart();
    void progressTicksAndRecordsRaiseTheBar();
    void repeatedNamesGiveOneRow();
    void scanListsServiceRowsThenSiteRows();
    void twentyDriversNeedNoSites();
    void scanEndsWhenBothSitesFindNothing_data();
    void scanEndsWhenBothSitesFindNothing();
    void noPrinterShowsTheFailPage();
    void emptyPrinterNameEndsOnTheFailPage();
    void cancelReturnsToTheStartPage();
    void reportsOfAnEarlierScanAreIgnored();
    void noResultCountBelongsToOneScan();
    void lateCompleteAnswerKeepsTheDownloadStep();
    void linksLeadWhereTheyName_data();
    void linksLeadWhereTheyName();

private:
    // Writes the sample machine, optionally changed first, and clears the journal, so journal
    // checks only see the current case.
    void resetMachine(const std::function<void(QJsonObject&)>& change = nullptr);
    // Polls until the page shows the finish page, failing after kScanMs.
    void waitForScanEnd(const AutoInstallWidget& page);

    std::unique_ptr<TestMachine> m_machine;
    TestServices m_services;
};

void TestAutoInstallPage::initTestCase()
{
    // Registering these types lets them travel through queued signal connections between the
    // pool's worker and the GUI thread.
    qRegisterMetaType<FailFlags>("FailFlags");
    qRegisterMetaType<DownloadInfo>("DownloadInfo");
    m_machine = std::make_unique<TestMachine>();
    QVERIFY(m_machine->isValid());
    InitManager::instance();
    QVERIFY2(m_services.start(), qPrintable(m_services.errorString()));
    // Both site bases point at the local services with a trailing slash; cases that change them
    // must restore these values.
    QVERIFY(m_services.setConfigValue(QStringLiteral("drvskySite"), m_services.url(QStringLiteral("drvsky")) + "/"));
    QVERIFY(m_services.setConfigValue(QStringLiteral("dyjqdSite"), m_services.url(QStringLiteral("dyjqd")) + "/"));
    // The setting is in whole seconds, so integer division applies: 30000 ms gives 30, and
    // anything under 1000 ms gives 0.
    QVERIFY(m_services.setConfigValue(QStringLiteral("webPageTimeout"), TestSupport::waitMs() / 1000));
    // One worker: the tasks of consecutive scans run strictly one after another, so a test knows which
    // reports have arrived when a later scan ends.
    ThreadPool::instance()->start(1);
}

void TestAutoInstallPage::cleanupTestCase()
{
    // The pool is stopped before the services so no task is left talking to a closed server.
    ThreadPool::instance()->stop();
    m_services.stop();
}

void TestAutoInstallPage::init()
{
    resetMachine();
    // Faults are added with a use count, and one left unused by an earlier case would otherwise
    // answer in this one.
    QVERIFY(m_services.clearFaults());
}

void TestAutoInstallPage::resetMachine(const std::function<void(QJsonObject&)>& change)
{
    QJsonObject machine = TestMachine::sample();
    if (change)
        change(machine);
    QVERIFY(m_machine->write(machine));
    QVERIFY(m_machine->clearJournal());
}

void TestAutoInstallPage::waitForScanEnd(const AutoInstallWidget& page)
{
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(&page), QStringLiteral("pageScanFinsh"), kScanMs);
}

void TestAutoInstallPage::formAtStart()
{
    AutoInstallWidget page;
    // Checks the page's fixed form: name, size, the start and fail pages, no marked step and the
    // button's texts and sizes.
    QCOMPARE(page.objectName(), QStringLiteral("AutoInstallWidget"));
    QCOMPARE(page.size(), QSize(1000, 522));
    QCOMPARE(currentPage(&page), QStringLiteral("pageStart"));
    QCOMPARE(currentFinishPage(&page), QStringLiteral("pageScanFail"));
    QCOMPARE(markedStep(&page), 0);
    QCOMPARE(child<QLabel>(&page, "label_step_1")->text(), QStringLiteral("01 扫描打印机"));
    QCOMPARE(child<QPushButton>(&page, "btnScan")->text(), QStringLiteral("立即扫描"));
    QCOMPARE(child<QPushButton>(&page, "btnScan")->minimumSize(), QSize(186, 58));
    QCOMPARE(child<QWidget>(&page, "widgetStep")->height(), 93);
    QCOMPARE(child<QLabel>(&page, "labelPrinterType")->text(), QStringLiteral("未发现可用打印机"));
    QVERIFY(child<QLabel>(&page, "label_4")->text().contains(QStringLiteral("href=\"linkManualMode\"")));
    QCOMPARE(bar(&page)->value(), 0);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, TestSupport::waitMs()));
    saveShot(&page, QStringLiteral("page-1-start"));
}

void TestAutoInstallPage::progressTicksAndRecordsRaiseTheBar()
{
    AutoInstallWidget page;
    // Each call shows tick times 10, so nine calls take the bar from 0 to 80.
    for (int tick = 0; tick <= 8; ++tick) {
        page.onTimeOut();
        QCOMPARE(bar(&page)->value(), tick * 10);
    }
    // After the last tick the first record lifts 80 to 86; the bar then stays (86 is not below 85).
    page.onInfoGet(record(QStringLiteral("a")));
    QCOMPARE(bar(&page)->value(), 86);
    page.onInfoGet(record(QStringLiteral("b")));
    QCOMPARE(bar(&page)->value(), 86);
    bar(&page)->setValue(84);
    page.onInfoGet(record(QStringLiteral("c")));
    QCOMPARE(bar(&page)->value(), 90);
    page.onAllLoad();
    QCOMPARE(bar(&page)->value(), 100);
}

void TestAutoInstallPage::repeatedNamesGiveOneRow()
{
    AutoInstallWidget page;
    page.onInfoGet(record(QStringLiteral("EPSON L3150")));
    page.onInfoGet(record(QStringLiteral("EPSON L3150")));
    page.onInfoGet(record(QStringLiteral("epson l3150")));
    // Duplicates are matched by exact, case-sensitive name: the second record is dropped, the
    // lower-case one is kept.
    QCOMPARE(rowNames(&page), (QStringList {QStringLiteral("EPSON L3150"), QStringLiteral("epson l3150")}));
    // Every record moves the bar, also the one that gave no row.
    QCOMPARE(bar(&page)->value(), 18);
}

void TestAutoInstallPage::scanListsServiceRowsThenSiteRows()
{
    AutoInstallWidget page;
    // The page is shown at its form size so the screenshots match the layout checked in
    // formAtStart.
    page.resize(1000, 522);
    page.show();
    click(&page, "btnScan");
    QCOMPARE(currentPage(&page), QStringLiteral("pageScan"));
    QCOMPARE(markedStep(&page), 1);
    saveShot(&page, QStringLiteral("page-2-scanning"));

    waitForScanEnd(page);
    QCOMPARE(currentFinishPage(&page), QStringLiteral("pageScanSuccess"));
    QCOMPARE(child<QLabel>(&page, "labelPrinterType")->text(), QStringLiteral("扫描到您的打印机型号为：爱普生") + kUsbPrinter);
    QCOMPARE(child<QLabel>(&page, "labelSupport")->text(), QStringLiteral("匹配到以下打印机驱动, 请选择安装对应的型号安装"));
    QVERIFY(!child<QLabel>(&page, "labelSysInfo")->isVisible());
    QCOMPARE(markedStep(&page), 2);
    QCOMPARE(rowNames(&page), kServiceRows + QStringList {kSiteRow});
    // The sites were searched in hidden views.
    QVERIFY(hiddenViews() > 0);
    const auto hostOf = [](const DriverListItemWidget* row) { return row->driverInfo().url.host(); };
    // The first row is a service row, so its download URL points at the file host from
    // serviceAnswer.
    QCOMPARE(hostOf(rows(&page).first()), m_services.host(QStringLiteral("filehost")));
    // The site that answered first gives the row.
    QVERIFY(QStringList({m_services.host(QStringLiteral("drvsky")), m_services.host(QStringLiteral("dyjqd"))})
                .contains(hostOf(rows(&page).last())));
    saveShot(&page, QStringLiteral("page-3-found"));
}

void TestAutoInstallPage::twentyDriversNeedNoSites()
{
    const QString model = QStringLiteral("EPSON L3150 Twenty");
    // The replacement text goes into every device string, so the printer label shows the new
    // model.
    resetMachine([&](QJsonObject& machine) { renameUsbPrinter(machine, model); });
    // The one answer the service gives this scan lists 20 drivers.
    QVERIFY(m_services.addFault({{"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "json"},
        {"body", serviceAnswer(m_services.url(QStringLiteral("filehost")), QStringLiteral("EPSON L3150 驱动"), 20)},
        {"times", 1}}));
    // The views of earlier tests' scanners are gone.
    QTRY_COMPARE_WITH_TIMEOUT(hiddenViews(), 0, kScanMs);
    AutoInstallWidget page;
    click(&page, "btnScan");
    waitForScanEnd(page);
    QCOMPARE(currentFinishPage(&page), QStringLiteral("pageScanSuccess"));
    // Twenty service rows are enough: the scan ends without adding any site row.
    QCOMPARE(rowNames(&page).size(), 20);
    QCOMPARE(rowNames(&page).first(), QStringLiteral("EPSON L3150 驱动 1"));
    QCOMPARE(child<QLabel>(&page, "labelPrinterType")->text(), QStringLiteral("扫描到您的打印机型号为：爱普生") + model);
    // No site scanner was made: no hidden browser view exists.
    QCOMPARE(hiddenViews(), 0);
}

void TestAutoInstallPage::scanEndsWhenBothSitesFindNothing_data()
{
    QTest::addColumn<int>("serviceRows");
    QTest::addColumn<bool>("sitesReachable");
    QTest::addColumn<QString>("finishPage");
    // With no service rows and nothing from the sites the scan fails; two service rows alone end
    // on the success page.
    QTest::newRow("service empty, sites know nothing") << 0 << true << "pageScanFail";
    QTest::newRow("service empty, sites unreachable") << 0 << false << "pageScanFail";
    QTest::newRow("service short, sites know nothing") << 2 << true << "pageScanSuccess";
}

void TestAutoInstallPage::scanEndsWhenBothSitesFindNothing()
{
    QFETCH(int, serviceRows);
    QFETCH(bool, sitesReachable);
    QFETCH(QString, finishPage);
    // A model neither site knows: their result pages come back empty.
    resetMachine([](QJsonObject& machine) { renameUsbPrinter(machine, QStringLiteral("Ricoh SP 111")); });
    // Each site's search answers 404 once, so neither finds a driver.
    for (const char* site : {"drvsky", "dyjqd"}) {
        QVERIFY(m_services.addFault(
            {{"service", QLatin1String(site)}, {"path", "/search"}, {"kind", "status"}, {"code", 404}, {"times", 1}}));
    }
    QVERIFY(m_services.addFault({{"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "json"},
        {"body", serviceAnswer(m_services.url(QStringLiteral("filehost")), QStringLiteral("Ricoh SP 111"), serviceRows)},
        {"times", 1}}));
    if (!sitesReachable) {
        // Nothing listens there any more.
        QVERIFY(m_services.setConfigValue(QStringLiteral("drvskySite"), QStringLiteral("https://127.0.0.25:1/")));
        QVERIFY(m_services.setConfigValue(QStringLiteral("dyjqdSite"), QStringLiteral("http://127.0.0.26:1/")));
    }
    AutoInstallWidget page;
    click(&page, "btnScan");
    waitForScanEnd(page);
    QCOMPARE(currentFinishPage(&page), finishPage);
    // The sites add no rows, so the row count is exactly what the service returned.
    QCOMPARE(rowNames(&page).size(), serviceRows);
    QVERIFY(child<QPushButton>(&page, "btnScan")->isEnabled());
    // init() resets neither setting, so the site addresses are set back for the cases that follow.
    QVERIFY(m_services.setConfigValue(QStringLiteral("drvskySite"), m_services.url(QStringLiteral("drvsky")) + "/"));
    QVERIFY(m_services.setConfigValue(QStringLiteral("dyjqdSite"), m_services.url(QStringLiteral("dyjqd")) + "/"));
}

void TestAutoInstallPage::noPrinterShowsTheFailPage()
{
    resetMachine([](QJsonObject& machine) {
        QJsonArray devices;
        for (const QJsonValue& value : machine.value(QStringLiteral("devices")).toArray()) {
            const QString id = value.toObject().value(QStringLiteral("DeviceID")).toString();
            // Removes every device whose DeviceID holds that vendor tag or starts with USBPRINT\,
            // leaving no printer to find.
            if (!id.contains(QLatin1String("VID_04B8")) && !id.startsWith(QLatin1String("USBPRINT\\")))
                devices.append(value);
        }
        machine.insert(QStringLiteral("devices"), devices);
    });
    AutoInstallWidget page;
    page.resize(1000, 522);
    page.show();
    click(&page, "btnScan");
    waitForScanEnd(page);
    QCOMPARE(currentFinishPage(&page), QStringLiteral("pageScanFail"));
    QCOMPARE(child<QLabel>(&page, "labelPrinterType")->text(), QStringLiteral("未能自动发现可用的打印机"));
    const QString support = child<QLabel>(&page, "labelSupport")->text();
    QVERIFY(support.contains(QStringLiteral("href=\"linkManualMode\"")));
    QVERIFY(support.contains(QStringLiteral("href=\"linkContact\"")));
    // The links on the fail page are styled without underlining.
    QVERIFY(!support.contains(QStringLiteral("underline")));
    // The strip keeps the scan step.
    QCOMPARE(markedStep(&page), 1);
    saveShot(&page, QStringLiteral("page-4-not-found"));
}

void TestAutoInstallPage::emptyPrinterNameEndsOnTheFailPage()
{
    // Counts earlier queries so the later comparison can prove this case added none.
    const int searches = m_services.requests(QStringLiteral("driverapi"), QStringLiteral("/api/Tevrano/query")).size();
    AutoInstallWidget page;
    // No name to search for: the service is not asked, and the scan ends.
    page.onPrinterNameRecved(QStringLiteral("  "));
    QCOMPARE(currentPage(&page), QStringLiteral("pageScanFinsh"));
    QCOMPARE(currentFinishPage(&page), QStringLiteral("pageScanFail"));
    QCOMPARE(m_services.requests(QStringLiteral("driverapi"), QStringLiteral("/api/Tevrano/query")).size(), searches);
}

void TestAutoInstallPage::cancelReturnsToTheStartPage()
{
    AutoInstallWidget page;
    click(&page, "btnScan");
    QCOMPARE(currentPage(&page), QStringLiteral("pageScan"));
    // Cancelling mid-scan resets the bar and the strip, as the next checks show.
    click(&page, "btnCancel");
    QCOMPARE(currentPage(&page), QStringLiteral("pageStart"));
    QCOMPARE(bar(&page)->value(), 0);
    QCOMPARE(markedStep(&page), 0);
    // A scan can start again at once.
    click(&page, "btnScan");
    QCOMPARE(currentPage(&page), QStringLiteral("pageScan"));
    waitForScanEnd(page);
    QCOMPARE(currentFinishPage(&page), QStringLiteral("pageScanSuccess"));
}

void TestAutoInstallPage::reportsOfAnEarlierScanAreIgnored()
{
    const int before = m_services.requests(QStringLiteral("driverapi"), QStringLiteral("/api/Tevrano/query")).size();
    // The first scan's service answer is slow and names drivers no later scan gets.
    const QByteArray stale = QJsonDocument(
        serviceAnswer(m_services.url(QStringLiteral("filehost")), QStringLiteral("STALE"), 20)).toJson(QJsonDocument::Compact);
    // The stale answer is served once, to the first scan's query.
    QVERIFY(m_services.addFault({{"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "json"},
        {"body", serviceAnswer(m_services.url(QStringLiteral("filehost")), QStringLiteral("STALE"), 20)},
        {"times", 1}}));
    // The throttle rate is a sixth of the served body's size; the body and stale are built alike,
    // so the sizes match.
    QVERIFY(m_services.addFault({{"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "throttle"},
        {"rate", stale.size() / 6}, {"times", 1}}));
    AutoInstallWidget page;
    click(&page, "btnScan");
    // Three ticks in: the printer is named and its service query (six seconds long) is under way.
    QTRY_VERIFY_WITH_TIMEOUT(bar(&page)->value() >= 30, kScanMs);
    click(&page, "btnCancel");
    click(&page, "btnScan");
    // The one worker ends the first query before it runs the second scan's tasks: when the second scan
    // ends, every report of the first has been delivered.
    waitForScanEnd(page);
    QCOMPARE(currentFinishPage(&page), QStringLiteral("pageScanSuccess"));
    // The first scan did ask the service (and got the slow answer), the second asked again.
    const auto queries = m_services.requests(QStringLiteral("driverapi"), QStringLiteral("/api/Tevrano/query")).mid(before);
    // Exactly two new queries: one from each scan.
    QCOMPARE(queries.size(), 2);
    int slow = 0;
    for (const QJsonObject& query : queries)
        slow += query.value(QStringLiteral("faults")).toArray().contains(QStringLiteral("json")) ? 1 : 0;
    QCOMPARE(slow, 1);
    // The rows equal a normal scan's, with no STALE entry, so the first scan's late reports added
    // nothing.
    QCOMPARE(rowNames(&page), kServiceRows + QStringList {kSiteRow});
}

void TestAutoInstallPage::noResultCountBelongsToOneScan()
{
    AutoInstallWidget page;
    page.onNoResult();
    // Stopping resets the no-result count, so the earlier report does not count toward the new
    // run.
    page.onStop();
    // The first no-result report of a new run is its first.
    page.onNoResult();
    QCOMPARE(currentPage(&page), QStringLiteral("pageStart"));
    // Both sites of one run without a result: the run ends.
    page.onNoResult();
    // The run ends with no rows, so the fail page is shown.
    QCOMPARE(currentPage(&page), QStringLiteral("pageScanFinsh"));
    QCOMPARE(currentFinishPage(&page), QStringLiteral("pageScanFail"));
}

void TestAutoInstallPage::lateCompleteAnswerKeepsTheDownloadStep()
{
    AutoInstallWidget page;
    page.onInfoGet(record(QStringLiteral("EPSON L3150")));
    page.onAllLoad();
    // A complete answer after one record marks step 2.
    QCOMPARE(markedStep(&page), 2);
    // The dialog runs modally: close it from inside its run, without installing.
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<DownloadDialog*>(widget) && widget->isVisible())
                widget->close();
        }
    });
    // Opening the download returns only after the dialog closes, and moves the strip to step 3.
    rows(&page).first()->onDownload();
    QCOMPARE(markedStep(&page), 3);
    // The other site's complete answer comes late.
    page.onAllLoad();
    QCOMPARE(currentFinishPage(&page), QStringLiteral("pageScanSuccess"));
    // The late answer must not move the strip back to 2.
    QCOMPARE(markedStep(&page), 3);
}

void TestAutoInstallPage::linksLeadWhereTheyName_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("manual");
    QTest::addColumn<int>("fixed");
    QTest::addColumn<int>("contact");
    QTest::newRow("manual mode") << "linkManualMode" << 1 << 0 << 0;
    QTest::newRow("repair page") << "linkFixedMode" << 0 << 1 << 0;
    QTest::newRow("contact") << "linkContact" << 0 << 0 << 1;
    // Link names are matched case-sensitively; the lower-case name triggers nothing.
    QTest::newRow("other text") << "linkmanualmode" << 0 << 0 << 0;
}

void TestAutoInstallPage::linksLeadWhereTheyName()
{
    QFETCH(QString, link);
    QFETCH(int, manual);
    QFETCH(int, fixed);
    QFETCH(int, contact);
    AutoInstallWidget page;
    QSignalSpy toManual(&page, &AutoInstallWidget::signalToManualMode);
    QSignalSpy toFixed(&page, &AutoInstallWidget::signalToFixedMode);
    // The signal is emitted directly, the same way a click on the link would report it.
    emit child<QLabel>(&page, "label_advice_3")->linkActivated(link);
    QCOMPARE(toManual.count(), manual);
    QCOMPARE(toFixed.count(), fixed);
    int opened = 0;
    // Counts the journal's URL-open entries whose key names the contact page; one is expected only
    // for the contact link.
    for (const QJsonObject& entry : m_machine->journal(QStringLiteral("halvorn.openUrl")))
        opened += entry.value(QStringLiteral("key")).toString() == QLatin1String("chatwithus") ? 1 : 0;
    QCOMPARE(opened, contact);
    // The fail page's button leads to the manual page as well.
    click(&page, "btnToManualMode");
    // The button adds one manual-mode signal on top of whatever the link gave.
    QCOMPARE(toManual.count(), manual + 1);
}

// Builds the application object the widgets need and runs the private slots in order.
QTEST_MAIN(TestAutoInstallPage)
#include "tst_autoinstallpage.moc"
