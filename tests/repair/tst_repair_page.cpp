/*
 * Tests the automatic repair page: how it builds its check list from a simulated machine, how it
 * scans through the printer manager's refresh, and how it runs fixes. Each test sets up a
 * TestMachine whose state the checks read, then refreshes or scans and compares the rows as "state
 * text" strings, the page shown and the step strip. PoolGate holds the pool's workers, so a
 * refresh or fix task waits until the test chooses to let it run. Tests that leave tasks queued
 * drain the pool while their machine still lives. ModalWatcher answers the fix-problem dialog and
 * message boxes as they open.
 */
#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include "printer/PrinterInfoManager.h"
#include "QUIScale.h"
#include "repair/FixProblemDialog.h"
#include "RepairFixture.h"
#include "widgets/GMsgBox.h"

using namespace RepairFixture;

namespace {
// Texts of the three system rows and the default-printer row; rows() shows each after its state,
// as "error " or "right ".
const QString kSpoolerStopped = QStringLiteral("打印机服务未启动");
const QString kSpoolerOk = QStringLiteral("打印机服务正常");
const QString kDiscoveryOff = QStringLiteral("网络发现未打开");
const QString kDiscoveryOk = QStringLiteral("网络发现设置正常");
const QString kSharingOff = QStringLiteral("打印机和文件共享未打开");
const QString kSharingOk = QStringLiteral("打印机和文件共享设置正常");
const QString kNoDefault = QStringLiteral("默认打印机未设置");
const QString kDefaultOk = QStringLiteral("默认打印机正常");

// Waits until every task queued so far has run, so that none outlives the test's machine.
void drainPool()
{
    // The gate's blockers share its state, so they can still return after the gate opens on
    // leaving this function.
    PoolGate gate;
    gate.close();
    QTRY_VERIFY_WITH_TIMEOUT(gate.holdsAll(), kWaitMs);
}

// The refresh's serial matters: the wait ends only once that refresh, or a later one, is stored,
// so an earlier refresh finishing is not enough. The check list is then built from the current
// machine.
void refreshPrinters()
{
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    QSignalSpy finished(manager, &PrinterInfoManager::updateFinished);
    const quint64 serial = manager->update();
    QTRY_VERIFY_WITH_TIMEOUT(manager->storedUpdate() >= serial, kWaitMs);
}

// Answers the fix-problem dialog by its repair or its close button; records the count text it showed.
std::function<void(FixProblemDialog*)> answer(bool repair, QString* countText = nullptr)
{
    // countText is written through a pointer, so the string it names must outlive every dialog
    // this answer handles.
    return [repair, countText](FixProblemDialog* dialog) {
        if (countText)
            *countText = dialog->findChild<QLabel*>(QStringLiteral("label_2"))->text();
        dialog->findChild<QPushButton*>(QString::fromLatin1(repair ? "btnFixed" : "btnClose"))->click();
    };
}

// Scans and answers the dialog (when problems were found); returns once the scan's result shows.
void scan(AutoFixedWidget* page, bool repair)
{
    // The watcher polls while the wait below spins the event loop, and it stops answering when
    // this function returns.
    ModalWatcher<FixProblemDialog> dialog(answer(repair));
    child<QPushButton>(page, "btnSatrtDetect")->click();
    // Leaving pageDetecting marks the scan's end: either the result page or the problem page, once
    // any dialog has been answered.
    QTRY_VERIFY_WITH_TIMEOUT(shownState(page) != QLatin1String("pageDetecting"), kWaitMs);
}
} // namespace

// QtTest runs the slots in the order they are declared. Each test builds its own TestMachine, and
// that machine is gone when the test returns.
class TestRepairPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void buildCheckList_data();
    void buildCheckList();
    void rowsOfOneCodeKeepThePrinterListOrder();
    void rowsAreFoundThroughTheListsItems();

    void scanEndsOnItsOwnRefreshNotAnEarlierOne();
    void scanConnectsToTheManagerOnce();
    void refreshThatNeverFinishesEndsInATimeOut();
    void cancelledScanClearsTheSteps();
    void waitingBarRestsBelowTheEnd();
    void hiddenPageNeitherAdvancesNorEnds();
    void scanWithoutProblemsOpensNoDialog();
    void problemDialog_data();
    void problemDialog();

    void fixRunChecksAgain_data();
    void fixRunChecksAgain();
    void backgroundFixesReportBeforeTheCount();
    void fixRunThatNeverHearsBackEndsInATimeOut();
    void cancelledFixRunAppliesItsFixesAgain();
    void solutionButtonOpensTheTutorial();
};

void TestRepairPage::initTestCase()
{
    QUIScale::m_scale = 1;
    // The pool gets exactly kWorkers threads because PoolGate queues one blocker per worker; with
    // more threads, holdsAll could not tell that every worker is held.
    ThreadPool::instance()->start(kWorkers);
}

void TestRepairPage::cleanupTestCase()
{
    ThreadPool::instance()->stop();
}

void TestRepairPage::cleanup()
{
    // Runs any task a test left queued before the next test starts, so the next test's gates find
    // the workers idle.
    drainPool();
}

void TestRepairPage::buildCheckList_data()
{
    QTest::addColumn<QJsonObject>("machine");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QStringList>("rows");

    // The flags kLocal | kShared | kDefault give one printer that passes its share, queue, default
    // and port checks.
    QJsonArray one {printer("Office", kLocal | kShared | kDefault)};
    QTest::newRow("all pass") << machine(true, true, true, &one) << 0
                              << QStringList {"right " + kSpoolerOk, "right " + kDiscoveryOk, "right " + kSharingOk,
                                     "right Office 打印机已开启共享", "right Office 打印机打印队列为空", "right " + kDefaultOk,
                                     "right Office 打印机端口正常"};

    QJsonArray none;
    QTest::newRow("no printer") << machine(true, true, true, &none) << 1
                                << QStringList {"error " + kNoDefault, "right " + kSpoolerOk, "right " + kDiscoveryOk,
                                       "right " + kSharingOk};

    // Worked count: both printers lack kShared (2 errors), Beta has 2 jobs (1 error), and neither
    // is default (1 error), which gives 4 failed rows. Failed rows come first.
    QJsonArray two {printer("Alpha", kLocal), printer("Beta", kLocal, 2)};
    QTest::newRow("two unshared, one with jobs, no default")
        << machine(true, true, true, &two) << 4
        << QStringList {"error Alpha 打印机未开启共享", "error Beta 打印机未开启共享",
               "error Beta 打印机打印队列排队中", "error " + kNoDefault, "right " + kSpoolerOk, "right " + kDiscoveryOk,
               "right " + kSharingOk, "right Alpha 打印机打印队列为空", "right Alpha 打印机端口正常",
               "right Beta 打印机端口正常"};

    QJsonArray hp {printer("HP", kLocal | kDefault, 3)};
    // The spooler is stopped and both rule groups are off, so those three system errors lead,
    // followed by HP's share and queue errors: 5 failed rows.
    QTest::newRow("system faults first by code") << machine(false, false, false, &hp) << 5
                                                 << QStringList {"error " + kSpoolerStopped, "error " + kDiscoveryOff,
                                                        "error " + kSharingOff, "error HP 打印机未开启共享",
                                                        "error HP 打印机打印队列排队中", "right " + kDefaultOk,
                                                        "right HP 打印机端口正常"};
}

void TestRepairPage::buildCheckList()
{
    QFETCH(QJsonObject, machine);
    QFETCH(int, failed);
    QFETCH(QStringList, rows);
    // The machine must exist before the refresh, so that the manager reads this machine's printers
    // when the page builds its list.
    TestMachine sim(machine);
    refreshPrinters();
    AutoFixedWidget page;
    QCOMPARE(page.buildCheckList(), failed);
    QCOMPARE(RepairFixture::rows(&page), rows);
    // The solution button shows exactly on the failed rows.
    auto* list = child<QListWidget>(&page, "listWidget");
    for (int i = 0; i < list->count(); ++i) {
        auto* row = qobject_cast<FixedListItemWidget*>(list->itemWidget(list->item(i)));
        QCOMPARE(!child<QPushButton>(row, "btn_list_solution_0")->isHidden(), !row->info().ok);
    }
}

void TestRepairPage::rowsOfOneCodeKeepThePrinterListOrder()
{
    // Enough rows of equal keys that an unstable sort reorders them.
    QJsonArray printers;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        // Since 37 and 40 share no factor, (i * 37) % 40 gives 40 distinct names out of sorted
        // order: P00, P37, P34, and so on. A sort by name would therefore show up in the rows.
        const QString name = QStringLiteral("P%1").arg((i * 37) % 40, 2, 10, QLatin1Char('0'));
        names.append(name);
        // Every printer is unshared and has one job, and only the first is default, so 40 share
        // errors and 40 queue errors make the 80.
        printers.append(printer(name, kLocal | (i == 0 ? kDefault : 0u), 1));
    }
    TestMachine sim(machine(true, true, true, &printers));
    refreshPrinters();
    AutoFixedWidget page;
    QCOMPARE(page.buildCheckList(), 80);
    const QStringList shown = rows(&page);
    QStringList expected;
    for (const QString& name : names)
        expected.append("error " + name + " 打印机未开启共享");
    for (const QString& name : names)
        expected.append("error " + name + " 打印机打印队列排队中");
    // The three system rows and the default-printer row pass before the port rows.
    expected << "right " + kSpoolerOk << "right " + kDiscoveryOk << "right " + kSharingOk << "right " + kDefaultOk;
    for (const QString& name : names)
        expected.append("right " + name + " 打印机端口正常");
    QCOMPARE(shown, expected);
}

void TestRepairPage::rowsAreFoundThroughTheListsItems()
{
    QJsonArray printers {printer("Solo", kLocal | kDefault, 2)};
    TestMachine sim(machine(false, true, true, &printers));
    refreshPrinters();
    AutoFixedWidget page;
    // The first list's row widgets are only released when the event loop next runs; a fix run must not reach them.
    page.buildCheckList();
    page.buildCheckList();
    page.runFixes();
    // The machine logs exactly one spooler start from the run over the current rows.
    QCOMPARE(journalCount(sim, "service.start"), 1);
    int waiting = 0;
    for (const QString& row : rows(&page))
        waiting += row.startsWith(QLatin1String("wait ")) ? 1 : 0;
    QCOMPARE(waiting, 3); // the spooler and the printer's share and queue rows
    // Lets the fix tasks that the run queued finish while this test's machine still exists.
    drainPool();
}

void TestRepairPage::scanEndsOnItsOwnRefreshNotAnEarlierOne()
{
    QJsonArray printers {printer("Early", kLocal | kShared | kDefault)};
    TestMachine sim(machine(true, true, true, &printers));
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    // Two gates: the first holds the workers while a refresh is queued, and the second's blockers
    // are queued behind that refresh. The scan's own refresh then waits behind both.
    PoolGate first;
    PoolGate second;
    first.close();
    QTRY_VERIFY_WITH_TIMEOUT(first.holdsAll(), kWaitMs);
    // A refresh started before the scan (as the main window's own at start-up), then the workers held again.
    const quint64 earlier = manager->update();
    second.close();

    auto page = shownPage();
    child<QPushButton>(page.get(), "btnSatrtDetect")->click();
    // The spy starts before the first gate opens, so it counts the earlier refresh finishing.
    QSignalSpy finished(manager, &PrinterInfoManager::updateFinished);
    first.open();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    // Only the earlier refresh has landed. The bar may reach its end, but the page keeps detecting
    // until its own refresh finishes.
    QCOMPARE(manager->storedUpdate(), earlier);
    auto* bar = child<QProgressBar>(page.get(), "progressBarDetect");
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 100, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(shownState(page.get()), QStringLiteral("pageDetecting"));

    // The scan's own refresh reads the machine as it is now.
    printers.append(printer("Late", kLocal | kShared));
    // The change is made while the scan's refresh is still held, so that refresh can only see the
    // added printer "Late".
    sim.modify([&](QJsonObject& root) {
        root.insert("printers", printers);
        return true;
    });
    second.open();
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), QStringLiteral("pageNoProplem"), kWaitMs);
    QVERIFY(rows(page.get()).contains(QStringLiteral("right Late 打印机端口正常")));
}

void TestRepairPage::scanConnectsToTheManagerOnce()
{
    QJsonArray printers {printer("Solo", kLocal | kShared | kDefault)};
    TestMachine sim(machine(true, true, true, &printers));
    PrinterInfoManager* manager = PrinterInfoManager::instance();
    // The signals are named by their SIGNAL() signature strings, the form the receiver count
    // expects.
    const int before = ReceiverCount::of(manager, SIGNAL(updateFinished()));
    const int sharedBefore = ReceiverCount::of(manager, SIGNAL(printerShared(QString, bool)));
    auto page = shownPage();
    for (int i = 0; i < 3; ++i) {
        scan(page.get(), false);
        QCOMPARE(shownState(page.get()), QStringLiteral("pageNoProplem"));
        child<QPushButton>(page.get(), "btnToStart")->click();
    }
    // Three scans leave one more receiver of each signal than before.
    QCOMPARE(ReceiverCount::of(manager, SIGNAL(updateFinished())), before + 1);
    QCOMPARE(ReceiverCount::of(manager, SIGNAL(printerShared(QString, bool))), sharedBefore + 1);
}

void TestRepairPage::refreshThatNeverFinishesEndsInATimeOut()
{
    TestMachine sim(machine(true, true, true));
    PoolGate gate;
    // The gate is closed without waiting for holdsAll; the refresh is queued behind the blockers
    // either way, so it never finishes before the wait limit.
    gate.close();
    auto page = shownPage();
    // A short wait limit, so the time-out comes well inside the test's own wait.
    page->setWaitLimit(300);
    QString message;
    QString stateUnderBox;
    ModalWatcher<GMsgBox> box([&](GMsgBox* shown) {
        message = shown->findChild<QLabel*>(QStringLiteral("labelMsg"))->text();
        stateUnderBox = shownState(page.get());
        shown->reject();
    });
    child<QPushButton>(page.get(), "btnSatrtDetect")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!message.isEmpty(), kWaitMs);
    QCOMPARE(message, QStringLiteral("读取打印机信息超时，请重新检测"));
    // The page was already back on its start page by the time the box opened.
    QCOMPARE(stateUnderBox, QStringLiteral("pageStart"));
    QCOMPARE(shownState(page.get()), QStringLiteral("pageStart"));
    // Back on the start page, the strip marks no step.
    QCOMPARE(stepReached(page.get()), 0);
    gate.open();
    // Once the held refresh is released, it and any later tasks run before the machine goes.
    drainPool();
}

void TestRepairPage::cancelledScanClearsTheSteps()
{
    TestMachine sim(machine(true, true, true));
    PoolGate gate;
    gate.close();
    auto page = shownPage();
    child<QPushButton>(page.get(), "btnSatrtDetect")->click();
    QCOMPARE(shownState(page.get()), QStringLiteral("pageDetecting"));
    // While detecting, the strip marks one step; cancelling clears it.
    QCOMPARE(stepReached(page.get()), 1);
    child<QPushButton>(page.get(), "btnCancelDetect")->click();
    QCOMPARE(shownState(page.get()), QStringLiteral("pageStart"));
    QCOMPARE(stepReached(page.get()), 0);
    gate.open();
    drainPool();
}

void TestRepairPage::waitingBarRestsBelowTheEnd()
{
    TestMachine sim(machine(true, true, true));
    PoolGate gate;
    gate.close();
    // Three points a tick: 99 + 3 would pass 100, so the bar stays at 99.
    auto page = shownPage(3);
    child<QPushButton>(page.get(), "btnSatrtDetect")->click();
    auto* bar = child<QProgressBar>(page.get(), "progressBarDetect");
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 99, kWaitMs);
    // About ten 5 ms ticks pass here, enough to show the bar stays at 99 while the refresh is
    // held.
    QTest::qWait(50);
    QCOMPARE(bar->value(), 99);
    QCOMPARE(shownState(page.get()), QStringLiteral("pageDetecting"));
    gate.open();
    // Once released, the refresh finishes and the scan ends without problems, because the default
    // machine's checks all pass.
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), QStringLiteral("pageNoProplem"), kWaitMs);
}

void TestRepairPage::hiddenPageNeitherAdvancesNorEnds()
{
    TestMachine sim(machine(true, true, true));
    auto page = shownPage();
    child<QPushButton>(page.get(), "btnSatrtDetect")->click();
    page->hide();
    auto* bar = child<QProgressBar>(page.get(), "progressBarDetect");
    const int value = bar->value();
    // 200 ms is about forty ticks; a hidden page shows no progress, and its scan does not end even
    // if its refresh lands.
    QTest::qWait(200);
    QCOMPARE(bar->value(), value);
    QCOMPARE(shownState(page.get()), QStringLiteral("pageDetecting"));
    page->show();
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), QStringLiteral("pageNoProplem"), kWaitMs);
}

void TestRepairPage::scanWithoutProblemsOpensNoDialog()
{
    TestMachine sim(machine(true, true, true));
    auto page = shownPage();
    // The watcher rejects any dialog, so an unexpected one would not block the test; its count
    // shows whether one opened.
    ModalWatcher<FixProblemDialog> dialog([](FixProblemDialog* shown) { shown->reject(); });
    child<QPushButton>(page.get(), "btnSatrtDetect")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), QStringLiteral("pageNoProplem"), kWaitMs);
    QTest::qWait(50);
    QCOMPARE(dialog.count(), 0);
    // All four steps are marked after a clean scan.
    QCOMPARE(stepReached(page.get()), 4);
    QVERIFY(child<QLabel>(page.get(), "label_title_2")->text().contains(QLatin1String(">0</span>")));
    QCOMPARE(child<QStackedWidget>(page.get(), "stackedWidgetBottom")->currentWidget()->objectName(),
        QStringLiteral("pageResult"));
}

void TestRepairPage::problemDialog_data()
{
    QTest::addColumn<bool>("repair");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("step");
    // Closing the dialog leaves the problem page with two steps marked; repairing runs the fixes
    // through to the complete page with all four steps.
    QTest::newRow("closed") << false << "pageProblem" << 2;
    QTest::newRow("repair") << true << "pageComplete" << 4;
}

void TestRepairPage::problemDialog()
{
    QFETCH(bool, repair);
    QFETCH(QString, state);
    QFETCH(int, step);
    QJsonArray printers {printer("Solo", kLocal | kDefault, 2)};
    // Stopped spooler, with Solo unshared and holding 2 jobs: three problems. Solo is default, so
    // the default check passes.
    TestMachine sim(machine(false, true, true, &printers));
    auto page = shownPage();
    QString countText;
    ModalWatcher<FixProblemDialog> dialog(answer(repair, &countText));
    child<QPushButton>(page.get(), "btnSatrtDetect")->click();
    // countText being filled shows the dialog was answered; the answer writes it before clicking.
    QTRY_VERIFY_WITH_TIMEOUT(!countText.isEmpty(), kWaitMs);
    // The spooler and the printer's sharing and queue.
    QVERIFY2(countText.contains(QStringLiteral(">3项</span>")), qPrintable(countText));
    QCOMPARE(child<QLabel>(page.get(), "label_title_1")->text(),
        QStringLiteral("扫描已完成! 发现 <span style='color: #3670f7;'>3</span> 个打印机需要处理"));
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), state, kWaitMs);
    // The state is checked again after 300 ms, to see that no later step moves the page on.
    QTest::qWait(300);
    QCOMPARE(shownState(page.get()), state);
    QCOMPARE(stepReached(page.get()), step);
    // The spooler is started only when the dialog is answered by repair.
    QCOMPARE(journalCount(sim, "service.start"), repair ? 1 : 0);
    drainPool();
}

void TestRepairPage::fixRunChecksAgain_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("fixed");
    QTest::addColumn<QStringList>("rows");
    // Six problems in all: spooler, both rule groups, Solo's share, Solo's queue and the missing
    // default. The default row stays failed in every case, so at most 5 are fixed.
    QTest::newRow("every fix works")
        << "" << 5
        << QStringList {"right " + kSpoolerOk, "right " + kDiscoveryOk, "right " + kSharingOk,
               "right Solo 打印机已开启共享", "right Solo 打印机打印队列为空", "error " + kNoDefault,
               "right Solo 打印机端口正常"};
    QTest::newRow("the service refuses to start")
        << "StartService=1058" << 4
        << QStringList {"error " + kSpoolerStopped, "right " + kDiscoveryOk, "right " + kSharingOk,
               "right Solo 打印机已开启共享", "right Solo 打印机打印队列为空", "error " + kNoDefault,
               "right Solo 打印机端口正常"};
    // A failing firewall call leaves both rule-group rows failed, so 3 are fixed.
    QTest::newRow("the firewall call fails")
        << "EnableRuleGroup=5" << 3
        << QStringList {"right " + kSpoolerOk, "error " + kDiscoveryOff, "error " + kSharingOff,
               "right Solo 打印机已开启共享", "right Solo 打印机打印队列为空", "error " + kNoDefault,
               "right Solo 打印机端口正常"};
    QTest::newRow("sharing is refused")
        << "Solo:SetPrinter=5" << 4
        << QStringList {"right " + kSpoolerOk, "right " + kDiscoveryOk, "right " + kSharingOk,
               "error Solo 打印机未开启共享", "right Solo 打印机打印队列为空", "error " + kNoDefault,
               "right Solo 打印机端口正常"};
}

void TestRepairPage::fixRunChecksAgain()
{
    QFETCH(QString, failure);
    QFETCH(int, fixed);
    QFETCH(QStringList, rows);
    QJsonArray printers {printer("Solo", kLocal, 2)};
    TestMachine sim(machine(false, false, false, &printers));
    // "object:Method=code" puts a failure on one printer: for example, "Solo:SetPrinter=5" splits
    // on ':' and '=' into Solo, SetPrinter and 5. "Method=code" puts a failure on the call itself,
    // and an empty string adds none.
    if (failure.contains(QLatin1Char(':'))) {
        const QStringList parts = failure.split(QRegularExpression("[:=]"));
        QVERIFY(sim.setObjectFailure("printers", parts[0], parts[1], parts[2].toInt()));
    } else if (!failure.isEmpty()) {
        const QStringList parts = failure.split(QLatin1Char('='));
        QVERIFY(sim.setFailure(parts[0], parts[1].toInt()));
    }
    auto page = shownPage();
    scan(page.get(), true);
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), QStringLiteral("pageComplete"), kWaitMs);
    QCOMPARE(RepairFixture::rows(page.get()), rows);
    QCOMPARE(child<QLabel>(page.get(), "label_title_3")->text(),
        QStringLiteral("修复已完成! 已成功修复 <span style='color: #3670f7;'>%1</span> 个打印机异常问题").arg(fixed));
    // 6 is the problem count of this machine, so the unfixed count is whatever the run did not
    // fix.
    const int unfixed = 6 - fixed;
    QCOMPARE(child<QLabel>(page.get(), "label_sub_title_3")->text(),
        QStringLiteral("仍有 %1 个问题未能修复").arg(unfixed));
}

void TestRepairPage::backgroundFixesReportBeforeTheCount()
{
    QJsonArray printers {printer("Solo", kLocal | kDefault, 2)};
    // Only Solo's share and queue fail here. Both fixes are tasks in the pool, so holding the
    // workers holds the run.
    TestMachine sim(machine(true, true, true, &printers));
    auto page = shownPage();
    scan(page.get(), false);
    QCOMPARE(shownState(page.get()), QStringLiteral("pageProblem"));
    PoolGate gate;
    gate.close();
    QTRY_VERIFY_WITH_TIMEOUT(gate.holdsAll(), kWaitMs);
    child<QPushButton>(page.get(), "btnFixed")->click();
    auto* bar = child<QProgressBar>(page.get(), "progressBarFixed");
    // Even at the end of the bar, the run waits for its tasks to report.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 100, kWaitMs);
    QTest::qWait(50);
    // The share and the queue fix have not run yet, so the run cannot end.
    QCOMPARE(shownState(page.get()), QStringLiteral("pageFixing"));
    QCOMPARE(journalCount(sim, "spooler.setPrinter"), 0);
    gate.open();
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), QStringLiteral("pageComplete"), kWaitMs);
    QCOMPARE(child<QLabel>(page.get(), "label_title_3")->text(),
        QStringLiteral("修复已完成! 已成功修复 <span style='color: #3670f7;'>2</span> 个打印机异常问题"));
    QCOMPARE(child<QLabel>(page.get(), "label_sub_title_3")->text(), QStringLiteral("暂未发现其他异常错误"));
    // The queue fix cancels the jobs once.
    QCOMPARE(journalCount(sim, "wmi.method", "method", "CancelAllJobs"), 1);
}

void TestRepairPage::fixRunThatNeverHearsBackEndsInATimeOut()
{
    QJsonArray printers {printer("Solo", kLocal | kDefault, 2)};
    TestMachine sim(machine(false, true, true, &printers));
    auto page = shownPage();
    scan(page.get(), false);
    PoolGate gate;
    gate.close();
    QTRY_VERIFY_WITH_TIMEOUT(gate.holdsAll(), kWaitMs);
    page->setWaitLimit(300);
    child<QPushButton>(page.get(), "btnFixed")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), QStringLiteral("pageComplete"), kWaitMs);
    // The spooler was started on the spot; the tasks never ran, so their rows stay failed.
    QCOMPARE(rows(page.get()).mid(0, 3),
        (QStringList {"right " + kSpoolerOk, "error Solo 打印机未开启共享", "error Solo 打印机打印队列排队中"}));
    QCOMPARE(child<QLabel>(page.get(), "label_title_3")->text(),
        QStringLiteral("修复已完成! 已成功修复 <span style='color: #3670f7;'>1</span> 个打印机异常问题"));
    gate.open();
    // Releases the tasks the run gave up on and lets them finish while the machine lives.
    drainPool();
}

void TestRepairPage::cancelledFixRunAppliesItsFixesAgain()
{
    QJsonArray printers {printer("Solo", kLocal | kShared | kDefault)};
    // Only network discovery is off, so the discovery row is the first and only failed row.
    TestMachine sim(machine(true, false, true, &printers));
    auto page = shownPage();
    scan(page.get(), false);
    // Hold the run's refresh so it cannot end before the cancel.
    PoolGate gate;
    gate.close();
    QTRY_VERIFY_WITH_TIMEOUT(gate.holdsAll(), kWaitMs);
    child<QPushButton>(page.get(), "btnFixed")->click();
    // The fix run marks the row as waiting and the strip at step 3 while the run's refresh is
    // held.
    QCOMPARE(rows(page.get()).first(), "wait " + kDiscoveryOff);
    QCOMPARE(stepReached(page.get()), 3);
    child<QPushButton>(page.get(), "btnCancelFixed")->click();
    QCOMPARE(shownState(page.get()), QStringLiteral("pageProblem"));
    QCOMPARE(stepReached(page.get()), 2);
    // Cancelling returns the row to its failed state and the page to its problem view.
    QCOMPARE(rows(page.get()).first(), "error " + kDiscoveryOff);
    gate.open();
    child<QPushButton>(page.get(), "btnFixed")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shownState(page.get()), QStringLiteral("pageComplete"), kWaitMs);
    QCOMPARE(rows(page.get()).first(), "right " + kDiscoveryOk);
    // Two calls: one from the cancelled run and one from the repeated run.
    QCOMPARE(journalCount(sim, "firewall.enableRuleGroup", "group", kDiscovery), 2);
}

void TestRepairPage::solutionButtonOpensTheTutorial()
{
    QJsonArray printers {printer("Solo", kLocal | kDefault, 2)};
    TestMachine sim(machine(false, true, true, &printers));
    auto page = shownPage();
    scan(page.get(), false);
    auto* list = child<QListWidget>(page.get(), "listWidget");
    // Row 1 is Solo's share error, because the spooler error sorts first.
    auto* row = qobject_cast<FixedListItemWidget*>(list->itemWidget(list->item(1)));
    child<QPushButton>(row, "btn_list_solution_0")->click();
    // The click logs one open of the "tutorial" key with an empty parameter.
    const QVector<QJsonObject> opened = sim.journal("halvorn.openUrl");
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().value("key").toString(), QStringLiteral("tutorial"));
    QCOMPARE(opened.first().value("param").toString(), QString());
}

QTEST_MAIN(TestRepairPage)
#include "tst_repair_page.moc"
