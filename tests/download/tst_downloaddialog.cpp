#include "BoxWatcher.h"
#include "DownloadTestEnv.h"
#include "LogCapture.h"
#include "MachineEdits.h"
#include "ModalAnswer.h"
#include "OutsideNames.h"
#include "QUIScale.h"
#include "TestSupport.h"

#include "dialog/UiScale.h"
#include "download/DownloadDialog.h"
#include "download/DownloadPacing.h"
#include "download/InstallFinshDialog.h"
#include "settings/InitManager.h"
#include "settings/PathSettings.h"
#include "web/BaseDownloader.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace MachineEdits;

namespace {
// Read once at start-up; it bounds every QTRY wait and poll loop here.
const int kPageMs = TestSupport::waitMs();
// Indexes into the dialog's stackedWidget, which has 7 pages; 4 and 6 are not used by these tests.
constexpr int kPageStart = 0;
constexpr int kPageProgress = 1;
constexpr int kPageDownloaded = 2;
constexpr int kPageInstalling = 3;
constexpr int kPageSelect = 5;
// The file size used for slow, stalling and creeping transfers.
constexpr int kSlowFile = 600000;
// At this rate the slow file takes 600000 / 60000 = 10 s, long enough to pause, close or cancel it
// mid-transfer. kCreepRate below scales with the wait instead: with a 20000 ms wait it is 600000 *
// 1000 / 40000 = 15000 bytes a second, so the file takes 40 s.
constexpr int kSlowRate = 60000;
// Where a stalling file stops: the host holds the rest until the test lets it go.
constexpr int kStallAfter = 100000;
// The stall watchdog's period in the tests that watch it work (the others leave it at the wait bound, so that a
// loaded machine never trips it): a few of the engine's progress updates, which come twice a second.
constexpr int kWatchdogMs = 3000;
// A transfer that creeps: bytes come at every look of the watchdog, the whole file only after twice the wait.
const int kCreepRate = int(qint64(kSlowFile) * 1000 / (2 * qint64(TestSupport::waitMs())));

// Box and label texts are matched verbatim; kLowSpaceText (the box) and kLowSpaceTip (the start
// page label) differ only in the comma, ASCII in one and full-width in the other.
const QString kFailText = QStringLiteral("对不起，下载失败，请检查网络或者磁盘空间是否足够!");
const QString kLowSpaceText = QStringLiteral("磁盘空间小于500MB, 请清理空间后重新开始!");
const QString kLowSpaceTip = QStringLiteral("磁盘空间小于500MB，请清理空间后重新开始!");
const QString kInstallFailText = QStringLiteral("对不起，安装失败!");
const QString kUnsignedRefusedText = QStringLiteral("已取消安装：安装程序没有可信的数字签名。");

// A repeatable byte pattern, so a downloaded file can be compared byte for byte with what was
// served: byte i is (13i + 7) mod 256, e.g. 7, 20, 33 for i = 0, 1, 2.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 13 + 7) & 0xff);
    return data;
}

// A catalogue row with only a name and an address; the size is the string 0.
DownloadInfo row(const QString& name, const QString& url)
{
    DownloadInfo info;
    info.name = name;
    info.size = QStringLiteral("0");
    info.url = QUrl(url);
    return info;
}

// Gives null when no child of that type and name exists.
template <class T = QWidget>
T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

// The shown page's index, compared against the kPage constants.
int page(DownloadDialog& dialog)
{
    return child<QStackedWidget>(&dialog, "stackedWidget")->currentIndex();
}

void click(DownloadDialog& dialog, const char* button)
{
    child<QPushButton>(&dialog, button)->click();
}

// A shown speed ("58.59KB/s") in bytes a second; -1 when it is not one.
double shownSpeed(const QString& text)
{
    // Static, so the expression is built once for all calls.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)(KB|MB|GB)/s$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return -1;
    double bytes = match.captured(1).toDouble();
    // The loop multiplies by 1024 once for each unit up to the matched one: KB once, MB twice, GB
    // three times, e.g. 58.59KB/s gives 59996.16 and 1.5MB/s gives 1572864.
    for (const QString& unit : {QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")}) {
        bytes *= 1024;
        if (match.captured(2) == unit)
            break;
    }
    return bytes;
}

// The received bytes once they have not changed for a second; -1 when they never stay put within the wait.
qint64 settledBytes(const BaseDownloader& downloader)
{
    // Two clocks: wait bounds the whole look at kPageMs, while quiet restarts whenever the count
    // moves. Sampling every 50 ms, the count is returned once it has stayed the same for a scaled
    // second; a count still moving at the bound gives -1.
    QElapsedTimer wait;
    wait.start();
    QElapsedTimer quiet;
    quiet.start();
    qint64 last = downloader.receivedBytes();
    while (wait.elapsed() < kPageMs) {
        QTest::qWait(50);
        const qint64 now = downloader.receivedBytes();
        if (now != last) {
            last = now;
            quiet.restart();
        } else if (quiet.elapsed() >= TestSupport::scaledMs(1000)) {
            return now;
        }
    }
    return -1;
}

InstallFinshDialog* shownChecks()
{
    // Hidden post-install dialogs are skipped; null means none is shown.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* checks = qobject_cast<InstallFinshDialog*>(widget); checks && checks->isVisible())
            return checks;
    }
    return nullptr;
}

QStringList filesIn(const QString& folder)
{
    // Names only, hidden files included, sorted by name; a folder with no files, or a missing one,
    // gives an empty list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Records the addresses QDesktopServices is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // A slot, because QDesktopServices::setUrlHandler calls its handler by method name.
    void open(const QUrl& url) { opened.append(url); }
};
} // namespace

// QtTest runs each private slot as a test: initTestCase and cleanupTestCase once around them all,
// init and cleanup around each, and each foo_data supplies the rows that foo runs once per row.
class TestDownloadDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formatTime_data();
    void formatTime();
    void formatSize_data();
    void formatSize();
    void formAtScale();
    void choosesDownloaderByHost_data();
    void choosesDownloaderByHost();
    void namesAreElidedToTheTitleWidth_data();
    void namesAreElidedToTheTitleWidth();
    void namesFromOutsideShowAsTextInTheTitles_data();
    void namesFromOutsideShowAsTextInTheTitles();
    void startReturnsWhenHidden();
    void tooLittleSpaceKeepsTheStartPage();

    void downloadsInstallsAndChecks_data();
    void downloadsInstallsAndChecks();
    void unsignedInstallerRunsOnlyWhenAllowed();
    void packageTheHostDoesNotHaveFails();
    void transferCutTwiceFinishesWhole();
    void installFailureShowsItsText();

    void speedIsWhatTheHostSends();
    void pauseHoldsTheWatchdog();
    void pauseBeforeTheTransferHolds();
    void stalledTransferIsCancelled();
    void fullDiskEndsTheDownload();
    void removedFolderEndsTheDownload();
    void confirmedCloseCancelsQuietly();
    void cancelledCloseLeavesTheDownload();
    void unaskedCancelShowsAsCancel();
    void printOrScanChoice();
    void folderButtonsOpenFolders();
    void chosenFolderBecomesTheDownloadFolder();

private:
    std::unique_ptr<DownloadDialog> openDialog(const DownloadInfo& info);
    QString fileUrl(const QString& name, const QByteArray& data);
    QString slowFile(const QString& name);
    // A file the host sends up to kStallAfter bytes of, then holds.
    QString stallingFile(const QString& name);
    // A file the host sends at kCreepRate.
    QString creepingFile(const QString& name);
    // Starts the download and waits until the engine has taken it and bytes arrive.
    void startAndWaitForBytes(DownloadDialog& dialog);

    // Shared by all tests; reset() in init renews its machine and download folder.
    DownloadTestEnv m_env;
    // A new watcher for each test, so planned answers, hooks and recorded boxes never carry over.
    std::unique_ptr<BoxWatcher> m_boxes;
};

void TestDownloadDialog::initTestCase()
{
    // Starts the services too; on failure their error string is reported.
    QVERIFY2(m_env.start(true), qPrintable(m_env.services().errorString()));
}

void TestDownloadDialog::cleanupTestCase()
{
    m_env.stop();
}

void TestDownloadDialog::init()
{
    // reset only clears faults, so the page time-out that packageTheHostDoesNotHaveFails raises to
    // 3600 s is set back to the wait bound here.
    QVERIFY(m_env.reset());
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("webPageTimeout"), TestSupport::waitMs() / 1000));
    m_boxes = std::make_unique<BoxWatcher>();
}

void TestDownloadDialog::cleanup()
{
    // Puts the watchdog back at the wait bound after the tests that shorten it.
    DownloadPacing::setStallCheckMs(TestSupport::waitMs());
    // Destroying the watcher also stops its timer.
    m_boxes.reset();
    // Lets go of any transfer still held by a stall fault, so it does not run on into the next
    // test.
    m_env.services().releaseStalls();
}

std::unique_ptr<DownloadDialog> TestDownloadDialog::openDialog(const DownloadInfo& info)
{
    // Prepared and shown only: the dialog is on its start page, and nothing is fetched until
    // btnStartDownload is clicked (checked in choosesDownloaderByHost).
    auto dialog = std::make_unique<DownloadDialog>();
    dialog->prepare(info);
    dialog->show();
    return dialog;
}

QString TestDownloadDialog::fileUrl(const QString& name, const QByteArray& data)
{
    // The file goes into the services' files folder and is served under /files/<name>; a failed
    // write gives an empty address.
    if (!TestSupport::writeFile(m_env.services().filesDir() + QLatin1Char('/') + name, data))
        return QString();
    return m_env.services().url(QStringLiteral("filehost")) + QStringLiteral("/files/") + name;
}

QString TestDownloadDialog::slowFile(const QString& name)
{
    // The host throttles this path to kSlowRate.
    const QString url = fileUrl(name, pattern(kSlowFile));
    m_env.services().addFault({{"service", "filehost"}, {"path", QStringLiteral("/files/%1").arg(name)},
        {"kind", "throttle"}, {"rate", kSlowRate}, {"times", -1}});
    return url;
}

QString TestDownloadDialog::stallingFile(const QString& name)
{
    const QString url = fileUrl(name, pattern(kSlowFile));
    // The host stops after kStallAfter bytes and holds the rest for TestServices::HeldSeconds;
    // cleanup's releaseStalls lets it go sooner.
    m_env.services().addFault({{"service", "filehost"}, {"path", QStringLiteral("/files/%1").arg(name)},
        {"kind", "stall"}, {"after", kStallAfter}, {"seconds", TestServices::HeldSeconds}, {"times", -1}});
    return url;
}

QString TestDownloadDialog::creepingFile(const QString& name)
{
    const QString url = fileUrl(name, pattern(kSlowFile));
    m_env.services().addFault({{"service", "filehost"}, {"path", QStringLiteral("/files/%1").arg(name)},
        {"kind", "throttle"}, {"rate", kCreepRate}, {"times", -1}});
    return url;
}

void TestDownloadDialog::startAndWaitForBytes(DownloadDialog& dialog)
{
    // The page switches to progress inside the click, before any byte arrives; the QTRY then waits
    // for the downloader's first bytes, so the transfer is under way when this returns.
    click(dialog, "btnStartDownload");
    QCOMPARE(page(dialog), kPageProgress);
    auto* downloader = dialog.findChild<BaseDownloader*>();
    QVERIFY(downloader);
    QTRY_VERIFY_WITH_TIMEOUT(downloader->receivedBytes() > 0, kPageMs);
}

void TestDownloadDialog::formatTime_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // 3725 s is 1 h 2 min 5 s; hours do not wrap at a day (86400 s is 24:00:00), and 356400 s, 99
    // hours, is the last time shown before the unknown text.
    QTest::newRow("unknown") << qint64(-1) << QStringLiteral("未知");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00:00");
    QTest::newRow("a minute less one") << qint64(59) << QStringLiteral("00:00:59");
    QTest::newRow("mixed") << qint64(3725) << QStringLiteral("01:02:05");
    QTest::newRow("a day less one") << qint64(86399) << QStringLiteral("23:59:59");
    QTest::newRow("a day") << qint64(86400) << QStringLiteral("24:00:00");
    QTest::newRow("99 hours") << qint64(356400) << QStringLiteral("99:00:00");
    QTest::newRow("beyond 99 hours") << qint64(356401) << QStringLiteral("未知");
}

void TestDownloadDialog::formatTime()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(DownloadDialog::formatTime(seconds), text);
}

void TestDownloadDialog::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Each unit boundary is checked on both sides: 1048576 and 1073741824 bytes still show in the
    // smaller unit and one byte more switches; -5 and 1024 bytes both expect 0KB.
    QTest::newRow("negative") << qint64(-5) << QStringLiteral("0KB");
    QTest::newRow("one kilobyte") << qint64(1024) << QStringLiteral("0KB");
    QTest::newRow("just over") << qint64(1025) << QStringLiteral("1.00KB");
    QTest::newRow("half") << qint64(1536) << QStringLiteral("1.50KB");
    QTest::newRow("one megabyte") << qint64(1048576) << QStringLiteral("1024.00KB");
    QTest::newRow("over a megabyte") << qint64(1048577) << QStringLiteral("1.00MB");
    QTest::newRow("one gigabyte") << qint64(1073741824) << QStringLiteral("1024.00MB");
    QTest::newRow("over a gigabyte") << qint64(1073741825) << QStringLiteral("1.00GB");
    QTest::newRow("five gigabytes") << qint64(5368709120) << QStringLiteral("5.00GB");
}

void TestDownloadDialog::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(DownloadDialog::formatSize(bytes), text);
}

void TestDownloadDialog::formAtScale()
{
    DownloadDialog dialog;
    // The form's size at scale 1.
    QCOMPARE(dialog.size(), QSize(563, 215));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("下载与安装"));
    QCOMPARE(page(dialog), kPageStart);
    QCOMPARE(child(&dialog, "btnClose")->size(), QSize(30, 24));
    QVERIFY(!child(&dialog, "btnClearDisk")->isVisibleTo(&dialog));
    QVERIFY(!child(&dialog, "labelTip")->isVisibleTo(&dialog));
    QVERIFY(!child(&dialog, "labelFileSize")->isVisibleTo(&dialog));
    QCOMPARE(child<QProgressBar>(&dialog, "progressBar")->format(), QStringLiteral("下载进度：%p% "));
    QCOMPARE(child<QStackedWidget>(&dialog, "stackedWidget")->count(), 7);
    // At 1.5 the same form is 845 × 323 (halves away from zero) with a 45 × 36 close button.
    DownloadDialog scaled;
    scaled.resize(563, 215);
    // 563 × 1.5 = 844.5 and 215 × 1.5 = 322.5 give 845 × 323; the close button's 30 × 24 becomes
    // exactly 45 × 36.
    UiScale::apply(&scaled, 1.5);
    QCOMPARE(scaled.size(), QSize(845, 323));
    QCOMPARE(child(&scaled, "btnClose")->maximumSize(), QSize(45, 36));
}

void TestDownloadDialog::choosesDownloaderByHost_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("downloader");
    QTest::newRow("maker's file host") << "filehost" << "/drivers/a.zip" << "OwnResourceDownloader";
    QTest::newRow("driver site 1") << "drvsky" << "/driver/a.html" << "DrvskyDownloader";
    QTest::newRow("driver site 2") << "dyjqd" << "/soft/one.html" << "FastDownloader";
    // An empty service means the path is the whole address: a host other than the configured sites
    // gets FastDownloader, as the second site does, even though its path looks like the first
    // site's.
    QTest::newRow("site 1 under another name") << "" << "https://drvsky.invalid/driver/a.html"
                                               << "FastDownloader";
}

void TestDownloadDialog::choosesDownloaderByHost()
{
    QFETCH(QString, service);
    QFETCH(QString, path);
    QFETCH(QString, downloader);
    const QString url = service.isEmpty() ? path : m_env.services().url(service) + path;
    DownloadDialog dialog;
    dialog.prepare(row(QStringLiteral("driver"), url));
    // prepare makes exactly one downloader, a child of the dialog, of the class the host selects.
    const auto made = dialog.findChildren<BaseDownloader*>();
    QCOMPARE(made.size(), 1);
    QCOMPARE(QString::fromLatin1(made.first()->metaObject()->className()), downloader);
    // Nothing is fetched before the user starts the download.
    QCOMPARE(page(dialog), kPageStart);
    // An empty file path shows that no download was started.
    QCOMPARE(made.first()->filePath(), QString());
}

void TestDownloadDialog::namesAreElidedToTheTitleWidth_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("elided");
    QTest::newRow("short") << QStringLiteral("HP P1007") << false;
    QTest::newRow("long") << QStringLiteral("EPSON L3150 Series 打印机驱动 (Win10/11 64位) 完整功能安装包 带扫描") << true;
}

void TestDownloadDialog::namesAreElidedToTheTitleWidth()
{
    QFETCH(QString, name);
    QFETCH(bool, elided);
    DownloadDialog dialog;
    dialog.prepare(row(name, m_env.services().url(QStringLiteral("filehost")) + "/drivers/a.zip"));
    const QString title = child<QLabel>(&dialog, "labelTitle")->text();
    // A short name is shown unchanged; a long one is cut and ends in an ellipsis (U+2026).
    QCOMPARE(title == name, !elided);
    QCOMPARE(title.endsWith(QChar(0x2026)), elided);
    // Polished first, so the label's font is the styled one when the title is measured against the
    // 200-pixel width.
    child(&dialog, "labelTip")->ensurePolished();
    QVERIFY(QFontMetrics(child(&dialog, "labelTip")->font()).horizontalAdvance(title) <= 200 || !elided);
    // The progress page's title repeats the same, possibly cut, title with a zero time estimate.
    QCOMPARE(child<QLabel>(&dialog, "labelTitle_2")->text(), QStringLiteral("%1 - 预计下载时间: 00:00:00").arg(title));
    // The path field starts at the download folder that reset() set.
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditPath")->text(), m_env.downloadDir());
}

void TestDownloadDialog::namesFromOutsideShowAsTextInTheTitles_data()
{
    // The rows, each a name and a scale, come from OutsideNames.
    OutsideNames::addRowsAtScales();
}

void TestDownloadDialog::namesFromOutsideShowAsTextInTheTitles()
{
    QFETCH(QString, name);
    QFETCH(double, scale);
    // A catalogue package without an installer: the install page is reached and the install ends at once.
    const QString url = m_env.services().url(QStringLiteral("filehost")) + "/drivers/HP_LaserJet_P1007.zip";
    // The scale applies only while the two dialogs are built and is set back to 1 at once, so
    // other widgets and later tests see scale 1.
    QUIScale::m_scale = float(scale);
    auto dialog = openDialog(row(name, url));
    // The width the dialog has for a short name: no name may make it wider.
    auto plain = openDialog(row(QStringLiteral("HP P1007"), url));
    QUIScale::m_scale = 1;
    QVERIFY(QTest::qWaitForWindowExposed(plain.get()));
    // The width of a dialog with a short name at the same scale; the dialog under test may not be
    // wider.
    const int formWidth = plain->width();
    plain.reset();
    // Each check lets the layout settle, then reports a label problem first, else a width problem;
    // empty means both passed.
    const auto check = [formWidth](DownloadDialog* dialog, const char* label, const QString& expected) {
        OutsideNames::settle();
        const QString problem = OutsideNames::labelProblem(child<QLabel>(dialog, label), expected);
        return problem.isEmpty() ? OutsideNames::widthProblem(dialog, formWidth) : problem;
    };
    const QString shot = QStringLiteral("names-") + OutsideNames::shotTag();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QString problem = check(dialog.get(), "labelTitle", name);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    DownloadTestEnv::saveShot(dialog.get(), shot + QStringLiteral("-1-start"));

    click(*dialog, "btnStartDownload");
    problem = check(dialog.get(), "labelTitle_2", QStringLiteral("%1 - 预计下载时间: 00:00:00").arg(name));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    DownloadTestEnv::saveShot(dialog.get(), shot + QStringLiteral("-2-downloading"));
    // The package does download, so the downloaded page is reached before installing.
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);

    click(*dialog, "btnStartInstall");
    problem = check(dialog.get(), "labelTitle_3", name + QStringLiteral("安装中"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    DownloadTestEnv::saveShot(dialog.get(), shot + QStringLiteral("-3-installing"));
    // The package has no installer, so installing ends in the install failure box, which the
    // watcher confirms, and the dialog hides.
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->texts(), QStringList {kInstallFailText}, kPageMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kPageMs);
}

void TestDownloadDialog::startReturnsWhenHidden()
{
    DownloadDialog dialog;
    // start() is expected to return once the dialog is hidden, so a close is scheduled 50 ms ahead
    // and run through TestSupport::answerModal; the clock then shows start returned within the
    // wait.
    const auto close = [&dialog] { dialog.close(); };
    QTimer::singleShot(50, &dialog, [&] {
        TestSupport::answerModal(&dialog, close, QStringLiteral("closing the download dialog did not end its run"));
    });
    QElapsedTimer clock;
    clock.start();
    dialog.start(row(QStringLiteral("driver"), m_env.services().url(QStringLiteral("filehost")) + "/drivers/a.zip"));
    QVERIFY(!dialog.isVisible());
    QVERIFY(clock.elapsed() < kPageMs);
}

void TestDownloadDialog::tooLittleSpaceKeepsTheStartPage()
{
    // Exactly 500 MiB (524288000 = 500 × 1024 × 1024) free in the download folder, and the
    // low-space tip is expected at that amount.
    QVERIFY(m_env.machine().modify([this](QJsonObject& root) {
        QJsonObject system = root.value(QStringLiteral("system")).toObject();
        system.insert(QStringLiteral("freeSpace"),
            QJsonArray {QJsonObject {{QStringLiteral("path"), m_env.downloadDir()}, {QStringLiteral("bytes"), 524288000}}});
        root.insert(QStringLiteral("system"), system);
        return true;
    }));
    // The host's log keeps earlier tests' requests, so this count is the baseline.
    const int before = m_env.services().requests(QStringLiteral("filehost")).size();
    auto dialog = openDialog(row(QStringLiteral("HP P1007"),
        m_env.services().url(QStringLiteral("filehost")) + "/drivers/HP_LaserJet_P1007.zip"));
    QVERIFY(child(dialog.get(), "labelTip")->isVisible());
    QCOMPARE(child<QLabel>(dialog.get(), "labelTip")->text(), kLowSpaceTip);
    DownloadTestEnv::saveShot(dialog.get(), QStringLiteral("download-low-space"));
    click(*dialog, "btnStartDownload");
    // Checked right after the click with no wait: the box runs and is answered inside the click.
    QCOMPARE(m_boxes->texts(), QStringList {kLowSpaceText});
    QCOMPARE(m_boxes->boxes().first().title, QStringLiteral("错误"));
    QCOMPARE(page(*dialog), kPageStart);
    QVERIFY(dialog->isVisible());
    // Gives any transfer that did start time to reach the host's log before the count is compared.
    QTest::qWait(300);
    QCOMPARE(m_env.services().requests(QStringLiteral("filehost")).size(), before);
}

void TestDownloadDialog::downloadsInstallsAndChecks_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("served");
    // Each row pairs the page to open with the package file expected in the download folder and
    // its copy under the services' state folder; both driver sites' packages come from the same
    // served folder.
    QTest::newRow("maker's file host") << "filehost" << "/drivers/Epson_L3150_Printer.zip"
                                       << "Epson_L3150_Printer.zip" << "packages/Epson_L3150_Printer.zip";
    QTest::newRow("driver site 1") << "drvsky" << "/driver/epson-l3150-drvsky.html" << "epson-l3150-drvsky.zip"
                                   << "drvsky/epson-l3150-drvsky.zip";
    QTest::newRow("driver site 2") << "dyjqd" << "/soft/epson-l3150-dyjqd.html" << "epson-l3150-dyjqd.zip"
                                   << "drvsky/epson-l3150-dyjqd.zip";
}

void TestDownloadDialog::downloadsInstallsAndChecks()
{
    QFETCH(QString, service);
    QFETCH(QString, path);
    QFETCH(QString, package);
    QFETCH(QString, served);
    const QString shot = QStringLiteral("road-%1-").arg(service);

    // The main window the dialogs come back to.
    QWidget mainWindow;
    // Registered as the main widget so the post-install checks open as its child (checked below).
    mainWindow.setWindowTitle(QStringLiteral("Tevrano"));
    mainWindow.resize(800, 560);
    mainWindow.show();
    InitManager::instance()->setMainWidget(&mainWindow);

    auto dialog = openDialog(row(QStringLiteral("EPSON L3150 Series 打印机驱动"), m_env.services().url(service) + path));
    // Made before anything starts, so the single install-finished signal is counted.
    QSignalSpy installed(dialog.get(), &DownloadDialog::signalInstallFinished);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), TestSupport::waitMs()));
    DownloadTestEnv::saveShot(dialog.get(), shot + "1-start");

    click(*dialog, "btnStartDownload");
    DownloadTestEnv::saveShot(dialog.get(), shot + "2-downloading");
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);
    const QString file = m_env.downloadDir() + QLatin1Char('/') + package;
    // The downloaded file must equal the copy the services serve, byte for byte.
    QCOMPARE(TestSupport::readFile(file), m_env.servedPackage(served));
    // On the downloaded page label_8 shows its finished text and label_7 is hidden.
    QVERIFY(child<QLabel>(dialog.get(), "label_8")->text().startsWith(QStringLiteral("平均速度")));
    QVERIFY(!child(dialog.get(), "label_7")->isVisible());
    DownloadTestEnv::saveShot(dialog.get(), shot + "3-downloaded");

    click(*dialog, "btnStartInstall");
    QCOMPARE(page(*dialog), kPageInstalling);
    DownloadTestEnv::saveShot(dialog.get(), shot + "4-installing");
    QTRY_COMPARE_WITH_TIMEOUT(installed.count(), 1, kPageMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kPageMs);
    // A successful run raises no box at all.
    QVERIFY(m_boxes->boxes().isEmpty());

    // The installer ran silently and the printer's driver is on the machine.
    const auto runs = m_env.journal(QStringLiteral("program.start"), {{"program", "dpinst64.exe"}});
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().value(QStringLiteral("arguments")).toArray(), QJsonArray {QStringLiteral("/SW")});
    QCOMPARE(m_env.journal(QStringLiteral("driver.install"), {{"name", UsbPrinter}}).size(), 1);
    // The foreground call is journaled some time after the install, so it is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!m_env.journal(QStringLiteral("SetForegroundWindow")).isEmpty(), kPageMs);

    // The six checks run in the main window's post-install dialog.
    InstallFinshDialog* checks = nullptr;
    // The checks dialog appears some time after the download dialog hides.
    QTRY_VERIFY_WITH_TIMEOUT((checks = shownChecks()) != nullptr, kPageMs);
    QCOMPARE(checks->parentWidget(), &mainWindow);
    // The checks run side by side, so no verdict is read until no row waits.
    QTRY_COMPARE_WITH_TIMEOUT(undecidedChecks(*checks), QList<int>(), kPageMs);
    // Network discovery is off on the sample machine: its row offers the repair.
    QCOMPARE(checks->rowState(4), QStringLiteral("error"));
    // Every row but 4 passes on the sample machine.
    for (int check : {1, 2, 3, 5, 6})
        QCOMPARE(checks->rowState(check), QStringLiteral("right"));
    DownloadTestEnv::saveShot(checks, shot + "5-checks");
    QPushButton* repair = nullptr;
    // The repair button is found by its text and visibility, not by name; if several match, the
    // last one found is kept.
    for (QPushButton* button : checks->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("修复") && button->isVisible())
            repair = button;
    }
    QVERIFY(repair);
    repair->click();
    // The repair turns row 4 to right within the wait.
    QTRY_COMPARE_WITH_TIMEOUT(checks->rowState(4), QStringLiteral("right"), kPageMs);
    DownloadTestEnv::saveShot(checks, shot + "6-checks-repaired");

    // Closing the checks starts the add-printer helper elevated.
    child<QPushButton>(checks, "pushButton")->click();
    // Closing the checks goes through a runas shell execute with show 0, which the machine then
    // journals as an elevated program start.
    const auto shell = m_env.journal(QStringLiteral("shell.execute"), {{"verb", "runas"}});
    QCOMPARE(shell.size(), 1);
    QVERIFY(shell.first().value(QStringLiteral("file")).toString().endsWith(QStringLiteral("/Tandrel.exe")));
    QCOMPARE(shell.first().value(QStringLiteral("show")).toInt(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_env.journal(QStringLiteral("program.start"), {{"program", "Tandrel"}, {"elevated", true}}).size(), 1, kPageMs);
    // The download dialog is back on its start page.
    QCOMPARE(page(*dialog), kPageStart);
    // Cleared before mainWindow, a local of this test, goes away.
    InitManager::instance()->setMainWidget(nullptr);
}

void TestDownloadDialog::unsignedInstallerRunsOnlyWhenAllowed()
{
    const QString url = m_env.services().url(QStringLiteral("filehost")) + "/drivers/Epson_L3150_Unsigned.zip";
    auto refused = openDialog(row(QStringLiteral("EPSON L3150 未签名"), url));
    click(*refused, "btnStartDownload");
    QTRY_COMPARE_WITH_TIMEOUT(page(*refused), kPageDownloaded, kPageMs);
    // Planned before the click: the first box, the question naming dpinst64.exe, is cancelled; the
    // refusal notice after it gets the default confirm.
    m_boxes->answerNext(false);
    // Saves one shot for each box that mentions the signature, named by whether its text starts
    // with the refusal's opening words.
    m_boxes->onBox([](QWidget* box, const BoxWatcher::Box& seen) {
        if (seen.text.contains(QStringLiteral("数字签名")))
            DownloadTestEnv::saveShot(box, seen.text.startsWith(QStringLiteral("已取消")) ? "unsigned-refused"
                                                                                           : "unsigned-question");
    });
    click(*refused, "btnStartInstall");
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->boxes().size(), 2, kPageMs);
    QVERIFY(m_boxes->texts().at(0).contains(QStringLiteral("dpinst64.exe")));
    QCOMPARE(m_boxes->texts().at(1), kUnsignedRefusedText);
    QTRY_VERIFY_WITH_TIMEOUT(!refused->isVisible(), kPageMs);
    // Refused: the installer never started and no checks dialog is shown.
    QVERIFY(m_env.journal(QStringLiteral("program.start"), {{"program", "dpinst64.exe"}}).isEmpty());
    QVERIFY(!shownChecks());

    // A second try, allowed this time: the installer runs, but the machine installs no unsigned driver.
    m_boxes->clear();
    // A fresh folder becomes the download folder, so the second try downloads into an empty one.
    PathSettings::instance()->setDownloadDir(m_env.newFolder(QStringLiteral("again")));
    auto allowed = openDialog(row(QStringLiteral("EPSON L3150 未签名"), url));
    QSignalSpy installed(allowed.get(), &DownloadDialog::signalInstallFinished);
    click(*allowed, "btnStartDownload");
    QTRY_COMPARE_WITH_TIMEOUT(page(*allowed), kPageDownloaded, kPageMs);
    click(*allowed, "btnStartInstall");
    QTRY_COMPARE_WITH_TIMEOUT(installed.count(), 1, kPageMs);
    // This time only the question comes, confirmed by default.
    QCOMPARE(m_boxes->boxes().size(), 1);
    QVERIFY(m_boxes->texts().first().contains(QStringLiteral("数字签名")));
    const auto runs = m_env.journal(QStringLiteral("program.start"), {{"program", "dpinst64.exe"}});
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().value(QStringLiteral("arguments")).toArray(), QJsonArray {QStringLiteral("/SW")});
    // The installer ran as before, but the machine journals the driver as skipped for being
    // unsigned and installs none.
    QCOMPARE(m_env.journal(QStringLiteral("driver.skip"), {{"reason", "unsigned"}}).size(), 1);
    QVERIFY(m_env.journal(QStringLiteral("driver.install")).isEmpty());
    InstallFinshDialog* checks = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((checks = shownChecks()) != nullptr, kPageMs);
    // Closed here so the checks dialog is not still shown when later tests look for none.
    checks->close();
}

void TestDownloadDialog::packageTheHostDoesNotHaveFails()
{
    // The host's 404 ends the download, not the page time-out, which lies far beyond the wait.
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("webPageTimeout"), 3600));
    // init() sets the page time-out back for the next test. The hook saves the one expected box as
    // a picture before it is answered.
    m_boxes->onBox([](QWidget* box, const BoxWatcher::Box&) { DownloadTestEnv::saveShot(box, "download-failed"); });
    auto dialog = openDialog(row(QStringLiteral("EPSON L3150 旧版"),
        m_env.services().url(QStringLiteral("filehost")) + "/drivers/Epson_L3150_Legacy.zip"));
    click(*dialog, "btnStartDownload");
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kPageMs);
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("对不起，下载失败，源文件无法下载！")});
    QCOMPARE(page(*dialog), kPageStart);
    const auto asked = m_env.services().requests(QStringLiteral("filehost"), "/drivers/Epson_L3150_Legacy.zip");
    QVERIFY(!asked.isEmpty());
    // The host answered the first request for the package with 404.
    QCOMPARE(asked.first().value(QStringLiteral("status")).toInt(), 404);
    // No partial file is left in the download folder.
    QCOMPARE(filesIn(m_env.downloadDir()), QStringList());
    // Nothing can be installed from a dialog whose download failed.
    click(*dialog, "btnStartInstall");
    // Time for any install that did start to reach the journal.
    QTest::qWait(300);
    QVERIFY(m_env.journal(QStringLiteral("program.start")).isEmpty());
}

void TestDownloadDialog::transferCutTwiceFinishesWhole()
{
    const QString path = QStringLiteral("/drivers/Epson_L3150_Printer.zip");
    // The host cuts its first two answers for the package after 300 bytes, so the third request
    // has to bring the rest.
    QVERIFY(m_env.services().addFault(
        {{"service", "filehost"}, {"path", "/drivers/Epson_L3150_Printer\\.zip"}, {"kind", "drop"}, {"after", 300},
            {"times", 2}}));
    // The log keeps the requests of earlier tests for the same package.
    const int before = m_env.services().requests(QStringLiteral("filehost"), path).size();
    auto dialog = openDialog(row(QStringLiteral("EPSON L3150"), m_env.services().url(QStringLiteral("filehost")) + path));
    click(*dialog, "btnStartDownload");
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);
    QCOMPARE(TestSupport::readFile(m_env.downloadDir() + QStringLiteral("/Epson_L3150_Printer.zip")),
        m_env.servedPackage(QStringLiteral("packages/Epson_L3150_Printer.zip")));
    // Only this test's requests, past the baseline.
    const auto asked = m_env.services().requests(QStringLiteral("filehost"), path).mid(before);
    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked.at(0).value(QStringLiteral("outcome")).toString(), QStringLiteral("dropped"));
    QCOMPARE(asked.at(1).value(QStringLiteral("outcome")).toString(), QStringLiteral("dropped"));
    QCOMPARE(asked.at(2).value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
    // The later attempts ask only for what is missing.
    QVERIFY(asked.at(2).value(QStringLiteral("headers")).toObject().contains(QStringLiteral("Range")));
    // The retries are silent: no box.
    QVERIFY(m_boxes->boxes().isEmpty());
}

void TestDownloadDialog::installFailureShowsItsText()
{
    // A catalogue package without an installer.
    auto dialog = openDialog(row(QStringLiteral("HP P1007"),
        m_env.services().url(QStringLiteral("filehost")) + "/drivers/HP_LaserJet_P1007.zip"));
    // The only outcome expected is the failure box: no install-finished signal and no checks
    // dialog.
    QSignalSpy installed(dialog.get(), &DownloadDialog::signalInstallFinished);
    click(*dialog, "btnStartDownload");
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);
    click(*dialog, "btnStartInstall");
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->texts(), QStringList {kInstallFailText}, kPageMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kPageMs);
    QCOMPARE(page(*dialog), kPageStart);
    QCOMPARE(installed.count(), 0);
    QVERIFY(!shownChecks());
}

void TestDownloadDialog::speedIsWhatTheHostSends()
{
    // The host sends the file at a steady rate and cuts the first answer; the engine asks again for the rest at
    // once. The host's log says how many bytes the second answer brought, and when the first one was cut and the
    // second one ended: between those two lines it sent at a known speed, whatever the machine's load.
    constexpr int kFirstPart = kSlowRate;
    // 60000 bytes come in the first answer, then 360000 in the second at 60000 bytes a second,
    // about 6 s. E.g. 360000 bytes between a cut at 0 ms and an end at 6000 ms gives served =
    // 60000, and the mean must lie within a quarter of it, 45000 to 75000.
    constexpr int kRest = 6 * kSlowRate;
    const QString name = QStringLiteral("speed.bin");
    const QString url = fileUrl(name, pattern(kFirstPart + kRest));
    QVERIFY(m_env.services().addFault({{"service", "filehost"}, {"path", "/files/speed\\.bin"}, {"kind", "throttle"},
        {"rate", kSlowRate}, {"times", -1}}));
    // Cut once, right after the first part, so the second answer carries only the rest (checked
    // against bytes_sent).
    QVERIFY(m_env.services().addFault({{"service", "filehost"}, {"path", "/files/speed\\.bin"}, {"kind", "drop"},
        {"after", kFirstPart}, {"times", 1}}));
    auto dialog = openDialog(row(QStringLiteral("measured driver"), url));
    click(*dialog, "btnStartDownload");
    auto* downloader = dialog->findChild<BaseDownloader*>();
    QVERIFY(downloader);
    // What the label shows after each of its changes, and when (the dialog hears the downloader first).
    QList<QPair<qint64, QString>> shown;
    auto* label = child<QLabel>(dialog.get(), "labelSpeed");
    // Each entry pairs the wall-clock time in epoch milliseconds, the scale the host's times are
    // put on below, with the label's text at that moment.
    connect(downloader, &BaseDownloader::signalSpeed, this, [&] {
        shown.append({QDateTime::currentMSecsSinceEpoch(), label->text()});
    });
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);

    const auto answers = m_env.services().requests(QStringLiteral("filehost"), QStringLiteral("/files/speed.bin"));
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0).value(QStringLiteral("outcome")).toString(), QStringLiteral("dropped"));
    QCOMPARE(answers.at(1).value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
    // The log's times are fractional seconds; times 1000 puts them on the same millisecond scale
    // as shown.
    const qint64 cutAt = qRound64(answers.at(0).value(QStringLiteral("time")).toDouble() * 1000);
    const qint64 endAt = qRound64(answers.at(1).value(QStringLiteral("time")).toDouble() * 1000);
    const double sent = answers.at(1).value(QStringLiteral("bytes_sent")).toDouble();
    QCOMPARE(qint64(sent), qint64(kRest));
    const double served = sent * 1000 / double(endAt - cutAt);

    // The readings whose second lies wholly within the second answer, but for the first: the engine may have
    // spent part of it asking again.
    QList<double> readings;
    // A reading at i counts when the change two before it came after the cut and it came before
    // the end, so the second it measures lies inside the second answer; the first changes after
    // the cut never qualify.
    for (int i = 2; i < shown.size(); ++i) {
        if (shown.at(i - 2).first >= cutAt && shown.at(i).first <= endAt) {
            const double speed = shownSpeed(shown.at(i).second);
            // Every qualifying text must be a speed in KB, MB or GB a second.
            QVERIFY2(speed >= 0, qPrintable(QStringLiteral("the label showed \"%1\"").arg(shown.at(i).second)));
            readings << speed;
        }
    }
    // Fewer than two qualifying readings fail the test, reporting their count.
    QVERIFY2(readings.size() >= 2, qPrintable(QStringLiteral("%1 readings in the second answer").arg(readings.size())));
    double mean = 0;
    // Each reading is divided by the count as it is added, so mean ends as the plain average.
    for (const double reading : readings)
        mean += reading / readings.size();
    // A reading counts the bytes of one second, which a whole piece of the host's more or less fills.
    QVERIFY2(qAbs(mean - served) <= served / 4,
        qPrintable(QStringLiteral("the label showed %1 bytes a second on average, the host sent %2")
                       .arg(qRound(mean))
                       .arg(qRound(served))));
    // No text the label showed may contain 加速.
    for (const auto& reading : shown)
        QVERIFY2(!reading.second.contains(QStringLiteral("加速")), qPrintable(reading.second));
}

void TestDownloadDialog::pauseHoldsTheWatchdog()
{
    // The watchdog looks every 3 s here, so the 9 s pause below spans three of its looks.
    DownloadPacing::setStallCheckMs(kWatchdogMs);
    auto dialog = openDialog(row(QStringLiteral("slow driver"), slowFile(QStringLiteral("paused.bin"))));
    startAndWaitForBytes(*dialog);
    DownloadTestEnv::saveShot(dialog.get(), QStringLiteral("download-progress"));
    click(*dialog, "btnPause");
    // While paused the pause button's text changes and btnSelect is enabled.
    QCOMPARE(child<QPushButton>(dialog.get(), "btnPause")->text(), QStringLiteral("继续"));
    QVERIFY(child(dialog.get(), "btnSelect")->isEnabled());
    DownloadTestEnv::saveShot(dialog.get(), QStringLiteral("download-paused"));
    // Paused, nothing arrives, and the watchdog finds no stall in that: it does not look. An absence can only be
    // watched for a while: three of its periods.
    QTest::qWait(3 * kWatchdogMs);
    QVERIFY(m_boxes->boxes().isEmpty());
    // The speed label falls to 0KB/s while nothing arrives.
    QCOMPARE(child<QLabel>(dialog.get(), "labelSpeed")->text(), QStringLiteral("0KB/s"));
    QCOMPARE(page(*dialog), kPageProgress);
    click(*dialog, "btnPause");
    QCOMPARE(child<QPushButton>(dialog.get(), "btnPause")->text(), QStringLiteral("暂停"));
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);
    // The resumed transfer completes the whole file.
    QCOMPARE(TestSupport::readFile(m_env.downloadDir() + QStringLiteral("/paused.bin")), pattern(kSlowFile));
    QVERIFY(m_boxes->boxes().isEmpty());
}

void TestDownloadDialog::pauseBeforeTheTransferHolds()
{
    auto dialog = openDialog(row(QStringLiteral("slow driver"), slowFile(QStringLiteral("early.bin"))));
    click(*dialog, "btnStartDownload");
    // Paused in the same turn of the event loop as the start, before the engine has reported
    // anything.
    click(*dialog, "btnPause");
    QCOMPARE(child<QPushButton>(dialog.get(), "btnPause")->text(), QStringLiteral("继续"));
    auto* downloader = dialog->findChild<BaseDownloader*>();
    // The engine takes the download, and its first report puts the pause in place (the dialog hears the report
    // before the spy).
    QSignalSpy reports(downloader, &BaseDownloader::signalDownloadProgress);
    // Waits for the engine's first progress report.
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), kPageMs);
    // What was already on its way still lands; then nothing more arrives.
    const qint64 held = settledBytes(*downloader);
    // -1 means the bytes kept moving for the whole wait.
    QVERIFY2(held >= 0, "the received bytes did not stay put for a second while paused");
    // Two further scaled seconds without a new byte show that the pause holds.
    QTest::qWait(TestSupport::scaledMs(2000));
    QCOMPARE(downloader->receivedBytes(), held);
    // Part of the file is still missing, so the finish below is due to resuming.
    QVERIFY(held < kSlowFile);
    QCOMPARE(page(*dialog), kPageProgress);
    QVERIFY(m_boxes->boxes().isEmpty());
    click(*dialog, "btnPause");
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);
    QCOMPARE(TestSupport::readFile(m_env.downloadDir() + QStringLiteral("/early.bin")), pattern(kSlowFile));
}

void TestDownloadDialog::stalledTransferIsCancelled()
{
    LogCapture log;
    // A 3 s watchdog ends the stall well inside the wait bound; the host stops after 100000 bytes.
    DownloadPacing::setStallCheckMs(kWatchdogMs);
    // The host holds the rest of the file until the test lets it go: only the watchdog can end the download.
    auto dialog = openDialog(row(QStringLiteral("stalling driver"), stallingFile(QStringLiteral("stall.bin"))));
    click(*dialog, "btnStartDownload");
    QCOMPARE(page(*dialog), kPageProgress);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kPageMs);
    // Exactly one timeout error is logged.
    QCOMPARE(log.messages(Zorvik::logger::Error).filter(QStringLiteral("download timeout")).size(), 1);
    // One failure box, and no second one for the cancelled transfer.
    QTest::qWait(500);
    // Half a second on, there is still just one box, the download failure.
    QCOMPARE(m_boxes->texts(), QStringList {kFailText});
    QCOMPARE(page(*dialog), kPageStart);
    // The transfer was cancelled: its partial file is gone and nothing else arrives.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(m_env.downloadDir()), QStringList(), kPageMs);
    // Once released, the host could send the rest; the half second after shows that nothing lands
    // in the folder.
    m_env.services().releaseStalls();
    QTest::qWait(500);
    QCOMPARE(filesIn(m_env.downloadDir()), QStringList());
    QCOMPARE(page(*dialog), kPageStart);
}

void TestDownloadDialog::fullDiskEndsTheDownload()
{
    LogCapture log;
    DownloadPacing::setStallCheckMs(kWatchdogMs);
    // Bytes keep coming and the file does not end within the wait: only the watchdog's look at the volume can end
    // the download.
    auto dialog = openDialog(row(QStringLiteral("big driver"), creepingFile(QStringLiteral("full.bin"))));
    startAndWaitForBytes(*dialog);
    // The download folder's free space drops to 0 while bytes still come.
    QVERIFY(m_env.machine().modify([this](QJsonObject& root) {
        QJsonObject system = root.value(QStringLiteral("system")).toObject();
        system.insert(QStringLiteral("freeSpace"),
            QJsonArray {QJsonObject {{QStringLiteral("path"), m_env.downloadDir()}, {QStringLiteral("bytes"), 0}}});
        root.insert(QStringLiteral("system"), system);
        return true;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kPageMs);
    // Exactly one volume-full error is logged.
    QCOMPARE(log.messages(Zorvik::logger::Error).filter(QStringLiteral("download folder's volume is full")).size(), 1);
    QTest::qWait(300);
    // The same failure box as for a stall.
    QCOMPARE(m_boxes->texts(), QStringList {kFailText});
    QCOMPARE(page(*dialog), kPageStart);
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(m_env.downloadDir()), QStringList(), kPageMs);
    // Install after the failure starts nothing.
    click(*dialog, "btnStartInstall");
    QTest::qWait(300);
    QVERIFY(m_env.journal(QStringLiteral("program.start")).isEmpty());
}

void TestDownloadDialog::removedFolderEndsTheDownload()
{
    LogCapture log;
    DownloadPacing::setStallCheckMs(kWatchdogMs);
    // Bytes keep coming and the file does not end within the wait: only the watchdog's look at the folder can end
    // the download.
    auto dialog = openDialog(row(QStringLiteral("big driver"), creepingFile(QStringLiteral("gone.bin"))));
    startAndWaitForBytes(*dialog);
    // The folder is removed, partial file and all, while the transfer runs.
    QVERIFY(QDir(m_env.downloadDir()).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kPageMs);
    QCOMPARE(log.messages(Zorvik::logger::Error).filter(QStringLiteral("download folder is gone")).size(), 1);
    QTest::qWait(300);
    // One box, whose text begins with the download failure's opening; the rest of its text is not
    // fixed here.
    QCOMPARE(m_boxes->texts().size(), 1);
    QVERIFY(m_boxes->texts().first().startsWith(QStringLiteral("对不起，下载失败，")));
    QCOMPARE(page(*dialog), kPageStart);
    click(*dialog, "btnStartInstall");
    QTest::qWait(300);
    QVERIFY(m_env.journal(QStringLiteral("program.start")).isEmpty());
    // The partial file does not come back after the removal.
    QVERIFY(!QFileInfo::exists(m_env.downloadDir() + QStringLiteral("/gone.bin")));
}

void TestDownloadDialog::confirmedCloseCancelsQuietly()
{
    auto dialog = openDialog(row(QStringLiteral("slow driver"), slowFile(QStringLiteral("closed.bin"))));
    startAndWaitForBytes(*dialog);
    // The confirmation box is saved before the watcher confirms it.
    m_boxes->onBox([](QWidget* box, const BoxWatcher::Box& seen) {
        if (seen.kind == QLatin1String("confirm"))
            DownloadTestEnv::saveShot(box, "download-close-confirm");
    });
    click(*dialog, "btnClose");
    // The close question comes inside the click and is confirmed by default, so the dialog hides
    // at once.
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("确定要退出下载吗？")});
    QVERIFY(!dialog->isVisible());
    QCOMPARE(page(*dialog), kPageStart);
    // The engine reports the cancel; it is no failure and leads nowhere.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(m_env.downloadDir()), QStringList(), kPageMs);
    QTest::qWait(500);
    // The engine's cancel report adds no box.
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(page(*dialog), kPageStart);
    click(*dialog, "btnStartInstall");
    QTest::qWait(300);
    QVERIFY(m_env.journal(QStringLiteral("program.start")).isEmpty());
}

void TestDownloadDialog::cancelledCloseLeavesTheDownload()
{
    const QString url = fileUrl(QStringLiteral("kept.bin"), pattern(kSlowFile));
    // Four times the slow rate, 240000 bytes a second, so the 600000 bytes take 2.5 s and the
    // finish fits in the wait.
    QVERIFY(m_env.services().addFault({{"service", "filehost"}, {"path", "/files/kept\\.bin"}, {"kind", "throttle"},
        {"rate", 4 * kSlowRate}, {"times", -1}}));
    auto dialog = openDialog(row(QStringLiteral("driver"), url));
    startAndWaitForBytes(*dialog);
    // Cancels the close question, so the download goes on.
    m_boxes->answerNext(false);
    click(*dialog, "btnClose");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("确定要退出下载吗？")});
    QVERIFY(dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);
    QCOMPARE(TestSupport::readFile(m_env.downloadDir() + QStringLiteral("/kept.bin")), pattern(kSlowFile));
}

void TestDownloadDialog::unaskedCancelShowsAsCancel()
{
    auto dialog = openDialog(row(QStringLiteral("slow driver"), slowFile(QStringLiteral("cancelled.bin"))));
    startAndWaitForBytes(*dialog);
    // The engine cancelled the transfer without the dialog asking for it.
    emit dialog->findChild<BaseDownloader*>()->signalErr(QStringLiteral("下载被取消"));
    // The engine's cancel text leads to a notice box, not the failure box, and the dialog hides.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kPageMs);
    QCOMPARE(m_boxes->boxes().size(), 1);
    // The notice has its own title, not the error title seen in tooLittleSpaceKeepsTheStartPage.
    QCOMPARE(m_boxes->boxes().first().title, QStringLiteral("提示"));
    QCOMPARE(m_boxes->texts().first(), QStringLiteral("下载已取消"));
    QVERIFY(!m_boxes->texts().first().contains(QStringLiteral("下载失败")));
    QCOMPARE(page(*dialog), kPageStart);
}

void TestDownloadDialog::printOrScanChoice()
{
    // A 3 s watchdog, so the 9 s wait on the choice page spans three of its looks.
    DownloadPacing::setStallCheckMs(kWatchdogMs);
    // This page of the second driver site leads to the choice page rather than straight to a
    // transfer.
    auto dialog = openDialog(
        row(QStringLiteral("both drivers"), m_env.services().url(QStringLiteral("dyjqd")) + "/soft/both.html"));
    click(*dialog, "btnStartDownload");
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageSelect, kPageMs);
    DownloadTestEnv::saveShot(dialog.get(), QStringLiteral("download-print-or-scan"));
    // Choosing may take longer than a watchdog period: its looks find no stall before the download has started.
    // An absence can only be watched for a while: three of its periods.
    QTest::qWait(3 * kWatchdogMs);
    QVERIFY(m_boxes->boxes().isEmpty());
    QCOMPARE(page(*dialog), kPageSelect);
    click(*dialog, "btnSelectPrinter");
    QCOMPARE(page(*dialog), kPageProgress);
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);
    // Only the print file is downloaded.
    QCOMPARE(filesIn(m_env.downloadDir()), QStringList {QStringLiteral("print8192.zip")});
}

void TestDownloadDialog::folderButtonsOpenFolders()
{
    UrlRecorder recorder;
    // File addresses opened through QDesktopServices go to recorder.open until unset below.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    auto dialog = openDialog(row(QStringLiteral("Canon_LBP.v2"),
        m_env.services().url(QStringLiteral("filehost")) + "/drivers/Canon_LBP2900.zip"));
    click(*dialog, "btnOpenDir");
    // The install folder is named after the driver up to its first dot; while it is missing the download folder
    // opens instead.
    QMetaObject::invokeMethod(dialog.get(), "onOpenInstallDir");
    // The row's name cut at its first dot gives the folder made here, so the second call opens it.
    QVERIFY(QDir().mkpath(m_env.downloadDir() + QStringLiteral("/Canon_LBP")));
    QMetaObject::invokeMethod(dialog.get(), "onOpenInstallDir");
    // Unset before the comparison, so a failing QCOMPARE leaves no handler pointing at the local
    // recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Three opens in order: btnOpenDir, the install folder while missing (the download folder),
    // the install folder once made.
    QCOMPARE(recorder.opened,
        (QList<QUrl> {QUrl::fromLocalFile(m_env.downloadDir()), QUrl::fromLocalFile(m_env.downloadDir()),
            QUrl::fromLocalFile(m_env.downloadDir() + QStringLiteral("/Canon_LBP"))}));
}

void TestDownloadDialog::chosenFolderBecomesTheDownloadFolder()
{
    const QString chosen = m_env.newFolder(QStringLiteral("chosen"));
    auto dialog = openDialog(row(QStringLiteral("HP P1007"),
        m_env.services().url(QStringLiteral("filehost")) + "/drivers/HP_LaserJet_P1007.zip"));
    QTimer answer;
    // Polls every 10 ms for the folder chooser, which runs modally inside btnSelect's click.
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped first, so the chooser is answered only once even when answering spins the
            // event loop.
            answer.stop();
            // Chosen as a user does, by typing the folder and pressing the button: selectFile() leaves the name
            // field alone once the chooser has come to the front with the cursor in it.
            const auto accept = [chooser, &chosen] {
                // fileNameEdit and buttonBox are the child names in Qt's own file dialog, which
                // main selects by turning off native dialogs.
                chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(chosen);
                chooser->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                    ->button(QDialogButtonBox::Open)
                    ->click();
            };
            TestSupport::answerModal(
                chooser, accept, QStringLiteral("accepting the chosen folder did not end the folder chooser"));
        }
    });
    answer.start();
    click(*dialog, "btnSelect");
    // The chosen folder shows in the path field and becomes the program's download folder.
    QCOMPARE(child<QLineEdit>(dialog.get(), "lineEditPath")->text(), chosen);
    QCOMPARE(PathSettings::instance()->downloadDir(), chosen);
    click(*dialog, "btnStartDownload");
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), kPageDownloaded, kPageMs);
    // The package lands in the chosen folder.
    QCOMPARE(filesIn(chosen), QStringList {QStringLiteral("HP_LaserJet_P1007.zip")});
    // While a download runs the folder stays as it is.
    QVERIFY(!child(dialog.get(), "btnSelect")->isEnabled());
}

int main(int argc, char** argv)
{
    // Set before QApplication exists, as Qt WebEngine needs shared OpenGL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Appended to any flags already set: no sandbox and no GPU use for Qt WebEngine's Chromium
    // during the tests.
    flags += " --no-sandbox --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QApplication app(argc, argv);
    // The folder chooser is Qt's own, so a test can answer it.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    TestDownloadDialog test;
    // Returns nonzero when any test fails, which becomes the program's exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloaddialog.moc"
