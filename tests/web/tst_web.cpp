/*
 * Drives the web-page downloaders, scanners and views against local test services (a file host,
 * two sites and report APIs) started once for the whole run. initTestCase starts the services and
 * writes the site addresses and the page time-out into their config. init gives each test a fresh
 * download folder, clears injected faults and resets the time-out. Tests inject faults (drop,
 * throttle, stall, status) by service and path pattern, start a downloader or scanner, and wait on
 * QSignalSpy counts within kPageMs. They then compare the emitted signals, the files on disk and
 * the requests the services logged; one test runs the separate download_probe program and judges
 * how it exits.
 */
#include "TestServices.h"
#include "TestSupport.h"

#include "net/DownloadInfo.h"
#include "web/DrvskyDownloader.h"
#include "web/DrvskyScanner.h"
#include "web/DyjqdScanner.h"
#include "web/FastDownloader.h"
#include "web/MWebView.h"
#include "web/OwnResourceDownloader.h"
#include "web/WebControl.h"
#include "web/WebView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// One wait limit, in milliseconds, for every page, signal and request poll in this file; its size
// comes from TestSupport.
const int kPageMs = TestSupport::waitMs();
// Sizes in bytes. The small file arrives at once, and the throttled one at kThrottleRate (40000
// bytes a second) takes about ten seconds. The cut file is 2 MiB (2097152 bytes), and a drop fault
// ends each cut response after kCutAfter bytes.
constexpr int kSmallFile = 300000;
constexpr int kThrottledFile = 400000;
constexpr int kThrottleRate = 40000;
constexpr int kCutFile = 2 * 1024 * 1024;
constexpr int kCutAfter = 32768;

// Builds test content where byte i is (i * 7 + 3) & 0xff. Bytes 0, 1 and 2 are 3, 10 and 17, and
// byte 37 is 262 & 0xff = 6. Because 7 is odd, the pattern runs through all 256 values before it
// repeats, so a chunk written at an offset that is not a multiple of 256 shows up as a mismatch.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return data;
}

// Builds the row a downloader or scanner takes; only name and url are filled, and every other
// field keeps DownloadInfo's defaults.
DownloadInfo row(const QString& name, const QString& url)
{
    DownloadInfo info;
    info.name = name;
    info.url = QUrl(url);
    return info;
}

// Counts the load reports of the pages it drives, new windows included.
class CountingControl : public WebControl
{
public:
    using WebControl::WebControl;
    int finished = 0;
    bool lastOk = false;
    // The base handler runs first, so finished and lastOk change only after WebControl has dealt
    // with the load.
    void onLoadFinished(bool ok) override
    {
        WebControl::onLoadFinished(ok);
        lastOk = ok;
        ++finished;
    }
};
// Counts the page loads a downloader has seen start.
template <class Downloader> class StartWatch : public Downloader
{
public:
    using Downloader::Downloader;
    int started = 0;
    // Calls the downloader's own handler before counting, so a watched downloader acts like an
    // unwatched one apart from the counter.
    void onLoadStarted() override
    {
        Downloader::onLoadStarted();
        ++started;
    }
};

// Builds a downloader of the given type behind a StartWatch and hands back, through started, a
// reader of its start count. The reader holds a raw pointer to the object, so it may only be
// called while the returned unique_ptr still owns it.
template <class Downloader>
std::unique_ptr<BaseDownloader> watched(const DownloadInfo& info, const QString& destDir, std::function<int()>& started)
{
    auto downloader = std::make_unique<StartWatch<Downloader>>(info, destDir);
    StartWatch<Downloader>* watch = downloader.get();
    started = [watch] { return watch->started; };
    return downloader;
}
} // namespace

class TestWeb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void jsStringQuotesEveryBreakout_data();
    void jsStringQuotesEveryBreakout();
    void newWindowsKeepTheTwoLatestViews();
    void replacedViewNoLongerDrivesItsControl();
    void failedLoadKeepsPageState();
    void pageWithUnknownCaFailsToLoad();
    void inspectableViewShowsErrorIconAndOpensNoWindow();

    void progressLagsOneReportAndTimesTheRest();
    void interruptionsResumeThreeTimesThenFail();
    void cutDownloads_data();
    void cutDownloads();
    void cutDownloadExitsCleanly_data();
    void cutDownloadExitsCleanly();
    void downloadersTakeOnlyTheirOwnPagesOffers();
    void pageThatOffersTwiceKeepsTheFirst();
    void ownResourceDownloadsWholeFile();
    void ownResourcePageInsteadOfFileFailsAtOnce_data();
    void ownResourcePageInsteadOfFileFailsAtOnce();
    void pauseResumeStillCompletes();
    void stopReportsCancelledOnly();
    void drvskyClicksThroughAndReports();
    void drvskyStoppedDownloadSendsNoReport();
    void drvskyMissingButtonTimesOut();
    void stalledSourcePageTimesOut();
    void stopBeforeOfferRefusesLaterDownloads_data();
    void stopBeforeOfferRefusesLaterDownloads();
    void fastDownloaderFlows_data();
    void fastDownloaderFlows();
    void fastDownloaderSelect_data();
    void fastDownloaderSelect();
    void answerWithoutQuestionOrEntryClicksNothing();

    void drvskyScannerRows();
    void scannerNoResult_data();
    void scannerNoResult();
    void scannerKeywordStaysText_data();
    void scannerKeywordStaysText();
    void dyjqdScannerRows();
    void scannerLinksResolveAgainstThePage_data();
    void scannerLinksResolveAgainstThePage();
    void emptyKeywordStaysIdle();

private:
    QString fileUrl(const QString& name, const QByteArray& data);
    QList<QJsonObject> waitRequests(const QString& service, const QString& path, int count);
    // Lists only plain files of the current test's folder; m_downloads must already have been set
    // by init.
    QStringList downloadedFiles() const { return QDir(m_downloads->path()).entryList(QDir::Files); }

    // Local servers shared by every test in the run. Faults and config written to them stay until
    // init clears or resets them.
    TestServices m_services;
    // Replaced in each init, so each test function and each data row writes into an empty folder
    // that goes away when the next one is made.
    std::unique_ptr<QTemporaryDir> m_downloads;
};

void TestWeb::initTestCase()
{
    // Registered under its name so QSignalSpy can record signals whose argument is a DownloadInfo,
    // both by member pointer and in the SIGNAL() form the scanner tests use.
    qRegisterMetaType<DownloadInfo>("DownloadInfo");
    // The services set HOME (and its NSS database with the test CA) before the browser engine starts.
    QVERIFY2(m_services.start(), qPrintable(m_services.errorString()));
    // The sites' addresses, each with a trailing slash, go into the services' config, so code that
    // reads these keys reaches the local servers.
    QVERIFY(m_services.setConfigValue(QStringLiteral("drvskySite"), m_services.url(QStringLiteral("drvsky")) + "/"));
    QVERIFY(m_services.setConfigValue(QStringLiteral("dyjqdSite"), m_services.url(QStringLiteral("dyjqd")) + "/"));
    // webPageTimeout is in seconds: a wait of 30000 ms gives 30.
    QVERIFY(m_services.setConfigValue(QStringLiteral("webPageTimeout"), TestSupport::waitMs() / 1000));
}

void TestWeb::cleanupTestCase()
{
    m_services.stop();
}

void TestWeb::init()
{
    // A new QTemporaryDir for each test; the previous one is removed when the unique_ptr lets it
    // go.
    m_downloads = std::make_unique<QTemporaryDir>();
    QVERIFY(m_downloads->isValid());
    // Faults from the previous test are cleared and the time-out is reset, because several tests
    // lower it to 3 seconds or raise it to 3600.
    QVERIFY(m_services.clearFaults());
    QVERIFY(m_services.setConfigValue(QStringLiteral("webPageTimeout"), TestSupport::waitMs() / 1000));
}

QString TestWeb::fileUrl(const QString& name, const QByteArray& data)
{
    // The file host serves files from filesDir, so writing a file here is enough to publish it
    // under /files/.
    QFile file(m_services.filesDir() + QLatin1Char('/') + name);
    // A failed or short write returns an empty address. stopBeforeOfferRefusesLaterDownloads
    // compares the address itself, and the other callers fail later when the download does not
    // match.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return m_services.url(QStringLiteral("filehost")) + QStringLiteral("/files/") + name;
}

// Polls the services' request log every 50 ms until it holds count entries or kPageMs has passed.
// It returns the last list read, which may be shorter, so callers check its size or take its last
// entry. qWait keeps the event loop running, so downloader signals are still delivered while it
// polls.
QList<QJsonObject> TestWeb::waitRequests(const QString& service, const QString& path, int count)
{
    QList<QJsonObject> found;
    QElapsedTimer clock;
    clock.start();
    while ((found = m_services.requests(service, path)).size() < count && clock.elapsed() < kPageMs)
        QTest::qWait(50);
    return found;
}

// Each row pairs a text with the single-quoted JavaScript literal jsString must make of it. Quotes
// and backslashes get a backslash, line breaks and U+2028 become escapes, and '<' becomes \x3c, so
// '</script>' cannot end an enclosing script block.
void TestWeb::jsStringQuotesEveryBreakout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << QStringLiteral("LaserJet 1020") << QStringLiteral("'LaserJet 1020'");
    QTest::newRow("single quote") << QStringLiteral("a';alert(1);'") << QStringLiteral("'a\\';alert(1);\\''");
    // The input is a, a backslash and a quote. The literal doubles the backslash and escapes the
    // quote, leaving five characters between the outer quotes.
    QTest::newRow("backslash before quote") << QStringLiteral("a\\'") << QStringLiteral("'a\\\\\\''");
    // U+2028 is a line terminator in JavaScript source, so it is escaped just like \n and \r.
    QTest::newRow("line breaks") << QStringLiteral("a\nb\r\u2028") << QStringLiteral("'a\\nb\\r\\u2028'");
    QTest::newRow("script end") << QStringLiteral("</script>") << QStringLiteral("'\\x3c/script>'");
}

void TestWeb::jsStringQuotesEveryBreakout()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(WebControl::jsString(text), literal);
}

void TestWeb::newWindowsKeepTheTwoLatestViews()
{
    CountingControl control;
    MWebView* first = control.createWebView();
    // QPointer turns null once the view is deleted, which is how the loop and the final check see
    // the first view go.
    QPointer<MWebView> firstView(first);
    first->page()->setHtml(QStringLiteral("<html><body>start</body></html>"));
    QTRY_COMPARE_WITH_TIMEOUT(control.finished, 1, kPageMs);

    const QString opener = m_services.url(QStringLiteral("echo")) + QStringLiteral("/echo/new");
    for (int i = 0; i < 2; ++i) {
        const int before = control.finished;
        // Each round opens a window from whatever view control.webView() returns at that moment.
        control.webView()->page()->runJavaScript(QStringLiteral("window.open(%1);").arg(WebControl::jsString(opener)));
        // The control's load slot fires for the page of the new window.
        QTRY_VERIFY_WITH_TIMEOUT(control.finished > before, kPageMs);
        // After one new window the first view is still one of the two latest, so it must still
        // exist.
        if (i == 0)
            QVERIFY(!firstView.isNull());
    }
    QCOMPARE(control.state(), 0);
    // The third view replaced the second; the first has gone.
    QTRY_VERIFY_WITH_TIMEOUT(firstView.isNull(), kPageMs);
    QVERIFY(control.webView() != nullptr);
}

void TestWeb::replacedViewNoLongerDrivesItsControl()
{
    CountingControl control;
    // Only the first view's page is kept, to drive that page directly after the view has been
    // replaced.
    QWebEnginePage* firstPage = control.createWebView()->page();
    firstPage->setHtml(QStringLiteral("<html><body>one</body></html>"));
    QTRY_COMPARE_WITH_TIMEOUT(control.finished, 1, kPageMs);
    MWebView* second = control.createWebView();
    second->page()->setHtml(QStringLiteral("<html><body>two</body></html>"));
    QTRY_COMPARE_WITH_TIMEOUT(control.finished, 2, kPageMs);

    // The replaced view lives on, but neither its loads nor its window requests reach the control.
    QSignalSpy firstLoaded(firstPage, &QWebEnginePage::loadFinished);
    firstPage->setHtml(QStringLiteral("<html><body>again</body></html>"));
    QTRY_COMPARE_WITH_TIMEOUT(firstLoaded.count(), 1, kPageMs);
    // The result of window.open is stored in a page variable so the polling script below can ask
    // whether a window was made and whether it has closed.
    firstPage->runJavaScript(QStringLiteral("window.opened = window.open('about:blank');"));
    bool closed = false;
    // runJavaScript answers asynchronously, so each QTRY retry sends a new script and returns the
    // value the previous script delivered. The loop ends once some script has reported true.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            firstPage->runJavaScript(QStringLiteral("window.opened === null || window.opened.closed"),
                [&](const QVariant& v) { closed = v.toBool(); });
            return closed;
        }(),
        kPageMs);
    // Still two: neither the "again" load nor the window request from the replaced page was
    // counted.
    QCOMPARE(control.finished, 2);
    QCOMPARE(control.webView(), second);
}

void TestWeb::failedLoadKeepsPageState()
{
    CountingControl control;
    // Port 1 on loopback has no listener, so the load fails without leaving the machine.
    control.createWebView()->page()->load(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    QTRY_COMPARE_WITH_TIMEOUT(control.finished, 1, kPageMs);
    // A failed load still goes through onLoadFinished (finished reaches 1), and it leaves the
    // state at 0 and the view in place.
    QCOMPARE(control.state(), 0);
    QVERIFY(control.webView() != nullptr);
}

void TestWeb::pageWithUnknownCaFailsToLoad()
{
    // The same site with the test CA loads; a second server's own CA is in no trust store.
    CountingControl trusted;
    // A load of the drvsky site, which uses the test CA, shows first that HTTPS loads succeed, so
    // the failure below comes down to the certificate.
    trusted.createWebView()->page()->load(QUrl(m_services.url(QStringLiteral("drvsky")) + "/"));
    QTRY_COMPARE_WITH_TIMEOUT(trusted.finished, 1, kPageMs);
    QVERIFY(trusted.lastOk);

    TestServices stranger;
    TestServices::Options options;
    // Without an NSS database, config writing or CA trust, this second set of services has a CA
    // the browser engine was never told about.
    options.nssDatabase = false;
    options.writeConfig = false;
    options.trustCa = false;
    QVERIFY2(stranger.start(options), qPrintable(stranger.errorString()));
    const QString url = stranger.url(QStringLiteral("drvsky"));
    // The address must be https, so that the certificate decides the outcome.
    QVERIFY(url.startsWith(QStringLiteral("https://")));
    CountingControl control;
    control.createWebView()->page()->load(QUrl(url + "/"));
    QTRY_COMPARE_WITH_TIMEOUT(control.finished, 1, kPageMs);
    QVERIFY(!control.lastOk);
}

void TestWeb::inspectableViewShowsErrorIconAndOpensNoWindow()
{
    // A WebView on its own, without a control; before any load it reports progress 100.
    WebView view;
    QCOMPARE(view.loadProgress(), 100);
    QSignalSpy finished(&view, &QWebEngineView::loadFinished);
    // A closed loopback port: the load fails.
    view.load(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // After the failed load, loadProgress reads -1 and the icon's centre pixel at (8, 8) of a
    // 16×16 pixmap is 200, 40, 40.
    QCOMPARE(view.loadProgress(), -1);
    const QImage icon = view.favIcon().pixmap(16, 16).toImage();
    QCOMPARE(QColor(icon.pixel(8, 8)), QColor(200, 40, 40));

    finished.clear();
    // A successful load afterwards replaces the error icon: the same pixel becomes 40, 90, 200.
    view.setHtml(QStringLiteral("<html><body>x</body></html>"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
    QColor loaded(view.favIcon().pixmap(16, 16).toImage().pixel(8, 8));
    QCOMPARE(loaded, QColor(40, 90, 200));
    // A script's window.open gets no window, not even one that closes later.
    QVariant opened;
    // The script compares window.open's result with null inside the page, so the answer comes back
    // as a single bool.
    view.page()->runJavaScript(
        QStringLiteral("window.open('about:blank') === null"), [&](const QVariant& v) { opened = v; });
    QTRY_VERIFY_WITH_TIMEOUT(opened.isValid(), kPageMs);
    QCOMPARE(opened.toBool(), true);
}

void TestWeb::progressLagsOneReportAndTimesTheRest()
{
    // The downloader is never started. onProgress, onTimeOut and onFinished are called directly,
    // so the URL is never fetched.
    OwnResourceDownloader downloader(row("p", "http://127.0.0.1/none"), m_downloads->path());
    QSignalSpy progress(&downloader, &BaseDownloader::signalDownloadProgress);
    QSignalSpy total(&downloader, &BaseDownloader::signalTotalSize);
    QSignalSpy cost(&downloader, &BaseDownloader::signalCostSec);
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);

    // Each report shows the percentage from the call before. The first gives 0, then 100 of 1000
    // gives 10 and 200 of 1000 gives 20, while 1000 of 1000 has not been shown yet.
    downloader.onProgress(100, 1000);
    downloader.onProgress(200, 1000);
    downloader.onProgress(1000, 1000);
    // Three calls with the same 1000 bring a single total report.
    QCOMPARE(total.count(), 1);
    QCOMPARE(total.at(0).at(0).toLongLong(), 1000);
    QCOMPARE(progress.count(), 3);
    QCOMPARE(progress.at(0).at(0).toInt(), 0);
    QCOMPARE(progress.at(1).at(0).toInt(), 10);
    QCOMPARE(progress.at(2).at(0).toInt(), 20);
    // No tick yet: no speed, so no time left.
    QCOMPARE(progress.at(2).at(1).toLongLong(), -1);

    // A fresh downloader, so the speed is measured from its own ticks only.
    OwnResourceDownloader timed(row("t", "http://127.0.0.1/none"), m_downloads->path());
    QSignalSpy timedProgress(&timed, &BaseDownloader::signalDownloadProgress);
    QSignalSpy timedCost(&timed, &BaseDownloader::signalCostSec);
    timed.onProgress(100, 1300);
    timed.onTimeOut(); // 100 bytes in the first second
    timed.onProgress(400, 1300); // (1300 - 400) / 100
    timed.onTimeOut(); // 300 bytes in the second second
    timed.onProgress(400, 1300); // 900 left at 300 a second
    // Index 1 and index 2 are the reports after the first and second ticks; index 0 came before
    // any tick.
    QCOMPARE(timedProgress.at(1).at(1).toLongLong(), 9);
    QCOMPARE(timedProgress.at(2).at(1).toLongLong(), 3);
    // Two ticks (2.5 seconds) on top of the starting second.
    timed.onFinished();
    // Cost is reported once, and only when onFinished is called.
    QCOMPARE(timedCost.count(), 1);
    QCOMPARE(timedCost.at(0).at(0).toInt(), 3);

    // A size the engine cannot tell is stored once, as -1.
    OwnResourceDownloader unknown(row("u", "http://127.0.0.1/none"), m_downloads->path());
    QSignalSpy unknownTotal(&unknown, &BaseDownloader::signalTotalSize);
    // Totals of 0, -1 and 500 bring only two total reports, the second being -1; the later real
    // size of 500 is not reported.
    unknown.onProgress(0, 0);
    unknown.onProgress(10, -1);
    unknown.onProgress(20, 500);
    QCOMPARE(unknownTotal.count(), 2);
    QCOMPARE(unknownTotal.at(1).at(0).toLongLong(), -1);

    // Without a total there is no time left to tell, however fast the bytes come (total 0 or -1).
    for (const qlonglong reported : {qlonglong(0), qlonglong(-1)}) {
        OwnResourceDownloader open(row("o", "http://127.0.0.1/none"), m_downloads->path());
        QSignalSpy openProgress(&open, &BaseDownloader::signalDownloadProgress);
        open.onProgress(100, reported);
        open.onTimeOut();
        open.onProgress(300, reported);
        open.onTimeOut();
        open.onProgress(900, reported);
        QCOMPARE(openProgress.count(), 3);
        for (const QList<QVariant>& args : openProgress) {
            QCOMPARE(args.at(1).toLongLong(), qlonglong(-1));
            QCOMPARE(args.at(0).toInt(), 0);
        }
    }
    Q_UNUSED(cost)
    Q_UNUSED(finished)
}

void TestWeb::interruptionsResumeThreeTimesThenFail()
{
    // Status changes are fed in directly; no page or download exists.
    OwnResourceDownloader downloader(row("i", "http://127.0.0.1/none"), m_downloads->path());
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    for (int i = 0; i < 3; ++i)
        downloader.onStatChange(QWebEngineDownloadItem::DownloadInterrupted);
    QCOMPARE(err.count(), 0);
    // The fourth interruption goes past the three that were tolerated and brings the first error.
    downloader.onStatChange(QWebEngineDownloadItem::DownloadInterrupted);
    QCOMPARE(err.count(), 1);
    // A cancel after that failure still brings its own report, whose text is checked below.
    downloader.onStatChange(QWebEngineDownloadItem::DownloadCancelled);
    QCOMPARE(err.count(), 2);
    QCOMPARE(err.at(1).at(0).toString(), QStringLiteral("下载被取消"));
}

void TestWeb::cutDownloads_data()
{
    // cuts is the drop fault's times count: 2 cuts two responses and lets later ones through,
    // while -1 cuts every response.
    QTest::addColumn<int>("cuts");
    QTest::newRow("cut twice, resumed to the end") << 2;
    QTest::newRow("cut every time, given up") << -1;
}

void TestWeb::cutDownloads()
{
    QFETCH(int, cuts);
    const QByteArray data = pattern(kCutFile);
    const QString url = fileUrl(QStringLiteral("cut.bin"), data);
    // Each cut response ends after kCutAfter (32768) bytes of the 2097152-byte file. The path is a
    // regular expression, hence the escaped dot.
    QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/cut\\.bin"}, {"kind", "drop"},
        {"after", kCutAfter}, {"times", cuts}}));
    OwnResourceDownloader downloader(row("cut", url), m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy cost(&downloader, &BaseDownloader::signalCostSec);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    downloader.start(m_downloads->path());
    // With two cuts the downloader resumes past both and completes; with endless cuts it runs out
    // of resumes and fails.
    if (cuts > 0) {
        // The engine offers the download again on each resume; it goes on in the same file.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
        QCOMPARE(err.count(), 0);
        QCOMPARE(downloadedFiles(), QStringList {QStringLiteral("cut.bin")});
        QFile file(downloader.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Byte-for-byte equality with the pattern shows each resume carried on at the right
        // offset.
        QCOMPARE(file.readAll(), data);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(err.count(), 1, kPageMs);
    // The real cause, not the user's cancel that the engine would name for it.
    QCOMPARE(err.at(0).at(0).toString(), QStringLiteral("The server sent fewer bytes than it announced"));
    // Cancelled in the engine too: its partial file goes, and the cancel brings no second report.
    QTRY_VERIFY_WITH_TIMEOUT(downloadedFiles().isEmpty(), kPageMs);
    QCOMPARE(err.count(), 1);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(cost.count(), 0);
    // A stop afterwards has nothing left to cancel.
    downloader.stop();
    QCOMPARE(err.count(), 1);
}

void TestWeb::cutDownloadExitsCleanly_data()
{
    // end is the one line of err, finished or left that download_probe must print; the only other
    // such line expected is exit.
    QTest::addColumn<int>("cuts");
    QTest::addColumn<QString>("end");
    QTest::newRow("resumed to the end") << 6 << "finished";
    QTest::newRow("given up") << -1 << "err The server sent fewer bytes than it announced";
    // The program quits while the resumed download is still arriving.
    QTest::newRow("left on its way") << 6 << "left";
}

void TestWeb::cutDownloadExitsCleanly()
{
    QFETCH(int, cuts);
    QFETCH(QString, end);
    // A direct file on the second site, cut on its way, in a program that exits once the download has ended.
    const QString path = QStringLiteral("/dl/exit%1.zip").arg(kCutFile);
    // The engine used to crash at exit in about a third of the runs.
    for (int run = 0; run < 4; ++run) {
        // Each run starts from a cleared fault list and adds its own faults again, in its own
        // temporary folder.
        QVERIFY(m_services.clearFaults());
        QVERIFY(m_services.addFault({{"service", "dyjqd"}, {"path", QRegularExpression::escape(path)}, {"kind", "drop"},
            {"after", kCutAfter}, {"times", cuts}}));
        // The probe takes kind, url, folder and an optional leave, in that order; fast makes it
        // use FastDownloader.
        QStringList arguments {QStringLiteral("fast"), m_services.url(QStringLiteral("dyjqd")) + path};
        QTemporaryDir folder;
        arguments << folder.path();
        if (end == QLatin1String("left")) {
            // For leave, the same file is also throttled to a third of its size each second
            // (699050 bytes). About three seconds pass, so the probe quits at 33 % while bytes are
            // still arriving.
            QVERIFY(m_services.addFault({{"service", "dyjqd"}, {"path", QRegularExpression::escape(path)},
                {"kind", "throttle"}, {"rate", kCutFile / 3}, {"times", -1}}));
            arguments << QStringLiteral("leave");
        }
        QProcess probe;
        // The probe program is found beside the test binary.
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/download_probe"), arguments);
        // The probe gets twice kPageMs to end; a hang past that fails the run with its output
        // attached.
        const bool ended = probe.waitForFinished(2 * kPageMs);
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        // Only the last 4000 characters of stderr are kept as context for a failure message.
        const QString errors = QString::fromUtf8(probe.readAllStandardError()).right(4000);
        const QString context = QStringLiteral("run %1: ").arg(run) + output + errors;
        QVERIFY2(ended, qPrintable(context));
        // A crash shows as an abnormal exit status even if some output was printed.
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit, qPrintable(context));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines = output.split(QLatin1Char('\n'));
        // Only lines starting with err, finished, left or exit are compared, so any other engine
        // output is ignored. They must be exactly the expected end and then exit, in that order.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^(err|finished|left|exit)"))),
            (QStringList {end, QStringLiteral("exit")}));
        // A finished run leaves exactly the file. An error or an early leave must leave no file of
        // that name in the folder, though other files may remain.
        if (end == QLatin1String("finished"))
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList {QFileInfo(path).fileName()});
        else
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files).filter(QFileInfo(path).fileName()), QStringList());
    }
}

void TestWeb::downloadersTakeOnlyTheirOwnPagesOffers()
{
    // Two downloaders at once, each in its own folder; the first is still running when the second is offered.
    const QByteArray slow = pattern(kThrottledFile);
    const QByteArray quick = pattern(kSmallFile);
    const QString slowUrl = fileUrl(QStringLiteral("mine-slow.bin"), slow);
    const QString quickUrl = fileUrl(QStringLiteral("mine-quick.bin"), quick);
    // The slow file arrives at half its size each second (200000 bytes), so it takes about two
    // seconds, long enough for the second downloader to start meanwhile.
    QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/mine-slow\\.bin"}, {"kind", "throttle"},
        {"rate", kThrottledFile / 2}, {"times", 1}}));
    QTemporaryDir slowDir;
    QTemporaryDir quickDir;
    OwnResourceDownloader first(row("slow", slowUrl), slowDir.path());
    OwnResourceDownloader second(row("quick", quickUrl), quickDir.path());
    QSignalSpy firstProgress(&first, &BaseDownloader::signalDownloadProgress);
    QSignalSpy firstFinished(&first, &BaseDownloader::signalFinished);
    QSignalSpy secondFinished(&second, &BaseDownloader::signalFinished);
    QSignalSpy firstErr(&first, &BaseDownloader::signalErr);
    QSignalSpy secondErr(&second, &BaseDownloader::signalErr);
    first.start(slowDir.path());
    // Waiting for the first progress report makes sure the slow download is under way before the
    // second one is offered.
    QTRY_VERIFY_WITH_TIMEOUT(!firstProgress.isEmpty(), kPageMs);
    second.start(quickDir.path());
    QTRY_COMPARE_WITH_TIMEOUT(secondFinished.count(), 1, kPageMs);
    QTRY_COMPARE_WITH_TIMEOUT(firstFinished.count(), 1, kPageMs);
    // Still one after the slow file has ended: the first downloader's completion did not fire the
    // second's signal again.
    QCOMPARE(secondFinished.count(), 1);
    QCOMPARE(firstErr.count() + secondErr.count(), 0);
    // Each file landed in its own downloader's folder, so neither downloader took the other's
    // offer.
    QCOMPARE(first.filePath(), slowDir.path() + QStringLiteral("/mine-slow.bin"));
    QCOMPARE(second.filePath(), quickDir.path() + QStringLiteral("/mine-quick.bin"));
    QFile slowFile(first.filePath());
    QVERIFY(slowFile.open(QIODevice::ReadOnly));
    QCOMPARE(slowFile.readAll(), slow);
    QFile quickFile(second.filePath());
    QVERIFY(quickFile.open(QIODevice::ReadOnly));
    QCOMPARE(quickFile.readAll(), quick);
    QCOMPARE(QDir(slowDir.path()).entryList(QDir::Files), QStringList {QStringLiteral("mine-slow.bin")});
    QCOMPARE(QDir(quickDir.path()).entryList(QDir::Files), QStringList {QStringLiteral("mine-quick.bin")});
}

void TestWeb::pageThatOffersTwiceKeepsTheFirst()
{
    // The page offers its second file while the first is still arriving.
    QVERIFY(m_services.addFault(
        {{"service", "dyjqd"}, {"path", "/dl/first8192\\.zip"}, {"kind", "throttle"}, {"rate", 4096}, {"times", 1}}));
    // The first file is throttled to 4096 bytes a second, so its 8192 bytes take about two
    // seconds. The second file's request count is taken first, so only the request this run causes
    // is counted.
    const int secondBefore = m_services.requests(QStringLiteral("dyjqd"), QStringLiteral("/dl/second2048.zip")).size();
    FastDownloader downloader(
        row("twice", m_services.url(QStringLiteral("dyjqd")) + QStringLiteral("/soft/twice.html")),
        m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    downloader.start(m_downloads->path());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
    // The second file was offered before the first had arrived, and was not taken (the host logs the request it
    // was left with when the client goes).
    QTRY_COMPARE_WITH_TIMEOUT(m_services.requests(QStringLiteral("dyjqd"), QStringLiteral("/dl/second2048.zip")).size(),
        secondBefore + 1, kPageMs);
    QCOMPARE(err.count(), 0);
    // The kept file is the first one, at its full 8192 bytes, and no file from the second offer
    // was written.
    QCOMPARE(QFileInfo(downloader.filePath()).fileName(), QStringLiteral("first8192.zip"));
    QCOMPARE(QFileInfo(downloader.filePath()).size(), qint64(8192));
    QCOMPARE(downloadedFiles(), QStringList {QStringLiteral("first8192.zip")});
}

void TestWeb::ownResourceDownloadsWholeFile()
{
    const QByteArray data = pattern(kSmallFile);
    const QString url = fileUrl(QStringLiteral("own.bin"), data);
    OwnResourceDownloader downloader(row("own", url), m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy total(&downloader, &BaseDownloader::signalTotalSize);
    QSignalSpy cost(&downloader, &BaseDownloader::signalCostSec);
    QSignalSpy progress(&downloader, &BaseDownloader::signalDownloadProgress);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    downloader.start(m_downloads->path());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
    QCOMPARE(err.count(), 0);
    QCOMPARE(cost.count(), 1);
    // The cost, in whole seconds, is at least 1 even for a fast local transfer.
    QVERIFY(cost.at(0).at(0).toInt() >= 1);
    QVERIFY(!total.isEmpty());
    QCOMPARE(total.last().at(0).toLongLong(), qlonglong(kSmallFile));
    QVERIFY(!progress.isEmpty());
    // filePath lies inside the folder given to the constructor and to start.
    QVERIFY(downloader.filePath().startsWith(m_downloads->path()));
    QFile file(downloader.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), data);
}

void TestWeb::ownResourcePageInsteadOfFileFailsAtOnce_data()
{
    QTest::addColumn<int>("status"); // of the file host's answer; 0: a page of another host
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
    // Status 0 loads the tutorial service's page, an HTML page rather than a file.
    QTest::newRow("page instead of a file") << 0;
}

void TestWeb::ownResourcePageInsteadOfFileFailsAtOnce()
{
    QFETCH(int, status);
    // The page time-out lies far beyond the wait, so the failure can only come from the answer itself.
    QVERIFY(m_services.setConfigValue(QStringLiteral("webPageTimeout"), 3600));
    // The address defaults to the tutorial site. A real status replaces it with a file-host
    // address whose answer carries that status.
    QString url = m_services.url(QStringLiteral("tutorial")) + QStringLiteral("/");
    if (status != 0) {
        url = fileUrl(QStringLiteral("gone.bin"), pattern(kSmallFile));
        QVERIFY(m_services.addFault(
            {{"service", "filehost"}, {"path", "/files/gone\\.bin"}, {"kind", "status"}, {"code", status}}));
    }
    OwnResourceDownloader downloader(row("gone", url), m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    downloader.start(m_downloads->path());
    QTRY_COMPARE_WITH_TIMEOUT(err.count(), 1, kPageMs);
    // The same error text as for a page time-out (see drvskyMissingButtonTimesOut), reached here
    // without any waiting.
    QCOMPARE(err.at(0).at(0).toString(), QStringLiteral("源文件无法下载！"));
    QCOMPARE(finished.count(), 0);
    // No file path was set, and the folder stays empty.
    QVERIFY(downloader.filePath().isEmpty());
    QCOMPARE(downloadedFiles(), QStringList());
}

void TestWeb::pauseResumeStillCompletes()
{
    const QByteArray data = pattern(kThrottledFile);
    const QString url = fileUrl(QStringLiteral("slow.bin"), data);
    // 40000 bytes a second for a 400000-byte file gives about ten seconds, which leaves time to
    // pause and resume part-way through.
    QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/slow\\.bin"}, {"kind", "throttle"},
        {"rate", kThrottleRate}, {"times", 1}}));
    OwnResourceDownloader downloader(row("slow", url), m_downloads->path());
    QSignalSpy progress(&downloader, &BaseDownloader::signalDownloadProgress);
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    downloader.start(m_downloads->path());
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), kPageMs);
    downloader.pause();
    // The count is read after the pause, so any later report shows that resume restarted the
    // transfer.
    const int atPause = progress.count();
    downloader.resume();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
    QVERIFY(progress.count() > atPause);
    QCOMPARE(err.count(), 0);
    QFile file(downloader.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), data);
}

void TestWeb::stopReportsCancelledOnly()
{
    const QString url = fileUrl(QStringLiteral("stop.bin"), pattern(kThrottledFile));
    // A quarter of kThrottleRate, 10000 bytes a second, makes the 400000-byte file last about
    // forty seconds, so the stop comes long before the end.
    QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/stop\\.bin"}, {"kind", "throttle"},
        {"rate", kThrottleRate / 4}, {"times", 1}}));
    OwnResourceDownloader downloader(row("stop", url), m_downloads->path());
    QSignalSpy progress(&downloader, &BaseDownloader::signalDownloadProgress);
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy cost(&downloader, &BaseDownloader::signalCostSec);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    downloader.stop(); // before any download: only the debug line
    downloader.start(m_downloads->path());
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), kPageMs);
    downloader.stop();
    QTRY_COMPARE_WITH_TIMEOUT(err.count(), 1, kPageMs);
    QCOMPARE(err.at(0).at(0).toString(), QStringLiteral("下载被取消"));
    // A cancelled download is not a finished one.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(cost.count(), 0);
}

void TestWeb::drvskyClicksThroughAndReports()
{
    // The number in the page name matches the file the site serves for it: pkg300000 gives a
    // 300000-byte pkg300000.zip.
    const QString page = m_services.url(QStringLiteral("drvsky")) + QStringLiteral("/driver/pkg300000.html");
    // The name holds double quotes, to check that they reach the JSON report's key unchanged.
    DrvskyDownloader downloader(row(QStringLiteral("Drvsky \"Laser\" 1020"), page), m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    downloader.start(m_downloads->path());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
    QCOMPARE(err.count(), 0);
    QCOMPARE(QFileInfo(downloader.filePath()).size(), qint64(300000));
    QCOMPARE(QFileInfo(downloader.filePath()).fileName(), QStringLiteral("pkg300000.zip"));

    // The report reaches the driverapi service as a form. Each logged form part is a [name, value]
    // pair, and the part named data holds a JSON object.
    const QList<QJsonObject> reports = waitRequests(QStringLiteral("driverapi"), QStringLiteral("/api/infoWrite"), 1);
    QString data;
    // The last report is read, so reports from earlier tests in the shared log do not matter.
    for (const QJsonValue& part : reports.last().value(QStringLiteral("form")).toArray()) {
        if (part.toArray().at(0).toString() == QLatin1String("data"))
            data = part.toArray().at(1).toString();
    }
    const QJsonObject report = QJsonDocument::fromJson(data.toUtf8()).object();
    QCOMPARE(report.value(QStringLiteral("key")).toString(), QStringLiteral("Drvsky \"Laser\" 1020"));
    // url is the file's address and referer is the page that offered it: a /down/ page reached
    // from the /driver/ page the row named.
    QVERIFY(report.value(QStringLiteral("url")).toString().endsWith(QLatin1String("/file/pkg300000.zip")));
    QVERIFY(report.value(QStringLiteral("referer")).toString().endsWith(QLatin1String("/down/pkg300000.html")));
}

void TestWeb::drvskyStoppedDownloadSendsNoReport()
{
    const QString site = m_services.url(QStringLiteral("drvsky"));
    // The report count before this test, because the log keeps every earlier test's reports.
    const int before = m_services.requests(QStringLiteral("driverapi"), QStringLiteral("/api/infoWrite")).size();
    // The stopped file is held to 10000 bytes a second so the stop lands part-way through the
    // download.
    QVERIFY(m_services.addFault({{"service", "drvsky"}, {"path", "/file/stopped400000\\.zip"}, {"kind", "throttle"},
        {"rate", kThrottleRate / 4}, {"times", 1}}));
    {
        // The stopped downloader lives in its own block and is destroyed before the next one
        // starts.
        DrvskyDownloader stopped(
            row("stopped", site + QStringLiteral("/driver/stopped400000.html")), m_downloads->path());
        QSignalSpy progress(&stopped, &BaseDownloader::signalDownloadProgress);
        QSignalSpy err(&stopped, &BaseDownloader::signalErr);
        stopped.start(m_downloads->path());
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), kPageMs);
        stopped.stop();
        QTRY_COMPARE_WITH_TIMEOUT(err.count(), 1, kPageMs);
    }
    // A completed download afterwards brings the only new report.
    DrvskyDownloader done(row("done", site + QStringLiteral("/driver/done2048.html")), m_downloads->path());
    QSignalSpy finished(&done, &BaseDownloader::signalFinished);
    done.start(m_downloads->path());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
    const QList<QJsonObject> reports
        = waitRequests(QStringLiteral("driverapi"), QStringLiteral("/api/infoWrite"), before + 1);
    // Exactly one new report after both downloads, so the stopped download sent none.
    QCOMPARE(reports.size(), before + 1);
    const QByteArray last = QJsonDocument(reports.last()).toJson(QJsonDocument::Compact);
    QVERIFY2(last.contains("done2048.zip"), last.constData());
}

void TestWeb::drvskyMissingButtonTimesOut()
{
    // A 3-second page time-out, so the failure comes from the downloader's own limit rather than
    // from the wait below.
    QVERIFY(m_services.setConfigValue(QStringLiteral("webPageTimeout"), 3));
    const QString page = m_services.url(QStringLiteral("drvsky")) + QStringLiteral("/driver/nobutton.html");
    DrvskyDownloader downloader(row("nobutton", page), m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    downloader.start(m_downloads->path());
    QTRY_COMPARE_WITH_TIMEOUT(err.count(), 1, kPageMs);
    QCOMPARE(err.at(0).at(0).toString(), QStringLiteral("源文件无法下载！"));
    QCOMPARE(finished.count(), 0);
}

void TestWeb::stalledSourcePageTimesOut()
{
    QVERIFY(m_services.setConfigValue(QStringLiteral("webPageTimeout"), 3));
    const QString url = fileUrl(QStringLiteral("stalled.bin"), pattern(kSmallFile));
    // Every request for the file is held on the server for HeldSeconds, so no download is offered
    // and only the 3-second time-out can end it.
    QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/stalled\\.bin"}, {"kind", "stall"},
        {"seconds", TestServices::HeldSeconds}, {"times", -1}}));
    OwnResourceDownloader downloader(row("stalled", url), m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    downloader.start(m_downloads->path());
    QTRY_COMPARE_WITH_TIMEOUT(err.count(), 1, kPageMs);
    QCOMPARE(err.at(0).at(0).toString(), QStringLiteral("源文件无法下载！"));
    QCOMPARE(finished.count(), 0);
    QVERIFY(downloader.filePath().isEmpty());
    // The held requests are let go before the next test.
    QVERIFY(m_services.releaseStalls());
}

void TestWeb::stopBeforeOfferRefusesLaterDownloads_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("path");
    // Each row names a service and a source page; for the file host, the page is the file itself.
    QTest::newRow("own file host") << "filehost"
                                   << "/files/held.bin";
    QTest::newRow("first site") << "drvsky"
                                << "/driver/held2048.html";
    QTest::newRow("second site") << "dyjqd"
                                 << "/soft/one.html";
}

void TestWeb::stopBeforeOfferRefusesLaterDownloads()
{
    QFETCH(QString, service);
    QFETCH(QString, path);
    const QString url = m_services.url(service) + path;
    if (service == QLatin1String("filehost"))
        QCOMPARE(fileUrl(QStringLiteral("held.bin"), pattern(kSmallFile)), url);
    // The source page is held on the server until the stop has been made.
    QVERIFY(m_services.addFault({{"service", service}, {"path", QRegularExpression::escape(path)}, {"kind", "stall"},
        {"seconds", TestServices::HeldSeconds}, {"times", 1}}));
    std::function<int()> started;
    // All three types go through watched, so the test can see the first page load start whichever
    // kind it stops.
    const std::unique_ptr<BaseDownloader> stopped = service == QLatin1String("filehost")
        ? watched<OwnResourceDownloader>(row("held", url), m_downloads->path(), started)
        : service == QLatin1String("drvsky") ? watched<DrvskyDownloader>(row("held", url), m_downloads->path(), started)
                                             : watched<FastDownloader>(row("held", url), m_downloads->path(), started);
    QSignalSpy finished(stopped.get(), &BaseDownloader::signalFinished);
    QSignalSpy cost(stopped.get(), &BaseDownloader::signalCostSec);
    QSignalSpy err(stopped.get(), &BaseDownloader::signalErr);
    stopped->start(m_downloads->path());
    // Stopping only after a load has started puts the stop between the page request and any
    // download offer.
    QTRY_VERIFY_WITH_TIMEOUT(started() > 0, kPageMs);
    stopped->stop();
    // Checked without waiting: the stop reports its cancel at once.
    QCOMPARE(err.count(), 1);
    QCOMPARE(err.at(0).at(0).toString(), QStringLiteral("下载被取消"));
    // A second stop adds no report, as the final count of 1 shows.
    stopped->stop();
    // Once released, the held page finishes loading and may offer its file after the stop; that
    // offer must go to nobody.
    QVERIFY(m_services.releaseStalls());

    // A download the engine offers after the stop goes to the living downloader only.
    const QByteArray data = pattern(kSmallFile);
    OwnResourceDownloader later(row("later", fileUrl(QStringLiteral("later.bin"), data)), m_downloads->path());
    QSignalSpy laterFinished(&later, &BaseDownloader::signalFinished);
    later.start(m_downloads->path());
    QTRY_COMPARE_WITH_TIMEOUT(laterFinished.count(), 1, kPageMs);
    QFile file(later.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), data);

    QCOMPARE(finished.count(), 0);
    QCOMPARE(cost.count(), 0);
    QCOMPARE(err.count(), 1);
    // No file path was ever set for the stopped downloader.
    QVERIFY(stopped->filePath().isEmpty());
    QCOMPARE(QDir(m_downloads->path()).entryList(QDir::Files), QStringList {QStringLiteral("later.bin")});
}

void TestWeb::fastDownloaderFlows_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("size");
    // pageLoads is how many requests the source page must receive: one per attempt, up to three
    // for a page whose files are never found.
    QTest::addColumn<int>("pageLoads");
    QTest::newRow("one entry") << "/soft/one.html"
                               << "one.zip" << qint64(262144) << 1;
    QTest::newRow("not found, then the next entry") << "/soft/second.html"
                                                    << "second1024.zip" << qint64(1024) << 2;
    // An empty file name marks the row as one that must fail.
    QTest::newRow("not found three times") << "/soft/missing.html" << QString() << qint64(0) << 3;
    // Printer and mirror entries but no scanner: nothing to choose, the printer driver is taken.
    QTest::newRow("no scan entry") << "/soft/noscan.html"
                                   << "print8192.zip" << qint64(8192) << 1;
    // The row is the file itself: fetched once, however long it takes.
    QTest::newRow("direct file") << "/dl/direct200000.zip"
                                 << "direct200000.zip" << qint64(200000) << 1;
}

void TestWeb::fastDownloaderFlows()
{
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(qint64, size);
    QFETCH(int, pageLoads);
    // A path under /dl/ is a file itself, not a page.
    if (path.startsWith(QLatin1String("/dl/"))) {
        // The file takes twice the page's time limit to arrive; the limit still leaves the page room to offer it on
        // a loaded machine.
        const int pageSeconds = TestSupport::scaledMs(5000) / 1000;
        QVERIFY(m_services.setConfigValue(QStringLiteral("webPageTimeout"), pageSeconds));
        QVERIFY(m_services.addFault({{"service", "dyjqd"}, {"path", QRegularExpression::escape(path)},
            {"kind", "throttle"}, {"rate", size / (2 * pageSeconds)}, {"times", -1}}));
    }
    // Counts are taken before the run because the services keep requests from earlier tests.
    const int loadsBefore = m_services.requests(QStringLiteral("dyjqd"), path).size();
    // updateapi requests are counted too: each successful row must bring a new one whose status is
    // 200.
    const int updatesBefore = m_services.requests(QStringLiteral("updateapi")).size();
    FastDownloader downloader(row(path, m_services.url(QStringLiteral("dyjqd")) + path), m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    QSignalSpy select(&downloader, &BaseDownloader::signalShowSelect);
    downloader.start(m_downloads->path());
    if (fileName.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(err.count(), 1, kPageMs);
        QCOMPARE(err.at(0).at(0).toString(), QStringLiteral("源文件无法下载！"));
        QCOMPARE(finished.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
        QCOMPARE(err.count(), 0);
        QCOMPARE(QFileInfo(downloader.filePath()).fileName(), fileName);
        QCOMPARE(QFileInfo(downloader.filePath()).size(), size);
        QCOMPARE(downloadedFiles(), QStringList {fileName});
        const QList<QJsonObject> updates = waitRequests(QStringLiteral("updateapi"), QString(), updatesBefore + 1);
        QCOMPARE(updates.last().value(QStringLiteral("status")).toInt(), 200);
    }
    // No row here offers a choice between scanner and printer, so the question is never asked.
    QCOMPARE(select.count(), 0);
    // A page load the engine gave up on (held, cut) may be logged after the engine has moved on.
    QCOMPARE(waitRequests(QStringLiteral("dyjqd"), path, loadsBefore + pageLoads).size() - loadsBefore, pageLoads);
}

void TestWeb::fastDownloaderSelect_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("isScan");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("size");
    // kind names the page: both lists the scanner first, reversed lists the printer first. isScan
    // is the answer given, and fileName is the file that answer must bring.
    QTest::newRow("scan first, scan chosen") << "both" << true << "scan4096.zip" << qint64(4096);
    QTest::newRow("scan first, printer chosen") << "both" << false << "print8192.zip" << qint64(8192);
    QTest::newRow("printer first, scan chosen") << "reversed" << true << "scan4096.zip" << qint64(4096);
    QTest::newRow("printer first, printer chosen") << "reversed" << false << "print8192.zip" << qint64(8192);
}

void TestWeb::fastDownloaderSelect()
{
    QFETCH(QString, kind);
    QFETCH(bool, isScan);
    QFETCH(QString, fileName);
    QFETCH(qint64, size);
    FastDownloader downloader(
        row(kind, m_services.url(QStringLiteral("dyjqd")) + QStringLiteral("/soft/%1.html").arg(kind)),
        m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy select(&downloader, &BaseDownloader::signalShowSelect);
    downloader.start(m_downloads->path());
    // The question is asked before any answer is given; onSelectDev then answers it.
    QTRY_COMPARE_WITH_TIMEOUT(select.count(), 1, kPageMs);
    downloader.onSelectDev(isScan);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPageMs);
    QCOMPARE(QFileInfo(downloader.filePath()).fileName(), fileName);
    QCOMPARE(QFileInfo(downloader.filePath()).size(), size);
    // Still one question: answering did not prompt another.
    QCOMPARE(select.count(), 1);
}

void TestWeb::answerWithoutQuestionOrEntryClicksNothing()
{
    FastDownloader downloader(
        row("both", m_services.url(QStringLiteral("dyjqd")) + QStringLiteral("/soft/both.html")), m_downloads->path());
    QSignalSpy finished(&downloader, &BaseDownloader::signalFinished);
    QSignalSpy err(&downloader, &BaseDownloader::signalErr);
    QSignalSpy select(&downloader, &BaseDownloader::signalShowSelect);
    downloader.start(m_downloads->path());
    // An answer before the question is asked is no answer.
    downloader.onSelectDev(false);
    QCOMPARE(downloader.state(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(select.count(), 1, kPageMs);

    // The page loses its printer and mirror entries before the user answers "printer".
    QVariant left;
    // The script keeps only the first li of the first element with class xiazai and returns how
    // many remain.
    downloader.webView()->page()->runJavaScript(
        QStringLiteral("var l = document.getElementsByClassName('xiazai')[0].getElementsByTagName('li');"
                       "while (l.length > 1) l[l.length - 1].remove(); l.length;"),
        [&](const QVariant& v) { left = v; });
    QTRY_VERIFY_WITH_TIMEOUT(left.isValid(), kPageMs);
    QCOMPARE(left.toInt(), 1);
    // Answering printer now finds no printer entry and fails with the usual error rather than
    // taking what is left.
    downloader.onSelectDev(false);
    QTRY_COMPARE_WITH_TIMEOUT(err.count(), 1, kPageMs);
    QCOMPARE(err.at(0).at(0).toString(), QStringLiteral("源文件无法下载！"));
    // The scanner entry left on the page was not taken in its place, nor by a second answer.
    downloader.onSelectDev(true);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(err.count(), 1);
    QVERIFY(downloader.filePath().isEmpty());
    QCOMPARE(downloadedFiles(), QStringList());
}

void TestWeb::drvskyScannerRows()
{
    DrvskyScanner scanner(QStringLiteral("laser"));
    QSignalSpy rows(&scanner, &DrvskyScanner::signalSearchResult);
    QSignalSpy all(&scanner, &DrvskyScanner::signalAllLoad);
    QSignalSpy none(&scanner, &DrvskyScanner::signalNoResult);
    scanner.start();
    // Rows are read only once signalAllLoad has fired.
    QTRY_COMPARE_WITH_TIMEOUT(all.count(), 1, kPageMs);
    QCOMPARE(none.count(), 0);
    const QString base = m_services.url(QStringLiteral("drvsky")) + QLatin1Char('/');
    QStringList names;
    QStringList urls;
    for (const QList<QVariant>& args : rows) {
        const DownloadInfo info = args.at(0).value<DownloadInfo>();
        names << info.name;
        urls << info.url.toString();
        // The drvsky scanner fills no size for its rows.
        QVERIFY(info.size.isEmpty());
    }
    // Sorted by name, duplicates collapse into the later link, narrow cells and cells without link ignored.
    QCOMPARE(names, (QStringList {"Alpha Driver", "Beta Driver", "Same"}));
    QCOMPARE(urls, (QStringList {base + "driver/alpha.html", base + "driver/beta.html", base + "driver/same2.html"}));
}

void TestWeb::scannerNoResult_data()
{
    QTest::addColumn<bool>("firstSite");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("faultKind");
    QTest::newRow("site 1 no results") << true << "none" << QString();
    // A result page with no list counts as no results, not as an empty full load.
    QTest::newRow("site 1 result page without list") << true << "notable" << QString();
    QTest::newRow("site 1 home page fails") << true << "laser"
                                            << "drop";
    QTest::newRow("site 1 home page stalls") << true << "laser"
                                             << "stall";
    QTest::newRow("site 2 no results") << false << "none" << QString();
    QTest::newRow("site 2 home page stalls") << false << "laser"
                                             << "stall";
}

void TestWeb::scannerNoResult()
{
    QFETCH(bool, firstSite);
    QFETCH(QString, keyword);
    QFETCH(QString, faultKind);
    const QString service = firstSite ? QStringLiteral("drvsky") : QStringLiteral("dyjqd");
    if (!faultKind.isEmpty()) {
        // One fault map serves both kinds: a drop uses after 0 to end the home page before any
        // bytes, and a stall uses seconds. times -1 covers every request to /.
        QVERIFY(m_services.addFault({{"service", service}, {"path", "/"}, {"kind", faultKind}, {"after", 0},
            {"seconds", TestServices::HeldSeconds}, {"times", -1}}));
        // A 3-second page time-out turns a stalled home page into a no-result report.
        QVERIFY(m_services.setConfigValue(QStringLiteral("webPageTimeout"), 3));
    }
    // Held as WebControl so one spy setup serves both scanner types. The signals are named in
    // SIGNAL() form because their member pointers differ per type.
    std::unique_ptr<WebControl> scanner;
    if (firstSite)
        scanner = std::make_unique<DrvskyScanner>(keyword);
    else
        scanner = std::make_unique<DyjqdScanner>(keyword);
    QSignalSpy rows(scanner.get(), SIGNAL(signalSearchResult(DownloadInfo)));
    QSignalSpy all(scanner.get(), SIGNAL(signalAllLoad()));
    QSignalSpy none(scanner.get(), SIGNAL(signalNoResult()));
    if (firstSite)
        static_cast<DrvskyScanner*>(scanner.get())->start();
    else
        static_cast<DyjqdScanner*>(scanner.get())->start();
    QTRY_COMPARE_WITH_TIMEOUT(none.count(), 1, kPageMs);
    QCOMPARE(rows.count(), 0);
    QCOMPARE(all.count(), 0);
    // Held requests are let go before the scanner is destroyed.
    QVERIFY(m_services.releaseStalls());
    scanner.reset();
}

void TestWeb::scannerKeywordStaysText_data()
{
    QTest::addColumn<bool>("firstSite");
    QTest::newRow("site 1") << true;
    QTest::newRow("site 2") << false;
}

void TestWeb::scannerKeywordStaysText()
{
    QFETCH(bool, firstSite);
    // Quotes, a backslash and a line break would end or break the form script if pasted in as they are.
    const QString keyword = QStringLiteral("HP 'Laser\"Jet\\ 10\n20');alert(1);//");
    const QString service = firstSite ? QStringLiteral("drvsky") : QStringLiteral("dyjqd");
    // Searches logged so far, so the search this run makes is the next entry.
    const int before = m_services.requests(service, QStringLiteral("/search")).size();
    std::unique_ptr<WebControl> scanner;
    if (firstSite)
        scanner = std::make_unique<DrvskyScanner>(keyword);
    else
        scanner = std::make_unique<DyjqdScanner>(keyword);
    QSignalSpy all(scanner.get(), SIGNAL(signalAllLoad()));
    if (firstSite)
        static_cast<DrvskyScanner*>(scanner.get())->start();
    else
        static_cast<DyjqdScanner*>(scanner.get())->start();
    QTRY_COMPARE_WITH_TIMEOUT(all.count(), 1, kPageMs);
    const QList<QJsonObject> searches = waitRequests(service, QStringLiteral("/search"), before + 1);
    // The first query parameter of the last search is a [name, value] pair: the name is k on
    // drvsky and q on dyjqd.
    const QJsonArray param = searches.last().value(QStringLiteral("params")).toArray().at(0).toArray();
    QCOMPARE(param.at(0).toString(), firstSite ? QStringLiteral("k") : QStringLiteral("q"));
    // A text field drops line breaks; everything else arrives as typed.
    QString expected = keyword;
    expected.remove(QLatin1Char('\n'));
    QCOMPARE(param.at(1).toString(), expected);
}

void TestWeb::dyjqdScannerRows()
{
    DyjqdScanner scanner(QStringLiteral("laser"));
    QSignalSpy rows(&scanner, &DyjqdScanner::signalSearchResult);
    QSignalSpy all(&scanner, &DyjqdScanner::signalAllLoad);
    scanner.start();
    QTRY_COMPARE_WITH_TIMEOUT(all.count(), 1, kPageMs);
    // Unlike the drvsky base, this one has no trailing slash, so the expected links add it.
    const QString base = m_services.url(QStringLiteral("dyjqd"));
    QStringList names;
    QStringList urls;
    for (const QList<QVariant>& args : rows) {
        const DownloadInfo info = args.at(0).value<DownloadInfo>();
        names << info.name;
        urls << info.url.toString();
    }
    // Three rows here as on the first site; the duplicate Same is kept with same2.html.
    QCOMPARE(names, (QStringList {"Alpha", "Beta", "Same"}));
    QCOMPARE(urls, (QStringList {base + "/soft/alpha.html", base + "/soft/beta.html", base + "/soft/same2.html"}));
}

void TestWeb::scannerLinksResolveAgainstThePage_data()
{
    QTest::addColumn<bool>("firstSite");
    QTest::newRow("site 1") << true;
    QTest::newRow("site 2") << false;
}

void TestWeb::scannerLinksResolveAgainstThePage()
{
    QFETCH(bool, firstSite);
    // The result page links relative, rooted and absolute, and also to javascript:, mailto:, ftp: and nowhere.
    std::unique_ptr<WebControl> scanner;
    if (firstSite)
        scanner = std::make_unique<DrvskyScanner>(QStringLiteral("links"));
    else
        scanner = std::make_unique<DyjqdScanner>(QStringLiteral("links"));
    QSignalSpy rows(scanner.get(), SIGNAL(signalSearchResult(DownloadInfo)));
    QSignalSpy all(scanner.get(), SIGNAL(signalAllLoad()));
    if (firstSite)
        static_cast<DrvskyScanner*>(scanner.get())->start();
    else
        static_cast<DyjqdScanner*>(scanner.get())->start();
    QTRY_COMPARE_WITH_TIMEOUT(all.count(), 1, kPageMs);
    // Relative, rooted and absolute links on the result page all resolve into the same folder of
    // the site that was searched.
    const QString folder = m_services.url(firstSite ? QStringLiteral("drvsky") : QStringLiteral("dyjqd"))
        + (firstSite ? QStringLiteral("/driver/") : QStringLiteral("/soft/"));
    QStringList found;
    for (const QList<QVariant>& args : rows) {
        const DownloadInfo info = args.at(0).value<DownloadInfo>();
        found << info.name + QLatin1Char(' ') + info.url.toString();
    }
    // Only the three resolvable links remain, in name order; the javascript:, mailto:, ftp: and
    // empty links give no row.
    QCOMPARE(found,
        (QStringList {
            "Absolute " + folder + "abs.html", "Relative " + folder + "rel.html", "Rooted " + folder + "root.html"}));
}

void TestWeb::emptyKeywordStaysIdle()
{
    // Request counts before the run, one for the home page and one for searches.
    const int before = m_services.requests(QStringLiteral("drvsky"), QStringLiteral("/")).size();
    const int searchesBefore = m_services.requests(QStringLiteral("drvsky"), QStringLiteral("/search")).size();
    // An empty keyword still loads the home page but must neither search nor report anything.
    DrvskyScanner scanner {QString()};
    QSignalSpy all(&scanner, &DrvskyScanner::signalAllLoad);
    QSignalSpy none(&scanner, &DrvskyScanner::signalNoResult);
    scanner.start();
    // The spy is made after start and still sees the load, so start only begins the page load and
    // returns before it finishes.
    QSignalSpy loaded(scanner.webView()->page(), &QWebEnginePage::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kPageMs);
    QVERIFY(waitRequests(QStringLiteral("drvsky"), QStringLiteral("/"), before + 1).size() > before);
    QCOMPARE(none.count(), 0);
    QCOMPARE(all.count(), 0);
    // Nothing was searched.
    QCOMPARE(m_services.requests(QStringLiteral("drvsky"), QStringLiteral("/search")).size(), searchesBefore);
}

int main(int argc, char** argv)
{
    // Qt WebEngine needs shared OpenGL contexts to be set before the application object exists, as
    // download_probe also does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The flags are appended to any already in the environment and must be in place before the
    // engine starts.
    flags += " --no-sandbox --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // QApplication rather than QCoreApplication, because the tests create widgets such as WebView.
    QApplication app(argc, argv);
    TestWeb test;
    // qExec reads the usual Qt Test command line, so a single function or data row can be chosen.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_web.moc"
