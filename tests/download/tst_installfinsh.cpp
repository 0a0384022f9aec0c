/*
 * Runs widget tests for InstallFinshDialog, a dialog that decides six check rows and offers a
 * repair button on some failed rows. Each test resets DownloadTestEnv with an Edit that changes a
 * JSON machine description, builds and shows the dialog, and usually waits until no row reads
 * "wait". It then checks the row states, the repair buttons, the journal entries the environment
 * records, the message boxes, the closing signal, header dragging and the layout at several UI
 * scales. The environment is started once in initTestCase and stopped in cleanupTestCase, and each
 * test resets it before it builds a dialog.
 */
#include "BoxWatcher.h"
#include "DownloadTestEnv.h"
#include "MachineEdits.h"
#include "TestSupport.h"

#include "download/InstallFinshDialog.h"
#include "widgets/LoadingWidget.h"

#include "QUIScale.h"

#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QScopeGuard>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVector>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace MachineEdits;

namespace {
// Timeout for every QTRY wait in this file, from TestSupport.
const int kWaitMs = TestSupport::waitMs();
// The three values rowState and the labels' "state" property take in these tests: pending, passed
// and failed.
const QString kWait = QStringLiteral("wait");
const QString kRight = QStringLiteral("right");
const QString kError = QStringLiteral("error");
// Compared exactly against the text BoxWatcher captures when row 1 finds no printer.
const QString kNoPrinterText = QStringLiteral("检查到您的打印机并未链接电脑，请检查打印机的电源线和数据线是否链接正确");

using Edit = std::function<void(QJsonObject&)>;

// A machine on which every check passes: the driver installed, no jobs waiting, network discovery on.
void healthy(QJsonObject& machine)
{
    installUsbDriver(machine);
    emptyQueues(machine);
    setRuleGroup(machine, NetworkDiscovery, true);
}

// Finds a row's repair button by text, parent and geometry, because the buttons are not told apart
// by name. Both label_q_<row> and frame_31 must exist, since both are dereferenced without a
// check.
QPushButton* repairButton(InstallFinshDialog& dialog, int row)
{
    // The button sits at the right end of its row's text, on its line, in the frame that holds the rows.
    const QLabel* text = dialog.findChild<QLabel*>(QStringLiteral("label_q_%1").arg(row));
    const QWidget* frame = dialog.findChild<QWidget*>(QStringLiteral("frame_31"));
    // The row text's top in frame coordinates, so it can be compared with the geometry of buttons
    // whose parent is that frame.
    const int rowTop = text->mapTo(const_cast<QWidget*>(frame), QPoint(0, 0)).y();
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        // A button belongs to the row when its vertical middle falls in [rowTop, rowTop + height).
        // For a label at y 40 that is 20 px high, middles 40 to 59 match, so two touching rows
        // never claim the same button.
        const int middle = button->geometry().center().y();
        if (button->text() == QStringLiteral("修复") && button->parentWidget() == frame && middle >= rowTop
            && middle < rowTop + text->height())
            return button;
    }
    // The tests read nullptr as "no repair offered on this row"; visibility is not considered
    // here.
    return nullptr;
}

// One copy per row, six in all.
QStringList repeated(const QString& state)
{
    return QStringList {state, state, state, state, state, state};
}

// The local position is derived from the global one, and sendEvent delivers the event
// synchronously, so the header's handler has run before the caller checks the dialog's position.
void sendMouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Index 0 holds row 1 and index 5 holds row 6.
QStringList rowStates(const InstallFinshDialog& dialog)
{
    QStringList states;
    for (int row = 1; row <= 6; ++row)
        states << dialog.rowState(row);
    return states;
}

// The rows in the order the dialog decides them (each row's state leaves "wait"), seen as it happens.
class DecisionOrder : public QObject
{
public:
    // Filters events on each row label that exists, and rows without a label are skipped. Only
    // changes made after construction are recorded, so the tests build it right after showing the
    // dialog and before waiting.
    explicit DecisionOrder(const InstallFinshDialog& dialog)
    {
        for (int row = 1; row <= 6; ++row) {
            if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("label_q_%1").arg(row))) {
                m_rows.insert(label, row);
                label->installEventFilter(this);
            }
        }
    }
    // Row numbers in the order each row first left "wait", each at most once.
    QList<int> rows;

    QString text() const
    {
        QStringList numbers;
        for (int row : rows)
            numbers << QString::number(row);
        // Failure message, for example "rows decided in the order 1 2 3 4 6 5".
        return QStringLiteral("rows decided in the order ") + numbers.join(QLatin1Char(' '));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // QHash::value yields 0 for an object that is not watched, and 0 is never a row, so such
        // events are skipped.
        const int row = m_rows.value(watched);
        // Setting a dynamic property sends DynamicPropertyChange after the value is stored, so the
        // new state can be read here. Later changes of an already recorded row are ignored.
        if (event->type() == QEvent::DynamicPropertyChange && row && !rows.contains(row)
            && watched->property("state").toString() != kWait)
            rows << row;
        // Returning false lets the label still handle the event.
        return false;
    }

private:
    // Maps each watched row label to its row number.
    QHash<QObject*, int> m_rows;
};
} // namespace

// Lets QTest::addColumn<Edit> and QFETCH store the std::function edits as test data.
Q_DECLARE_METATYPE(Edit)

class TestInstallFinsh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void healthyMachinePassesEveryRow();
    void sampleMachineBeforeInstall();
    void failedRowRepairsAndChecksAgain_data();
    void failedRowRepairsAndChecksAgain();
    void repairThatDoesNotTakeStaysRed_data();
    void repairThatDoesNotTakeStaysRed();
    void uncheckedRowsAreNotGreen_data();
    void uncheckedRowsAreNotGreen();
    void driverRowsFollowThePrintDevice_data();
    void driverRowsFollowThePrintDevice();
    void missingPrinterBoxOnlyWhileVisible();
    void processLinesMatchCaseSensitively_data();
    void processLinesMatchCaseSensitively();
    void everyCloseEmitsWindowClosed_data();
    void everyCloseEmitsWindowClosed();
    void contactButtonOpensContactPage();
    void headerDragMovesTheDialog_data();
    void headerDragMovesTheDialog();
    void formAtScale();
    void rowsFollowTheScale_data();
    void rowsFollowTheScale();

private:
    // Resets the environment with the edit and returns the shown dialog, or nullptr when the reset
    // fails.
    std::unique_ptr<InstallFinshDialog> showDialog(const Edit& edit);
    void waitDecided(const InstallFinshDialog& dialog);

    // Shared by all tests: started once, and reset with a fresh machine for each dialog.
    DownloadTestEnv m_env;
};

void TestInstallFinsh::initTestCase()
{
    // Every test needs the environment, so the whole run fails here if it cannot start.
    QVERIFY(m_env.start(false));
}

void TestInstallFinsh::cleanupTestCase()
{
    m_env.stop();
}

// With a null edit, as in sampleMachineBeforeInstall, the sample machine is used as it stands.
// Every caller checks the result with QVERIFY before using it.
std::unique_ptr<InstallFinshDialog> TestInstallFinsh::showDialog(const Edit& edit)
{
    if (!m_env.reset(edit))
        return nullptr;
    auto dialog = std::make_unique<InstallFinshDialog>();
    dialog->show();
    return dialog;
}

void TestInstallFinsh::waitDecided(const InstallFinshDialog& dialog)
{
    // Polls with the event loop running until all six rows have left "wait", for at most kWaitMs.
    QTRY_VERIFY_WITH_TIMEOUT(!rowStates(dialog).contains(kWait), kWaitMs);
}

void TestInstallFinsh::healthyMachinePassesEveryRow()
{
    auto dialog = showDialog(healthy);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("安装完成"));
    // Right after show every row still reads "wait", so the checks are not decided while the
    // dialog is built and shown.
    QCOMPARE(rowStates(*dialog), repeated(kWait));
    waitDecided(*dialog);
    QCOMPARE(rowStates(*dialog), repeated(kRight));
    for (int row = 1; row <= 6; ++row)
        QVERIFY(!repairButton(*dialog, row));
    DownloadTestEnv::saveShot(dialog.get(), QStringLiteral("checks-all-passed"));
}

void TestInstallFinsh::sampleMachineBeforeInstall()
{
    // The sample machine: network discovery is off and the print device has no driver yet.
    auto dialog = showDialog(nullptr);
    QVERIFY(dialog);
    waitDecided(*dialog);
    // Only row 4 gets a repair button, while rows 5 and 6 fail without one.
    QCOMPARE(rowStates(*dialog), (QStringList {kRight, kRight, kRight, kError, kError, kError}));
    QVERIFY(repairButton(*dialog, 4));
    QVERIFY(!repairButton(*dialog, 5));
    QVERIFY(!repairButton(*dialog, 6));
    DownloadTestEnv::saveShot(dialog.get(), QStringLiteral("checks-before-install"));
}

// Each case breaks one check of a healthy machine, names the row that must fail, and names the
// journal kind its repair must leave behind.
void TestInstallFinsh::failedRowRepairsAndChecksAgain_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("journalKind");

    QTest::newRow("spooler stopped") << Edit([](QJsonObject& m) {
        healthy(m);
        stopSpooler(m);
    }) << 2 << QStringLiteral("service.start");
    QTest::newRow("jobs waiting") << Edit([](QJsonObject& m) {
        healthy(m);
        // The printer's own queue sorts first among the local printers.
        m.insert(QStringLiteral("printers"), changed(m.value(QStringLiteral("printers")).toArray(), [](QJsonObject& p) {
            // Only the USB printer's queue gets a waiting job.
            if (p.value(QStringLiteral("Name")).toString() == UsbPrinter)
                p.insert(QStringLiteral("jobs"),
                    QJsonArray {QJsonObject {{QStringLiteral("JobId"), 3}, {QStringLiteral("Document"), "a.docx"}}});
        }));
    }) << 3 << QStringLiteral("wmi.method");
    QTest::newRow("network discovery off") << Edit([](QJsonObject& m) {
        healthy(m);
        setRuleGroup(m, NetworkDiscovery, false);
    }) << 4 << QStringLiteral("firewall.enableRuleGroup");
}

void TestInstallFinsh::failedRowRepairsAndChecksAgain()
{
    QFETCH(Edit, edit);
    QFETCH(int, row);
    QFETCH(QString, journalKind);
    auto dialog = showDialog(edit);
    QVERIFY(dialog);
    waitDecided(*dialog);
    QCOMPARE(dialog->rowState(row), kError);
    QPushButton* button = repairButton(*dialog, row);
    QVERIFY(button);
    // The button size at the default scale; rowsFollowTheScale checks it grows with the scale.
    QCOMPARE(button->size(), QSize(50, 22));
    QVERIFY(button->isVisible());
    DownloadTestEnv::saveShot(dialog.get(), QStringLiteral("checks-repair-row-%1").arg(row));

    button->click();
    // After the click the row must turn "right", the button must go away, and the journal must
    // hold an entry of the kind, which shows the repair went through the environment.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->rowState(row), kRight, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!repairButton(*dialog, row), kWaitMs);
    QVERIFY2(!m_env.journal(journalKind).isEmpty(), qPrintable(journalKind));
    // The repair leaves the other rows passed.
    QCOMPARE(rowStates(*dialog), repeated(kRight));
}

void TestInstallFinsh::repairThatDoesNotTakeStaysRed_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("row");

    QTest::newRow("spooler refuses to start") << Edit([](QJsonObject& m) {
        healthy(m);
        stopSpooler(m);
        // Makes StartService fail on the Spooler entry only, so the repair runs but the service
        // stays stopped.
        setObjectFailure(m, QStringLiteral("services"), QStringLiteral("Name"), QStringLiteral("Spooler"),
            QStringLiteral("StartService"), 5);
    }) << 2;
    QTest::newRow("jobs cannot be cancelled") << Edit([](QJsonObject& m) {
        healthy(m);
        m.insert(QStringLiteral("printers"), changed(m.value(QStringLiteral("printers")).toArray(), [](QJsonObject& p) {
            if (p.value(QStringLiteral("Name")).toString() == UsbPrinter)
                p.insert(QStringLiteral("jobs"), QJsonArray {QJsonObject {{QStringLiteral("JobId"), 3}}});
        }));
        // Makes the CancelAllJobs method call fail, so the job stays in the queue.
        setFailure(m, QStringLiteral("ExecMethod:CancelAllJobs"), 5);
    }) << 3;
    QTest::newRow("firewall refuses the change") << Edit([](QJsonObject& m) {
        healthy(m);
        setRuleGroup(m, NetworkDiscovery, false);
        setFailure(m, QStringLiteral("EnableRuleGroup"), 5);
    }) << 4;
}

void TestInstallFinsh::repairThatDoesNotTakeStaysRed()
{
    QFETCH(Edit, edit);
    QFETCH(int, row);
    auto dialog = showDialog(edit);
    QVERIFY(dialog);
    waitDecided(*dialog);
    QCOMPARE(dialog->rowState(row), kError);
    QPushButton* button = repairButton(*dialog, row);
    QVERIFY(button);
    button->click();
    // The check runs again and fails again: the row stays red and the repair is offered once more.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->rowState(row) == kError && repairButton(*dialog, row)
            && repairButton(*dialog, row)->isVisible(),
        kWaitMs);
    // A further 200 ms wait catches a late switch to "right" before the last comparison.
    QTest::qWait(200);
    QCOMPARE(dialog->rowState(row), kError);
}

// A check that cannot run still shows "error". repairOffered says whether a button appears anyway:
// yes for rows 2 and 4, no for row 3.
void TestInstallFinsh::uncheckedRowsAreNotGreen_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("repairOffered");

    QTest::newRow("process list unreadable") << Edit([](QJsonObject& m) {
        healthy(m);
        setFailure(m, QStringLiteral("ExecQuery:Win32_Process"), 5);
    }) << 2 << true;
    QTest::newRow("job list unreadable") << Edit([](QJsonObject& m) {
        healthy(m);
        setObjectFailure(m, QStringLiteral("printers"), QStringLiteral("Name"), UsbPrinter, QStringLiteral("EnumJobs"), 5);
    }) << 3 << false;
    QTest::newRow("printer cannot be opened") << Edit([](QJsonObject& m) {
        healthy(m);
        setObjectFailure(
            m, QStringLiteral("printers"), QStringLiteral("Name"), UsbPrinter, QStringLiteral("OpenPrinter"), 5);
    }) << 3 << false;
    QTest::newRow("firewall cannot be asked") << Edit([](QJsonObject& m) {
        healthy(m);
        setFailure(m, QStringLiteral("IsRuleGroupEnabled"), 5);
    }) << 4 << true;
}

void TestInstallFinsh::uncheckedRowsAreNotGreen()
{
    QFETCH(Edit, edit);
    QFETCH(int, row);
    QFETCH(bool, repairOffered);
    auto dialog = showDialog(edit);
    QVERIFY(dialog);
    waitDecided(*dialog);
    QCOMPARE(dialog->rowState(row), kError);
    QCOMPARE(repairButton(*dialog, row) != nullptr, repairOffered);
}

// Expected states of rows 5 and 6. The case that passes a second argument to installUsbDriver
// expects them to differ, so the two rows are judged separately.
void TestInstallFinsh::driverRowsFollowThePrintDevice_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("row5");
    QTest::addColumn<QString>("row6");

    QTest::newRow("driver installed") << Edit(healthy) << kRight << kRight;
    QTest::newRow("no driver yet") << Edit([](QJsonObject& m) {
        emptyQueues(m);
        setRuleGroup(m, NetworkDiscovery, true);
    }) << kError << kError;
    QTest::newRow("driver with a device error") << Edit([](QJsonObject& m) {
        healthy(m);
        installUsbDriver(m, 10);
    }) << kRight << kError;
    QTest::newRow("device list unreadable") << Edit([](QJsonObject& m) {
        healthy(m);
        setFailure(m, QStringLiteral("ExecQuery:Win32_PnPEntity"), 5);
    }) << kError << kError;
}

void TestInstallFinsh::driverRowsFollowThePrintDevice()
{
    QFETCH(Edit, edit);
    QFETCH(QString, row5);
    QFETCH(QString, row6);
    auto dialog = showDialog(edit);
    QVERIFY(dialog);
    // Built before waiting, so that every decision is seen.
    DecisionOrder order(*dialog);
    waitDecided(*dialog);
    // Row 5 comes one step after row 4, row 6 one step after row 5.
    QVERIFY2(order.rows.indexOf(4) < order.rows.indexOf(5) && order.rows.indexOf(5) < order.rows.indexOf(6),
        qPrintable(order.text()));
    QCOMPARE(dialog->rowState(5), row5);
    QCOMPARE(dialog->rowState(6), row6);
}

void TestInstallFinsh::missingPrinterBoxOnlyWhileVisible()
{
    // Collects every message box opened during both blocks.
    BoxWatcher boxes;
    {
        auto dialog = showDialog([](QJsonObject& m) {
            healthy(m);
            unplugUsbPrinter(m);
        });
        QVERIFY(dialog);
        waitDecided(*dialog);
        QCOMPARE(dialog->rowState(1), kError);
        // Exactly one box, holding the no-printer text.
        QCOMPARE(boxes.texts(), QStringList {kNoPrinterText});
        QCOMPARE(boxes.boxes().first().title, QStringLiteral("提示"));
        // Without a printer there is no driver to check.
        QCOMPARE(dialog->rowState(5), kError);
        QCOMPARE(dialog->rowState(6), kError);
    }
    // The second block must not see the first block's box.
    boxes.clear();
    {
        QVERIFY(m_env.reset([](QJsonObject& m) {
            healthy(m);
            unplugUsbPrinter(m);
        }));
        InstallFinshDialog dialog;
        QSignalSpy closed(&dialog, &InstallFinshDialog::windowClosed);
        dialog.show();
        // Closed at once, before any row is decided, and the signal is emitted once.
        dialog.close();
        QCOMPARE(closed.count(), 1);
        waitDecided(dialog);
        QCOMPARE(dialog.rowState(1), kError);
        // The checks still finish with row 1 failed, but no box opens while the dialog is hidden.
        QVERIFY(boxes.boxes().isEmpty());
    }
}

// Feeds row 2's handler directly. The full path in exact case passes, the same path in capitals
// fails, and an empty list fails.
void TestInstallFinsh::processLinesMatchCaseSensitively_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("state");
    QTest::newRow("full path") << QStringList {QStringLiteral("C:\\Windows\\System32\\spoolsv.exe")} << kRight;
    QTest::newRow("capitals") << QStringList {QStringLiteral("C:\\WINDOWS\\SYSTEM32\\SPOOLSV.EXE")} << kError;
    QTest::newRow("empty list") << QStringList() << kError;
}

void TestInstallFinsh::processLinesMatchCaseSensitively()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, state);
    QVERIFY(m_env.reset(healthy));
    InstallFinshDialog dialog;
    // The handler sets the row state synchronously, so no wait is needed.
    dialog.onProcessCommand(lines);
    QCOMPARE(dialog.rowState(2), state);
}

// An empty name closes through QWidget::close, "Escape" sends the key, and any other value is a
// button's object name.
void TestInstallFinsh::everyCloseEmitsWindowClosed_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("header close") << QStringLiteral("btnClose");
    QTest::newRow("confirm") << QStringLiteral("pushButton");
    QTest::newRow("window system") << QString();
    QTest::newRow("escape key") << QStringLiteral("Escape");
}

void TestInstallFinsh::everyCloseEmitsWindowClosed()
{
    QFETCH(QString, button);
    auto dialog = showDialog(healthy);
    QVERIFY(dialog);
    QSignalSpy closed(dialog.get(), &InstallFinshDialog::windowClosed);
    if (button.isEmpty())
        QVERIFY(dialog->close());
    else if (button == QLatin1String("Escape"))
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else
        dialog->findChild<QPushButton*>(button)->click();
    QCOMPARE(closed.count(), 1);
    // Each way both emits windowClosed once and hides the dialog.
    QVERIFY(!dialog->isVisible());
    // Closing stops nothing: the rows are still decided.
    waitDecided(*dialog);
    QCOMPARE(rowStates(*dialog), repeated(kRight));
}

void TestInstallFinsh::contactButtonOpensContactPage()
{
    auto dialog = showDialog(healthy);
    QVERIFY(dialog);
    dialog->findChild<QPushButton*>(QStringLiteral("pushButton_2"))->click();
    // The environment's journal of URL-opening calls; exactly one call is expected, with key
    // "chatwithus".
    const auto opened = m_env.journal(QStringLiteral("halvorn.openUrl"));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().value(QStringLiteral("key")).toString(), QStringLiteral("chatwithus"));
}

// Only a left-button drag moves the dialog, by the mouse offset (40, 25); a right-button drag
// leaves it in place.
void TestInstallFinsh::headerDragMovesTheDialog_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("moved");
    QTest::newRow("left button") << int(Qt::LeftButton) << QPoint(40, 25);
    QTest::newRow("right button") << int(Qt::RightButton) << QPoint(0, 0);
}

void TestInstallFinsh::headerDragMovesTheDialog()
{
    QFETCH(int, button);
    QFETCH(QPoint, moved);
    auto dialog = showDialog(healthy);
    QVERIFY(dialog);
    // A known start, so the expected position is (100, 100) plus moved.
    dialog->move(100, 100);
    auto* header = dialog->findChild<QWidget*>(QStringLiteral("frameHeader"));
    QVERIFY(header);
    const auto pressed = Qt::MouseButton(button);
    const QPoint grab = header->mapToGlobal(QPoint(5, 5));
    sendMouse(header, QEvent::MouseButtonPress, grab, pressed, pressed);
    sendMouse(header, QEvent::MouseMove, grab + QPoint(40, 25), Qt::NoButton, pressed);
    QCOMPARE(dialog->pos(), QPoint(100, 100) + moved);
    sendMouse(header, QEvent::MouseButtonRelease, grab + QPoint(40, 25), pressed, Qt::NoButton);
    // Released: moving no longer drags.
    sendMouse(header, QEvent::MouseMove, grab + QPoint(90, 90), Qt::NoButton, pressed);
    QCOMPARE(dialog->pos(), QPoint(100, 100) + moved);
}

void TestInstallFinsh::formAtScale()
{
    // Runs at the default scale, which rowsFollowTheScale restores after each case.
    QVERIFY(m_env.reset(healthy));
    InstallFinshDialog dialog;
    // The form's size, whatever its content needs with the fonts at hand: the blank above the texts gives way.
    QCOMPARE(dialog.size(), QSize(563, 447));
    QCOMPARE(dialog.minimumSize(), QSize(563, 447));
    // The height may grow by 68 px, from 447 to 515, while the width stays fixed.
    QCOMPARE(dialog.maximumSize(), QSize(563, 515));
    // Laid out at that height, no text is cut.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Flushes pending layout requests so that label heights are final before they are measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        // Only visible labels with text are measured, since empty or hidden labels need no room.
        if (!label->text().isEmpty() && label->isVisible())
            QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(label->objectName()));
    }
    QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("label_c_1"))->size(), QSize(16, 16));
    QVERIFY(qobject_cast<LoadingWidget*>(dialog.findChild<QWidget*>(QStringLiteral("label_c_6"))));
    // Compared character for character, as the dialog shows it.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_q_3"))->text(), QStringLiteral("3.检查打印机队状态列"));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
}

void TestInstallFinsh::rowsFollowTheScale_data()
{
    QTest::addColumn<double>("scale");
    for (double scale : {1.0, 1.25, 1.5, 2.0})
        QTest::newRow(qPrintable(QString::number(scale))) << scale;
}

void TestInstallFinsh::rowsFollowTheScale()
{
    QFETCH(double, scale);
    // QUIScale::m_scale is global and set before the dialog is built, so the dialog is laid out at
    // that scale.
    QUIScale::m_scale = static_cast<float>(scale);
    // Breaks rows 2, 3 and 4 together, so that three repair buttons appear at once.
    auto dialog = showDialog([](QJsonObject& m) {
        healthy(m);
        stopSpooler(m);
        setRuleGroup(m, NetworkDiscovery, false);
        m.insert(QStringLiteral("printers"), changed(m.value(QStringLiteral("printers")).toArray(), [](QJsonObject& p) {
            if (p.value(QStringLiteral("Name")).toString() == UsbPrinter)
                p.insert(QStringLiteral("jobs"), QJsonArray {QJsonObject {{QStringLiteral("JobId"), 3}}});
        }));
    });
    // The program keeps its scale while it runs: the repair buttons come after the checks.
    const auto unscale = qScopeGuard([] { QUIScale::m_scale = 1; });
    QVERIFY(dialog);
    waitDecided(*dialog);
    auto* frame = dialog->findChild<QWidget*>(QStringLiteral("frame_31"));
    const QRect picture = dialog->findChild<QWidget*>(QStringLiteral("label"))->geometry();
    // The printer picture shows whole.
    QVERIFY2(frame->rect().contains(picture),
        qPrintable(QStringLiteral("picture %1,%2 %3x%4 in a frame %5x%6")
                       .arg(picture.x())
                       .arg(picture.y())
                       .arg(picture.width())
                       .arg(picture.height())
                       .arg(frame->width())
                       .arg(frame->height())));
    // Where each row's text ends, in the frame.
    QMap<int, int> textEnds;
    for (int row = 1; row <= 6; ++row) {
        // The row texts grow with everything else, and show whole.
        const auto* text = dialog->findChild<QLabel*>(QStringLiteral("label_q_%1").arg(row));
        // The size is rounded: 13 × 1.25 = 16.25 gives 16, and 13 × 1.5 = 19.5 gives 20.
        QCOMPARE(text->font().pixelSize(), static_cast<int>(std::lround(13 * scale)));
        const int textWidth = text->fontMetrics().horizontalAdvance(text->text());
        QVERIFY2(text->contentsRect().width() >= textWidth,
            qPrintable(QStringLiteral("row %1: a text %2 px wide in a label of %3 px")
                           .arg(row)
                           .arg(textWidth)
                           .arg(text->contentsRect().width())));
        // The text's right end in frame coordinates: the left of the content rect plus the width
        // the text advances.
        textEnds.insert(row, text->mapTo(frame, text->contentsRect().topLeft()).x() + textWidth);
    }
    QVector<int> buttonLefts;
    for (int row : {2, 3, 4}) {
        QCOMPARE(dialog->rowState(row), kError);
        QPushButton* button = repairButton(*dialog, row);
        QVERIFY2(button, qPrintable(QStringLiteral("no repair button on row %1").arg(row)));
        buttonLefts.append(button->geometry().left());
        // As large as the rest of the dialog, its text too.
        QVERIFY2(qAbs(button->width() - 50 * scale) <= 1 && qAbs(button->height() - 22 * scale) <= 1,
            qPrintable(QStringLiteral("row %1: a button of %2x%3").arg(row).arg(button->width()).arg(button->height())));
        // Polishing applies the style before the font is read.
        button->ensurePolished();
        // The size is truncated: 12 × 1.25 = 15 and 12 × 1.5 = 18, so at these scales truncation
        // gives whole values.
        QCOMPARE(button->font().pixelSize(), static_cast<int>(12 * scale));
        const auto* text = dialog->findChild<QLabel*>(QStringLiteral("label_q_%1").arg(row));
        // The row text's rectangle in frame coordinates, the same space as the button's geometry.
        const QRect line(text->mapTo(frame, QPoint(0, 0)), text->size());
        // On the line of its text, clear of the picture, inside the frame.
        QVERIFY2(qAbs(button->geometry().center().y() - line.center().y()) <= 1,
            qPrintable(QStringLiteral("row %1: button middle %2, text middle %3")
                           .arg(row)
                           .arg(button->geometry().center().y())
                           .arg(line.center().y())));
        // Beside its text, covering none of it.
        QVERIFY2(button->geometry().left() >= textEnds.value(row),
            qPrintable(QStringLiteral("row %1: button from %2, text up to %3")
                           .arg(row)
                           .arg(button->geometry().left())
                           .arg(textEnds.value(row))));
        QVERIFY2(!button->geometry().intersects(picture),
            qPrintable(QStringLiteral("row %1: button right end %2, picture from %3")
                           .arg(row)
                           .arg(button->geometry().right())
                           .arg(picture.left())));
        QVERIFY(frame->rect().contains(button->geometry()));
    }
    // The buttons stand in one column.
    QCOMPARE(buttonLefts, QVector<int>(3, buttonLefts.first()));
    DownloadTestEnv::saveShot(dialog.get(), QStringLiteral("checks-repairs-scale-%1").arg(scale));
}

// Creates the application object and runs the private slots in declaration order, with
// initTestCase first and cleanupTestCase last.
QTEST_MAIN(TestInstallFinsh)
#include "tst_installfinsh.moc"
