// The repair road as the user meets it: the main window opens on the repair page of the sample machine; a scan,
// the dialog over the dimmed window, "立即修复", the fix run and a rescan; then the same road when the spooler
// refuses to start and the firewall refuses every change. Each state is photographed into the build folder
// (REPAIR_SHOTS_DIR overrides it): the whole screen under a display, else the window with its dialog drawn over it.

#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

#include "MainWindowFixture.h"
#include "OutsideNames.h"
#include "repair/FixProblemDialog.h"
#include "RepairFixture.h"

using namespace RepairFixture;

namespace {
const QString kHp = QStringLiteral("HP LaserJet Pro M404n");
const QString kCanon = QStringLiteral("\\\\PRINTSRV01\\Canon iR-ADV C3520");
const QString kMaskStyle = QStringLiteral("background-color:rgba(0,0,0,0.6)");

// The sample machine with the spooler stopped and both rule groups off in the private profile; its HP printer
// is not shared and holds two jobs.
QJsonObject faultyMachine()
{
    const QJsonArray printers = TestMachine::sample().value("printers").toArray();
    return machine(false, false, false, &printers);
}

QString shotsDir()
{
    const QString dir = qEnvironmentVariable("REPAIR_SHOTS_DIR");
    return dir.isEmpty() ? QStringLiteral(REPAIR_ARTIFACTS_DIR) : dir;
}

void photograph(QWidget* window, const QString& name)
{
    QDir().mkpath(shotsDir());
    // Let the state just reached paint first.
    QTest::qWait(40);
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        shot = QGuiApplication::primaryScreen()->grabWindow(0);
    } else {
        shot = window->grab();
        QPainter painter(&shot);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != window && top->isVisible() && qobject_cast<QDialog*>(top))
                painter.drawPixmap(top->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), top->grab());
        }
    }
    QVERIFY(shot.save(shotsDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The main window's dimming layer, when it has been made.
QWidget* mask(QWidget* window)
{
    for (QWidget* widget : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->styleSheet() == kMaskStyle)
            return widget;
    }
    return nullptr;
}

int entries(const TestMachine& sim, const QString& kind, const QString& field, const QString& value)
{
    return journalCount(sim, kind, field, value);
}
} // namespace

class TestRepairRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void scanFixAndRescan();
    void refusedFixesStayFailed();
    void printerNamesShowAsTextOnTheirRows_data();
    void printerNamesShowAsTextOnTheirRows();

private:
    // The main window on the given machine, centred on the screen as a user's is; returns its repair page.
    AutoFixedWidget* openWindow();
    // Runs a scan that finds problems, accepts the dialog and waits for the fix run's end; keeps the dialog's
    // count text.
    void scanAndRepair(const QString& shotPrefix, QString* countText);

    QTemporaryDir home;
    // The machine outlives the window and every task the window posted.
    std::unique_ptr<TestMachine> sim;
    std::unique_ptr<MainWidget> window;
    AutoFixedWidget* page = nullptr;
};

void TestRepairRoad::initTestCase()
{
    QVERIFY(home.isValid());
    MainWindowTest::initProgram(home);
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestRepairRoad::cleanup()
{
    window.reset();
    PoolGate drained;
    drained.close();
    QTRY_VERIFY_WITH_TIMEOUT(drained.holdsAll(), kWaitMs);
    drained.open();
    sim.reset();
}

void TestRepairRoad::cleanupTestCase()
{
    ThreadPool::instance()->stop();
}

AutoFixedWidget* TestRepairRoad::openWindow()
{
    window = std::make_unique<MainWidget>();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window->move(screen.center() - window->rect().center());
    window->show();
    auto* stack = MainWindowTest::child<QStackedWidget>(window.get(), "stackedWidget");
    // The repair page is the first page the user sees.
    auto* shown = qobject_cast<AutoFixedWidget*>(stack->currentWidget());
    if (!shown || shown->objectName() != QLatin1String("tab_autoFixed"))
        return nullptr;
    // A quick pace: every state is still reached tick by tick.
    shown->setPacing(20, []() { return 4; });
    return shown;
}

void TestRepairRoad::scanAndRepair(const QString& shotPrefix, QString* countText)
{
    bool dimmedUnderDialog = false;
    QString listUnderDialog;
    ModalWatcher<FixProblemDialog> dialog([&](FixProblemDialog* shown) {
        *countText = shown->findChild<QLabel*>(QStringLiteral("label_2"))->text();
        dimmedUnderDialog = mask(window.get()) && mask(window.get())->isVisible();
        listUnderDialog = shownState(page);
        photograph(window.get(), shotPrefix + QStringLiteral("2-dialog"));
        QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("btnFixed")), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(page, "btnSatrtDetect"), Qt::LeftButton);
    QCOMPARE(stepReached(page), 1);
    photograph(window.get(), shotPrefix + QStringLiteral("1-detecting"));
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page), QStringLiteral("pageFixing"), kWaitMs);
    QCOMPARE(dialog.count(), 1);
    QVERIFY(dimmedUnderDialog);
    QCOMPARE(listUnderDialog, QStringLiteral("pageProblem"));
    QVERIFY(!mask(window.get())->isVisible());
    QCOMPARE(stepReached(page), 3);
    photograph(window.get(), shotPrefix + QStringLiteral("3-fixing"));
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page), QStringLiteral("pageComplete"), kWaitMs);
    QCOMPARE(stepReached(page), 4);
    photograph(window.get(), shotPrefix + QStringLiteral("4-complete"));
}

void TestRepairRoad::scanFixAndRescan()
{
    sim = std::make_unique<TestMachine>(faultyMachine());
    page = openWindow();
    QVERIFY(page);
    QCOMPARE(shownState(page), QStringLiteral("pageStart"));
    QCOMPARE(stepReached(page), 0);
    photograph(window.get(), QStringLiteral("0-start"));

    QString countText;
    scanAndRepair(QString(), &countText);
    QVERIFY(!QTest::currentTestFailed());
    // Spooler, both groups, the HP printer's sharing and queue, the Canon connection's sharing. The Canon printer
    // is another computer's: the spooler refuses to share a connection, so that fix cannot work.
    QVERIFY2(countText.contains(QStringLiteral(">6项</span>")), qPrintable(countText));

    QCOMPARE(entries(*sim, "service.start", "name", "Spooler"), 1);
    QCOMPARE(entries(*sim, "firewall.enableRuleGroup", "group", kDiscovery), 1);
    QCOMPARE(entries(*sim, "firewall.enableRuleGroup", "group", kFileSharing), 1);
    QCOMPARE(entries(*sim, "spooler.setPrinter", "printer", kHp), 1);
    QCOMPARE(entries(*sim, "wmi.method", "printer", kHp), 1);
    QCOMPARE(sim->journal("wmi.method").first().value("method").toString(), QStringLiteral("CancelAllJobs"));

    // The list keeps the scan's order, failed first; each row now tells what its check found after the run.
    const QString canonUnshared = "error " + kCanon + " 打印机未开启共享";
    const QStringList fixed = rows(page);
    QCOMPARE(fixed.mid(0, 6),
        (QStringList {"right 打印机服务正常", "right 网络发现设置正常", "right 打印机和文件共享设置正常",
            "right " + kHp + " 打印机已开启共享", canonUnshared, "right " + kHp + " 打印机打印队列为空"}));
    for (const QString& row : fixed.mid(6))
        QVERIFY2(row.startsWith(QLatin1String("right ")), qPrintable(row));
    QCOMPARE(child<QLabel>(page, "label_title_3")->text(),
        QStringLiteral("修复已完成! 已成功修复 <span style='color: #3670f7;'>5</span> 个打印机异常问题"));
    QCOMPARE(child<QLabel>(page, "label_sub_title_3")->text(), QStringLiteral("仍有 1 个问题未能修复"));

    // The machine itself changed: a new scan finds only the connection that cannot be shared.
    QTest::mouseClick(child<QPushButton>(page, "btnToStart_2"), Qt::LeftButton);
    QCOMPARE(shownState(page), QStringLiteral("pageStart"));
    QCOMPARE(stepReached(page), 0);
    QString rescanCount;
    {
        ModalWatcher<FixProblemDialog> dialog([&](FixProblemDialog* shown) {
            rescanCount = shown->findChild<QLabel*>(QStringLiteral("label_2"))->text();
            QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(page, "btnSatrtDetect"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.count(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    }
    QCOMPARE(shownState(page), QStringLiteral("pageProblem"));
    QCOMPARE(stepReached(page), 2);
    QVERIFY2(rescanCount.contains(QStringLiteral(">1项</span>")), qPrintable(rescanCount));
    QCOMPARE(child<QLabel>(page, "label_title_1")->text(),
        QStringLiteral("扫描已完成! 发现 <span style='color: #3670f7;'>1</span> 个打印机需要处理"));
    const QStringList rescanned = rows(page);
    QCOMPARE(rescanned.first(), canonUnshared);
    for (const QString& row : rescanned.mid(1))
        QVERIFY2(row.startsWith(QLatin1String("right ")), qPrintable(row));
    photograph(window.get(), QStringLiteral("5-rescan"));
}

void TestRepairRoad::refusedFixesStayFailed()
{
    sim = std::make_unique<TestMachine>(faultyMachine());
    QVERIFY(sim->setObjectFailure("services", "Spooler", "StartService", 1058));
    QVERIFY(sim->setFailure("EnableRuleGroup", 5));
    page = openWindow();
    QVERIFY(page);
    QString countText;
    scanAndRepair(QStringLiteral("failed-"), &countText);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(countText.contains(QStringLiteral(">6项</span>")), qPrintable(countText));

    QCOMPARE(entries(*sim, "service.start", "name", "Spooler"), 0);
    QCOMPARE(sim->journal("firewall.enableRuleGroup").size(), 0);
    QCOMPARE(rows(page).mid(0, 3),
        (QStringList {"error 打印机服务未启动", "error 网络发现未打开", "error 打印机和文件共享未打开"}));
    QCOMPARE(child<QLabel>(page, "label_title_3")->text(),
        QStringLiteral("修复已完成! 已成功修复 <span style='color: #3670f7;'>2</span> 个打印机异常问题"));
    QCOMPARE(child<QLabel>(page, "label_sub_title_3")->text(), QStringLiteral("仍有 4 个问题未能修复"));
    // A failed row keeps its solution button.
    auto* list = child<QListWidget>(page, "listWidget");
    QVERIFY(!child<QPushButton>(list->itemWidget(list->item(0)), "btn_list_solution_0")->isHidden());
}

void TestRepairRoad::printerNamesShowAsTextOnTheirRows_data()
{
    OutsideNames::addRowsAtScales();
}

void TestRepairRoad::printerNamesShowAsTextOnTheirRows()
{
    QFETCH(QString, name);
    QFETCH(double, scale);
    QUIScale::m_scale = float(scale);
    const auto restoreScale = qScopeGuard([] { QUIScale::m_scale = 1; });
    // One default printer under the name, not shared: its sharing row fails and leads the list.
    const QJsonArray printers {printer(name, kLocal | kDefault)};
    sim = std::make_unique<TestMachine>(machine(true, true, true, &printers));
    page = openWindow();
    QVERIFY(page);
    const int formWidth = window->width();
    {
        ModalWatcher<FixProblemDialog> dialog([](FixProblemDialog* shown) {
            QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(page, "btnSatrtDetect"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.count(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    }
    QCOMPARE(shownState(page), QStringLiteral("pageProblem"));
    OutsideNames::settle();
    photograph(window.get(), QStringLiteral("names-") + OutsideNames::shotTag());

    auto* list = child<QListWidget>(page, "listWidget");
    int named = 0;
    for (int i = 0; i < list->count(); ++i) {
        auto* row = qobject_cast<FixedListItemWidget*>(list->itemWidget(list->item(i)));
        QVERIFY(row);
        if (row->info().printerName != name)
            continue;
        ++named;
        const QString shown = row->state() == QLatin1String("right") ? row->info().okText : row->info().problemText;
        const QString problem = OutsideNames::labelProblem(child<QLabel>(row, "label_list_content_0"), shown);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // Sharing, queue and port.
    QCOMPARE(named, 3);
    const QString width = OutsideNames::widthProblem(window.get(), formWidth);
    QVERIFY2(width.isEmpty(), qPrintable(width));
}

int main(int argc, char* argv[])
{
    // The main window's tutorial page brings up the browser engine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestRepairRoad test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_repair_road.moc"
