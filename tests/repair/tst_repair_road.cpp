// The repair road on the sample machine: scan, the dialog, "立即修复", the fix run and a rescan, and the same road
// when the spooler refuses to start and the firewall refuses every change. With REPAIR_SHOTS_DIR set, each state
// is photographed there (the whole screen when run under a display, else the page).

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include "QUIScale.h"
#include "RepairFixture.h"
#include "repair/FixProblemDialog.h"

using namespace RepairFixture;

namespace {
const QString kHp = QStringLiteral("HP LaserJet Pro M404n");
const QString kCanon = QStringLiteral("\\\\PRINTSRV01\\Canon iR-ADV C3520");

// The sample machine with the spooler stopped and both rule groups off in the private profile; its HP printer
// is not shared and holds two jobs.
QJsonObject faultyMachine()
{
    const QJsonArray printers = TestMachine::sample().value("printers").toArray();
    return machine(false, false, false, &printers);
}

void photograph(QWidget* page, const QString& name)
{
    const QString dir = qEnvironmentVariable("REPAIR_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Let the state just reached paint first.
    QTest::qWait(40);
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        shot = QGuiApplication::primaryScreen()->grabWindow(0);
    else
        shot = page->grab();
    QVERIFY(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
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
    void cleanupTestCase();
    void scanFixAndRescan();
    void refusedFixesStayFailed();

private:
    // Runs a scan that finds problems, accepts the dialog and waits for the fix run's end; keeps the dialog's
    // count text.
    void scanAndRepair(AutoFixedWidget* page, const QString& shotPrefix, QString* countText);
};

void TestRepairRoad::initTestCase()
{
    QUIScale::m_scale = 1;
    ThreadPool::instance()->start(kWorkers);
}

void TestRepairRoad::cleanupTestCase()
{
    ThreadPool::instance()->stop();
}

void TestRepairRoad::scanAndRepair(AutoFixedWidget* page, const QString& shotPrefix, QString* countText)
{
    ModalWatcher<FixProblemDialog> dialog([&](FixProblemDialog* shown) {
        *countText = shown->findChild<QLabel*>(QStringLiteral("label_2"))->text();
        // The page already lists the problems behind the dialog.
        photograph(page, shotPrefix + QStringLiteral("2-dialog"));
        shown->findChild<QPushButton*>(QStringLiteral("btnFixed"))->click();
    });
    child<QPushButton>(page, "btnSatrtDetect")->click();
    photograph(page, shotPrefix + QStringLiteral("1-detecting"));
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page), QStringLiteral("pageFixing"), kWaitMs);
    photograph(page, shotPrefix + QStringLiteral("3-fixing"));
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page), QStringLiteral("pageComplete"), kWaitMs);
    photograph(page, shotPrefix + QStringLiteral("4-complete"));
}

void TestRepairRoad::scanFixAndRescan()
{
    TestMachine sim(faultyMachine());
    auto page = shownPage();
    page->setPacing(20, []() { return 4; });
    page->move(40, 40);
    photograph(page.get(), QStringLiteral("0-start"));

    QString countText;
    scanAndRepair(page.get(), QString(), &countText);
    QVERIFY(!QTest::currentTestFailed());
    // Spooler, both groups, the HP printer's sharing and queue, the Canon connection's sharing. The Canon printer
    // is another computer's: the spooler refuses to share a connection, so that fix cannot work.
    QVERIFY2(countText.contains(QStringLiteral(">6项</span>")), qPrintable(countText));

    QCOMPARE(entries(sim, "service.start", "name", "Spooler"), 1);
    QCOMPARE(entries(sim, "firewall.enableRuleGroup", "group", kDiscovery), 1);
    QCOMPARE(entries(sim, "firewall.enableRuleGroup", "group", kFileSharing), 1);
    QCOMPARE(entries(sim, "spooler.setPrinter", "printer", kHp), 1);
    QCOMPARE(entries(sim, "wmi.method", "printer", kHp), 1);
    QCOMPARE(sim.journal("wmi.method").first().value("method").toString(), QStringLiteral("CancelAllJobs"));

    const QString canonUnshared = "error " + kCanon + " 打印机未开启共享";
    const QStringList fixed = rows(page.get());
    QCOMPARE(fixed.mid(0, 6),
        (QStringList {"right 打印机服务正常", "right 网络发现设置正常", "right 打印机和文件共享设置正常",
            "right " + kHp + " 打印机已开启共享", canonUnshared, "right " + kHp + " 打印机打印队列为空"}));
    for (const QString& row : fixed.mid(6))
        QVERIFY2(row.startsWith(QLatin1String("right ")), qPrintable(row));
    QCOMPARE(child<QLabel>(page.get(), "label_title_3")->text(),
        QStringLiteral("修复已完成! 已成功修复 <span style='color: #3670f7;'>5</span> 个打印机异常问题"));
    QCOMPARE(child<QLabel>(page.get(), "label_sub_title_3")->text(), QStringLiteral("仍有 1 个问题未能修复"));

    // The machine itself changed: a new scan finds only the connection that cannot be shared.
    child<QPushButton>(page.get(), "btnToStart_2")->click();
    QCOMPARE(shownState(page.get()), QStringLiteral("pageStart"));
    QString rescanCount;
    {
        ModalWatcher<FixProblemDialog> dialog([&](FixProblemDialog* shown) {
            rescanCount = shown->findChild<QLabel*>(QStringLiteral("label_2"))->text();
            shown->reject();
        });
        child<QPushButton>(page.get(), "btnSatrtDetect")->click();
        QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), QStringLiteral("pageProblem"), kWaitMs);
    }
    QVERIFY2(rescanCount.contains(QStringLiteral(">1项</span>")), qPrintable(rescanCount));
    const QStringList rescanned = rows(page.get());
    QCOMPARE(rescanned.first(), canonUnshared);
    for (const QString& row : rescanned.mid(1))
        QVERIFY2(row.startsWith(QLatin1String("right ")), qPrintable(row));
    photograph(page.get(), QStringLiteral("5-rescan"));
}

void TestRepairRoad::refusedFixesStayFailed()
{
    TestMachine sim(faultyMachine());
    QVERIFY(sim.setObjectFailure("services", "Spooler", "StartService", 1058));
    QVERIFY(sim.setFailure("EnableRuleGroup", 5));
    auto page = shownPage();
    page->setPacing(20, []() { return 4; });
    page->move(40, 40);
    QString countText;
    scanAndRepair(page.get(), QStringLiteral("failed-"), &countText);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(countText.contains(QStringLiteral(">6项</span>")), qPrintable(countText));

    QCOMPARE(entries(sim, "service.start", "name", "Spooler"), 0);
    QCOMPARE(sim.journal("firewall.enableRuleGroup").size(), 0);
    QCOMPARE(rows(page.get()).mid(0, 3),
        (QStringList {"error 打印机服务未启动", "error 网络发现未打开", "error 打印机和文件共享未打开"}));
    QCOMPARE(child<QLabel>(page.get(), "label_title_3")->text(),
        QStringLiteral("修复已完成! 已成功修复 <span style='color: #3670f7;'>2</span> 个打印机异常问题"));
    QCOMPARE(child<QLabel>(page.get(), "label_sub_title_3")->text(), QStringLiteral("仍有 4 个问题未能修复"));
    // A failed row keeps its solution button.
    auto* list = child<QListWidget>(page.get(), "listWidget");
    QVERIFY(!child<QPushButton>(list->itemWidget(list->item(0)), "btn_list_solution_0")->isHidden());
}

QTEST_MAIN(TestRepairRoad)
#include "tst_repair_road.moc"
