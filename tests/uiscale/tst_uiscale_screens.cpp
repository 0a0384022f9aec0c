// Every page and dialog of the main program as a user sees it, at the interface scales users run: each screen is
// brought to the states the roads reach (on the sample machine, with the stand-in services), every widget that
// shows is checked (ScreenLook: inside its parent, sized as its form says times the scale, a window exactly so
// and on its screen, corners that stay round and round ends alike; OutsideLabels: labels that show outside text
// take plain text only; InkGrowth: pictures and button texts that grow with the scale), and a picture of each
// screen is kept in the build folder (UISCALE_SHOTS_DIR overrides it). Each page is fed a name from outside that
// holds markup on one of its screens, and that screen must show it in the labels named; the dialogs that show a
// name or a folder are also looked at with the longest name and a 300-character download folder, and the download
// dialog with its tip of too little free space, which must show whole; the unsigned-installer question about the
// longest name takes at most two lines of its box.

#include "AutoInstallKit.h"
#include "BoxWatcher.h"
#include "DownloadTestEnv.h"
#include "FormSizes.h"
#include "InkGrowth.h"
#include "MachineEdits.h"
#include "OutsideLabels.h"
#include "OutsideNames.h"
#include "PageMeasure.h"
#include "RepairFixture.h"
#include "ScreenLook.h"
#include "TestSupport.h"

#include "app/AppStartup.h"
#include "dialog/UiScale.h"
#include "download/DownloadDialog.h"
#include "download/InstallFinshDialog.h"
#include "help/GuideDialog.h"
#include "help/HelpDialog.h"
#include "help/ManualGuideDialog.h"
#include "mainwindow/MainWidget.h"
#include "mainwindow/NoDetectPrinterWidget.h"
#include "manualinstall/ManualInstallWidget.h"
#include "repair/FixProblemDialog.h"
#include "settings/InitManager.h"
#include "settings/PathSettings.h"
#include "tutorial/TutorialWidget.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GMsgBox.h"
#include "widgets/SimpleDialog.h"

#include "QDtaProduct.h"
#include "QUIScale.h"
#include "QUser.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace AutoInstallKit;

namespace {
const int kWaitMs = TestSupport::waitMs();
constexpr int kDownloadedPage = 2;
constexpr int kInstalledPage = 4;
const QString kCpu = QStringLiteral("Intel(R) Core(TM) i5-9500 CPU @ 3.00GHz");
// Free bytes that are not enough for a download (500 MiB, no more).
constexpr double kLowSpace = 500.0 * 1024 * 1024;
// The unsigned-installer question takes at most this many lines of its box.
constexpr int kQuestionLines = 2;
QtMessageHandler defaultHandler = nullptr;

// The pages' debug lines (whole inventories and printer lists) would bury the faults this test reports, and
// spend the test log's budget of messages before the faults come.
void quietDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg)
        defaultHandler(type, context, message);
}

QString shotDir()
{
    const QString dir = qEnvironmentVariable("UISCALE_SHOTS_DIR");
    return dir.isEmpty() ? QStringLiteral(UISCALE_ARTIFACTS_DIR) : dir;
}

void press(const QWidget* parent, const char* name)
{
    auto* button = parent->findChild<QPushButton*>(QLatin1String(name));
    QVERIFY2(button, name);
    button->click();
}

DownloadInfo driverRow(const QString& name, const QString& url)
{
    return DownloadInfo {name, QStringLiteral("0"), QUrl(url)};
}

// A name as a printer, the driver service or a site may give it: markup, which a label taking rich text would
// draw bold with a broken picture.
QString markupName()
{
    for (const OutsideNames::Name& name : OutsideNames::all()) {
        if (name.tag == "html")
            return name.text;
    }
    return QString();
}

// The longest name of the table.
QString longestName()
{
    QString longest;
    for (const OutsideNames::Name& name : OutsideNames::all()) {
        if (name.text.size() > longest.size())
            longest = name.text;
    }
    return longest;
}

// A download folder of 300 characters, some of them Chinese, several folders deep, ending in a folder a user
// knows again.
QString longFolder()
{
    constexpr int kLength = 300;
    const QString last = QStringLiteral("/打印机驱动");
    QString folder = QDir::tempPath();
    for (int level = 1; folder.size() + last.size() < kLength; ++level)
        folder += QStringLiteral("/下载目录 Printer Drivers %1").arg(level);
    folder.truncate(kLength - last.size());
    return folder + last;
}

// The lines a word-wrapping label lays its text out in, at its width and in its font, and whether the widest of
// them fits that width: the label paints through the same layout.
struct LaidOut
{
    int lines;
    bool withinWidth;
};

LaidOut laidOut(const QLabel* label)
{
    const QFontMetrics metrics(label->font());
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QRect text = metrics.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
    return {qRound(text.height() / double(metrics.lineSpacing())), text.width() <= room.width()};
}

// What keeps a one-line label from showing its whole text; empty when nothing does.
QString cutLine(const QLabel* label)
{
    const QFontMetrics metrics(label->font());
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QSize text(metrics.horizontalAdvance(label->text()), metrics.height());
    if (text.width() <= room.width() && text.height() <= room.height())
        return QString();
    return QStringLiteral("%1 shows \"%2\" (%3x%4) in %5x%6")
        .arg(label->objectName(), label->text())
        .arg(text.width())
        .arg(text.height())
        .arg(room.width())
        .arg(room.height());
}

template <class T> T* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}
} // namespace

class TestUiScaleScreens : public QObject
{
    Q_OBJECT

private slots:
    // Every test runs at every scale.
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void installPages();
    void repairPage();
    void hardwareAndTutorialPages();
    void noPrinterPage();
    void downloadAndChecks();
    void checksWithRepairs();
    void helpDialogs();
    void boxes();
    void picturesGrowWithTheScale();

private:
    // Sets the scale the windows are built at; the screens looked at from now on are checked at it.
    void begin();
    // fedLabels: the labels that must show the name from outside the screen was fed.
    void look(QWidget* window, const QString& name, const QStringList& fedLabels = {});
    // Fails with every fault the looks found.
    void verifyLooks();
    std::unique_ptr<MainWidget> openMainWindow();

    DownloadTestEnv m_env;
    std::unique_ptr<FormSizes> m_forms;
    std::unique_ptr<ScreenLook> m_look;
    OutsideLabels m_outside;
    InkGrowth m_ink;
    QString m_markup;
    QStringList m_faults;
};

void TestUiScaleScreens::initTestCase_data()
{
    QTest::addColumn<double>("scale");
    for (double scale : {1.0, 1.25, 1.5, 2.0})
        QTest::newRow(qPrintable(QStringLiteral("scale %1").arg(scale))) << scale;
}

void TestUiScaleScreens::initTestCase()
{
    // In front of the test log's own handler, which the test run installs.
    if (!defaultHandler)
        defaultHandler = qInstallMessageHandler(quietDebug);
    m_forms = std::make_unique<FormSizes>(TestSupport::sourceDir() + QStringLiteral("/TevranoDll"));
    QVERIFY2(m_forms->errorString().isEmpty(), qPrintable(m_forms->errorString()));
    QVERIFY2(m_env.start(true), qPrintable(m_env.services().errorString()));
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("docsSite"), m_env.services().url(QStringLiteral("docs"))));
    registerMetaTypes();
    InitManager* manager = InitManager::instance();
    QUser::Instance()->setProduct(QDtaProduct(32, manager->softId(), manager->appName(), manager->version()));
    QApplication::setQuitOnLastWindowClosed(false);
    m_markup = markupName();
    QVERIFY(!m_markup.isEmpty());
    m_outside.addFedText(m_markup);
}

void TestUiScaleScreens::cleanupTestCase()
{
    QUIScale::m_scale = 1;
    m_env.stop();
}

void TestUiScaleScreens::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QDialog*>(widget))
            widget->close();
    }
    ManualGuideDialog::releaseGuide();
    InitManager::instance()->setMainWidget(nullptr);
    m_env.services().releaseStalls();
    // What the screens posted is done before the next machine is written.
    RepairFixture::PoolGate drained;
    drained.close();
    QTRY_VERIFY_WITH_TIMEOUT(drained.holdsAll(), kWaitMs);
    drained.open();
    m_look.reset();
}

void TestUiScaleScreens::begin()
{
    QFETCH_GLOBAL(double, scale);
    QUIScale::m_scale = static_cast<float>(scale);
    m_look = std::make_unique<ScreenLook>(*m_forms, scale, shotDir());
    m_look->addCheck(m_outside.check());
    m_look->addCheck(m_ink.check());
    m_outside.takeCarriers();
    m_faults.clear();
}

void TestUiScaleScreens::look(QWidget* window, const QString& name, const QStringList& fedLabels)
{
    QVERIFY2(window, qPrintable(name));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The state just reached is laid out, as before it is painted; nothing else runs meanwhile, so the state
    // looked at is the one reached.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_faults += m_look->look(window, name);
    const QSet<QString> carriers = m_outside.takeCarriers();
    for (const QString& label : fedLabels) {
        if (!carriers.contains(label)) {
            QStringList seen = carriers.values();
            seen.sort();
            m_faults.append(
                QStringLiteral("%1: %2 shows no name from outside (labels that do: %3)")
                    .arg(name, label, seen.isEmpty() ? QStringLiteral("none") : seen.join(QLatin1String(", "))));
        }
    }
}

void TestUiScaleScreens::verifyLooks()
{
    // One line each, as a message of them all would be cut.
    for (const QString& fault : qAsConst(m_faults))
        qWarning("%s", qPrintable(fault));
    QVERIFY2(m_faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, each in a line above").arg(m_faults.size())));
}

std::unique_ptr<MainWidget> TestUiScaleScreens::openMainWindow()
{
    auto window = std::make_unique<MainWidget>();
    window->show();
    return window;
}

void TestUiScaleScreens::installPages()
{
    begin();
    // The attached printer reports a name that holds markup.
    QVERIFY(m_env.reset([this](QJsonObject& machine) { renameUsbPrinter(machine, m_markup); }));
    // The driver service lists 20 drivers, the first under such a name: no driver site is asked.
    QJsonObject answer
        = serviceAnswer(m_env.services().url(QStringLiteral("filehost")), QStringLiteral("EPSON L3150 驱动"), 20);
    QJsonArray drivers = answer.value(QStringLiteral("data")).toArray();
    QJsonObject first = drivers.at(0).toObject();
    first.insert(QStringLiteral("name"), m_markup);
    drivers.replace(0, first);
    answer.insert(QStringLiteral("data"), drivers);
    const QJsonObject listed {
        {"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "json"}, {"body", answer}, {"times", -1}};
    QVERIFY(m_env.services().addFault(listed));
    auto window = openMainWindow();

    press(window.get(), "btn_autoInstall");
    auto* autoPage = window->findChild<AutoInstallWidget*>();
    look(window.get(), QStringLiteral("auto-1-start"));
    press(autoPage, "btnScan");
    QCOMPARE(currentPage(autoPage), QStringLiteral("pageScan"));
    look(window.get(), QStringLiteral("auto-2-scanning"));
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(autoPage), QStringLiteral("pageScanFinsh"), kWaitMs);
    QCOMPARE(currentFinishPage(autoPage), QStringLiteral("pageScanSuccess"));
    QCOMPARE(rows(autoPage).size(), 20);
    look(window.get(), QStringLiteral("auto-3-rows"),
        {QStringLiteral("labelPrinterType"), QStringLiteral("labelDriverName")});
    press(autoPage, "btnReturn");
    QVERIFY(m_env.reset(MachineEdits::unplugUsbPrinter));
    press(autoPage, "btnScan");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(autoPage), QStringLiteral("pageScanFinsh"), kWaitMs);
    QCOMPARE(currentFinishPage(autoPage), QStringLiteral("pageScanFail"));
    look(window.get(), QStringLiteral("auto-4-fail"));
    // The manual search gets the same list.
    QVERIFY(m_env.services().addFault(listed));

    press(window.get(), "btn_manualInstall");
    auto* manualPage = window->findChild<ManualInstallWidget*>();
    look(window.get(), QStringLiteral("manual-1-start"));
    press(manualPage, "btnRecommand1");
    QVERIFY(manualPage->isSearching());
    look(window.get(), QStringLiteral("manual-2-searching"));
    QTRY_VERIFY_WITH_TIMEOUT(!manualPage->isSearching(), kWaitMs);
    QVERIFY(child<QWidget>(manualPage, QStringLiteral("frame_8"))->isVisible());
    look(window.get(), QStringLiteral("manual-3-rows"), {QStringLiteral("labelDriverName")});
    // The driver service stays silent: the search ends in its time-out with no result.
    QVERIFY(m_env.services().clearFaults());
    QVERIFY(m_env.services().addFault(
        {{"service", "driverapi"}, {"path", "/api/Tevrano/query"}, {"kind", "stall"}, {"times", 1}}));
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("manualSearchTimeout"), 1));
    press(manualPage, "btnRecommand2");
    QTRY_VERIFY_WITH_TIMEOUT(!manualPage->isSearching(), kWaitMs);
    QVERIFY(child<QWidget>(manualPage, QStringLiteral("frame_5"))->isVisible());
    look(window.get(), QStringLiteral("manual-4-no-result"));
    QVERIFY(m_env.services().setConfigValue(QStringLiteral("manualSearchTimeout"), 0));
    verifyLooks();
}

void TestUiScaleScreens::repairPage()
{
    begin();
    // The spooler stopped, both rule groups off, the sample machine's printers (one unshared with jobs) and an
    // unshared one whose name holds markup.
    QJsonArray printers = TestMachine::sample().value("printers").toArray();
    printers.append(RepairFixture::printer(m_markup, RepairFixture::kLocal));
    const QJsonObject faulty = RepairFixture::machine(false, false, false, &printers);
    QVERIFY(m_env.reset([&](QJsonObject& machine) { machine = faulty; }));
    auto window = openMainWindow();
    auto* page = window->findChild<AutoFixedWidget*>();
    page->setPacing(20, [] { return 4; });
    look(window.get(), QStringLiteral("repair-1-start"));

    RepairFixture::ModalWatcher<FixProblemDialog> problems([&](FixProblemDialog* dialog) {
        look(dialog, QStringLiteral("repair-3-problem-dialog"));
        press(dialog, "btnClose");
    });
    press(page, "btnSatrtDetect");
    look(window.get(), QStringLiteral("repair-2-scanning"));
    QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    QCOMPARE(RepairFixture::shownState(page), QStringLiteral("pageProblem"));
    look(window.get(), QStringLiteral("repair-4-problems"), {QStringLiteral("label_list_content_0")});
    press(page, "btnFixed");
    QCOMPARE(RepairFixture::shownState(page), QStringLiteral("pageFixing"));
    look(window.get(), QStringLiteral("repair-5-fixing"));
    QTRY_COMPARE_WITH_TIMEOUT(RepairFixture::shownState(page), QStringLiteral("pageComplete"), kWaitMs);
    look(window.get(), QStringLiteral("repair-6-complete"));
    verifyLooks();
}

void TestUiScaleScreens::hardwareAndTutorialPages()
{
    begin();
    // The graphics adapter reports a name that holds markup.
    QVERIFY(m_env.reset([this](QJsonObject& machine) {
        QJsonObject wmi = machine.value(QStringLiteral("wmi")).toObject();
        wmi.insert(QStringLiteral("Win32_VideoController"),
            MachineEdits::changed(wmi.value(QStringLiteral("Win32_VideoController")).toArray(),
                [this](QJsonObject& adapter) { adapter.insert(QStringLiteral("Name"), m_markup); }));
        machine.insert(QStringLiteral("wmi"), wmi);
    }));
    auto window = openMainWindow();
    // So does the user's name, as the maker's login service gives it.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onSetUserName", Q_ARG(QString, m_markup)));
    press(window.get(), "btn_systemInfo");
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window.get(), QStringLiteral("labelInfoCpu"))->text(), kCpu, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        child<ElidedLabel>(window.get(), QStringLiteral("labelInfoGpu"))->fullText(), m_markup, kWaitMs);
    look(window.get(), QStringLiteral("hardware"), {QStringLiteral("labelInfoGpu"), QStringLiteral("labelNickname")});
    press(window.get(), "btn_tutorial");
    look(window.get(), QStringLiteral("tutorial"));

    // A tutorial opened, from a list naming the test's own tutorial site: the page grows with the window.
    QTemporaryDir listDir;
    const QString listFile = listDir.filePath(QStringLiteral("common.ini"));
    QVERIFY(TestSupport::writeFile(listFile,
        "[tutorials]\nCount=1\ntext_001=Share\nurl_001=" + m_env.services().url(QStringLiteral("tutorial")).toUtf8()
            + "/tutorial/share.html\n"));
    TutorialWidget tutorial(listFile, nullptr);
    tutorial.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tutorial));
    auto* list = child<QListWidget>(&tutorial, QStringLiteral("listWidget"));
    list->doItemsLayout();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    auto* view = child<QWebEngineView>(&tutorial, QStringLiteral("TWebView"));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("如何在局域网中共享打印机"), kWaitMs);
    QFETCH_GLOBAL(double, scale);
    QString drawn;
    if (!PageMeasure::drawnAt(scale, view, &drawn))
        m_faults.append(QStringLiteral("tutorial-page: %1").arg(drawn));
    QVERIFY(PageMeasure::painted(view));
    look(&tutorial, QStringLiteral("tutorial-page"));
    verifyLooks();
}

void TestUiScaleScreens::noPrinterPage()
{
    begin();
    NoDetectPrinterWidget page;
    page.show();
    look(&page, QStringLiteral("no-printer"));
    verifyLooks();
}

void TestUiScaleScreens::downloadAndChecks()
{
    begin();
    QVERIFY(m_env.reset());
    // The main window the dialogs come back to.
    QWidget mainWindow;
    mainWindow.resize(800, 560);
    mainWindow.show();
    InitManager::instance()->setMainWidget(&mainWindow);
    BoxWatcher boxes;
    boxes.onBox([this](QWidget* box, const BoxWatcher::Box&) { look(box, QStringLiteral("download-confirm-close")); });

    DownloadDialog dialog;
    dialog.prepare(driverRow(QStringLiteral("EPSON L3150 Series 打印机驱动 (Win10/11 64位)"),
        m_env.services().url(QStringLiteral("filehost")) + QStringLiteral("/drivers/Epson_L3150_Printer.zip")));
    dialog.show();
    look(&dialog, QStringLiteral("download-1-start"));
    // Closing asks first; the user stays.
    boxes.answerNext(false);
    press(&dialog, "btnClose");
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY(dialog.isVisible());

    press(&dialog, "btnStartDownload");
    look(&dialog, QStringLiteral("download-2-progress"));
    auto* stack = child<QStackedWidget>(&dialog, QStringLiteral("stackedWidget"));
    QTRY_COMPARE_WITH_TIMEOUT(stack->currentIndex(), kDownloadedPage, kWaitMs);
    look(&dialog, QStringLiteral("download-3-downloaded"));
    press(&dialog, "btnStartInstall");
    look(&dialog, QStringLiteral("download-4-installing"));

    InstallFinshDialog* checks = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((checks = shownWindow<InstallFinshDialog>()) != nullptr, kWaitMs);
    look(checks, QStringLiteral("checks-1-running"));
    // The download dialog hid itself on its page of the finished install.
    QCOMPARE(stack->currentIndex(), kInstalledPage);
    QTRY_COMPARE_WITH_TIMEOUT(undecidedChecks(*checks), QList<int>(), kWaitMs);
    // Network discovery is off on the sample machine: its row offers the repair.
    QCOMPARE(checks->rowState(4), QStringLiteral("error"));
    look(checks, QStringLiteral("checks-2-done"));

    // A driver whose name holds markup, and the print-or-scan choice of a package that holds both.
    DownloadDialog choice;
    choice.prepare(driverRow(m_markup, QStringLiteral("http://127.0.0.1:9/a.zip")));
    choice.show();
    look(&choice, QStringLiteral("download-5-name-from-outside"), {QStringLiteral("labelTitle")});
    choice.onSwitchDevSelect();
    look(&choice, QStringLiteral("download-6-print-or-scan"));
    // The page of the finished install, on which the dialog hid itself, as it would show.
    child<QStackedWidget>(&choice, QStringLiteral("stackedWidget"))->setCurrentIndex(kInstalledPage);
    look(&choice, QStringLiteral("download-7-installed"));
    DownloadDialog longest;
    longest.prepare(driverRow(longestName(), QStringLiteral("http://127.0.0.1:9/a.zip")));
    longest.show();
    look(&longest, QStringLiteral("download-8-longest-name"));

    // Too little free space where the download folder is: the start page shows the tip, whole.
    QVERIFY(m_env.machine().modify([this](QJsonObject& machine) {
        QJsonObject system = machine.value(QStringLiteral("system")).toObject();
        system.insert(QStringLiteral("freeSpace"),
            QJsonArray {
                QJsonObject {{QStringLiteral("path"), m_env.downloadDir()}, {QStringLiteral("bytes"), kLowSpace}}});
        machine.insert(QStringLiteral("system"), system);
        return true;
    }));
    DownloadDialog lowSpace;
    lowSpace.prepare(driverRow(QStringLiteral("EPSON L3150 Series 打印机驱动 (Win10/11 64位)"),
        m_env.services().url(QStringLiteral("filehost")) + QStringLiteral("/drivers/Epson_L3150_Printer.zip")));
    lowSpace.show();
    const auto* tip = child<QLabel>(&lowSpace, QStringLiteral("labelTip"));
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QStringLiteral("磁盘空间小于500MB，请清理空间后重新开始!"));
    look(&lowSpace, QStringLiteral("download-9-low-space"));
    if (const QString cut = cutLine(tip); !cut.isEmpty())
        m_faults.append(QStringLiteral("download-9-low-space: %1").arg(cut));
    verifyLooks();
}

void TestUiScaleScreens::checksWithRepairs()
{
    begin();
    QVERIFY(m_env.reset([](QJsonObject& machine) {
        MachineEdits::installUsbDriver(machine);
        MachineEdits::stopSpooler(machine);
        MachineEdits::setRuleGroup(machine, MachineEdits::NetworkDiscovery, false);
        machine.insert(QStringLiteral("printers"),
            MachineEdits::changed(machine.value(QStringLiteral("printers")).toArray(), [](QJsonObject& printer) {
                if (printer.value(QStringLiteral("Name")).toString() == MachineEdits::UsbPrinter)
                    printer.insert(QStringLiteral("jobs"), QJsonArray {QJsonObject {{QStringLiteral("JobId"), 3}}});
            }));
    }));
    InstallFinshDialog checks;
    checks.show();
    QTRY_COMPARE_WITH_TIMEOUT(undecidedChecks(checks), QList<int>(), kWaitMs);
    for (int row : {2, 3, 4})
        QCOMPARE(checks.rowState(row), QStringLiteral("error"));
    look(&checks, QStringLiteral("checks-3-three-repairs"));
    verifyLooks();
}

void TestUiScaleScreens::helpDialogs()
{
    begin();
    HelpDialog help;
    help.show();
    look(&help, QStringLiteral("help-printer-model"));
    GuideDialog guide;
    guide.show();
    look(&guide, QStringLiteral("help-guide"));
    ManualGuideDialog::showGuide();
    ManualGuideDialog* addPrinter = ManualGuideDialog::guide();
    // Looked at once its article is there (the site's page names it in its title once filled in), drawn at the
    // scale.
    QTRY_COMPARE_WITH_TIMEOUT(addPrinter->webView()->title(), QStringLiteral("Windows 7 添加打印机教程"), kWaitMs);
    QFETCH_GLOBAL(double, scale);
    QString drawn;
    if (!PageMeasure::drawnAt(scale, addPrinter->webView(), &drawn))
        m_faults.append(QStringLiteral("help-add-printer-guide: %1").arg(drawn));
    QVERIFY(PageMeasure::painted(addPrinter->webView()));
    look(addPrinter, QStringLiteral("help-add-printer-guide"));
    verifyLooks();
}

void TestUiScaleScreens::boxes()
{
    begin();
    BoxWatcher boxes;
    QString name;
    QStringList fedLabels;
    QString question;
    LaidOut questionLines {0, false};
    boxes.onBox([&](QWidget* box, const BoxWatcher::Box&) {
        look(box, name, fedLabels);
        const auto* message = child<QLabel>(box, QStringLiteral("labelMsg"));
        question = message->text();
        questionLines = laidOut(message);
    });
    name = QStringLiteral("box-info");
    GMsgBox::showInfo(nullptr, QStringLiteral("检查到您的打印机并未链接电脑，请检查打印机的电源线和数据线是否链接正确"),
        QStringLiteral("知道了"));
    name = QStringLiteral("box-error");
    GMsgBox::showError(QStringLiteral("对不起，下载失败，请检查网络或者磁盘空间是否足够!"), 1);
    // The name of the installer comes with the package.
    name = QStringLiteral("box-question");
    fedLabels = QStringList {QStringLiteral("labelMsg")};
    GMsgBox::showQuestion(nullptr, QStringLiteral("安装程序“%1”没有可信的数字签名，确定要运行它吗？").arg(m_markup));
    // The download dialog asks so about an installer whose name is the longest.
    name = QStringLiteral("box-question-longest-name");
    fedLabels.clear();
    DownloadDialog installing;
    const QString installer = longestName() + QStringLiteral(".exe");
    QVERIFY(QMetaObject::invokeMethod(
        &installing, "onConfirmUnsigned", Q_ARG(QString, QDir::tempPath() + QLatin1Char('/') + installer)));
    QCOMPARE(boxes.boxes().size(), 4);
    // The whole question, the installer's name cut in its middle: its beginning and its extension stay.
    const QString before = QStringLiteral("安装程序“");
    const QString after = QStringLiteral("”没有可信的数字签名，确定要运行它吗？");
    QVERIFY2(question.startsWith(before) && question.endsWith(after), qPrintable(question));
    const QString shownName = question.mid(before.size(), question.size() - before.size() - after.size());
    const int cut = shownName.indexOf(QChar(0x2026));
    QVERIFY2(cut > 0 && installer.startsWith(shownName.left(cut)) && installer.endsWith(shownName.mid(cut + 1))
            && shownName.endsWith(QStringLiteral(".exe")),
        qPrintable(shownName));
    if (questionLines.lines > kQuestionLines || !questionLines.withinWidth) {
        m_faults.append(QStringLiteral("%1: labelMsg lays out its question in %2 lines%3: \"%4\"")
                            .arg(name)
                            .arg(questionLines.lines)
                            .arg(questionLines.withinWidth ? QString() : QStringLiteral(", wider than itself"))
                            .arg(question));
    }

    SimpleDialog folder(0);
    folder.show();
    look(&folder, QStringLiteral("box-download-folder"));
    const QString downloads = PathSettings::instance()->downloadDir();
    PathSettings::instance()->setDownloadDir(longFolder());
    SimpleDialog longFolderBox(0);
    PathSettings::instance()->setDownloadDir(downloads);
    longFolderBox.show();
    look(&longFolderBox, QStringLiteral("box-download-folder-long"));
    SimpleDialog splash(1);
    splash.show();
    look(&splash, QStringLiteral("box-companion-starting"));
    verifyLooks();
}

void TestUiScaleScreens::picturesGrowWithTheScale()
{
    QFETCH_GLOBAL(double, scale);
    QUIScale::m_scale = static_cast<float>(scale);
    const auto scaled = [scale](const QSize& size) { return UiScale::scaled(size, scale); };
    // Pictures that code gives a widget are drawn at their own size: they grow with the text beside them only
    // when the code scales them.
    const QSize buttonIcon = QPushButton().iconSize();
    ManualInstallWidget manual;
    QCOMPARE(child<QPushButton>(&manual, QStringLiteral("btnHelp"))->iconSize(), scaled(buttonIcon));
    GuideDialog guide;
    for (const QString& name : {QStringLiteral("btnOpenDir"), QStringLiteral("btnResearch")})
        QCOMPARE(child<QPushButton>(&guide, name)->iconSize(), scaled(buttonIcon));
    QListWidget list;
    DriverListItemWidget row(new QListWidgetItem(&list), driverRow(QStringLiteral("EPSON L3150 驱动"), QString()));
    const QSize brand = QPixmap(QStringLiteral(":/Images/epson.png")).size();
    QCOMPARE(child<QLabel>(&row, QStringLiteral("labelPrinterIcon"))->pixmap(Qt::ReturnByValue).size(), scaled(brand));
}

int main(int argc, char* argv[])
{
    // The main window's tutorial page and the guide bring up the browser engine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestUiScaleScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uiscale_screens.moc"
