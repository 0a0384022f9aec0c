/*
 * Tests the repair page's result rows, their sort order, the problem-count dialog and the sizes of
 * these forms at several UI scales. The record helper builds each row's FixedItemInfo with its
 * texts made from the printer name and type code, so the expected strings follow directly from the
 * test data. Widgets are reached through their children's object names. Tests that change
 * QUIScale::m_scale depend on cleanup putting it back to 1, so one run's scale does not carry into
 * the next. dialogResult answers the modal exec from a zero timer through
 * TestSupport::answerModal.
 */
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "ModalAnswer.h"
#include "OutsideNames.h"
#include "QUIScale.h"
#include "repair/AutoFixedWidget.h"
#include "repair/FixedListItemData.h"
#include "repair/FixedListItemWidget.h"
#include "repair/FixProblemDialog.h"

namespace {
// With an empty printer name and type 1, okText is " ok 1" and problemText " problem 1", the exact
// strings rowStates expects.
FixedItemInfo record(int type, bool ok, const QString& printerName = QString())
{
    FixedItemInfo info;
    info.type = type;
    info.ok = ok;
    info.printerName = printerName;
    info.okText = printerName + QStringLiteral(" ok %1").arg(type);
    info.problemText = printerName + QStringLiteral(" problem %1").arg(type);
    return info;
}

QLabel* text(QWidget* row)
{
    return row->findChild<QLabel*>(QStringLiteral("label_list_content_0"));
}

QPushButton* solution(QWidget* row)
{
    return row->findChild<QPushButton*>(QStringLiteral("btn_list_solution_0"));
}

// Rounds each scaled side on its own, e.g. 18 at 1.25 gives 22.5, which qRound makes 23.
QSize px(int w, int h, double scale)
{
    return QSize(qRound(w * scale), qRound(h * scale));
}
} // namespace

class TestRepairRows : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void rowStates_data();
    void rowStates();
    void rightChangesOnlyTheRowsOwnRecord();
    void solutionButtonSignals();
    void sortOrder_data();
    void sortOrder();

    void dialogShowsTheCount_data();
    void dialogShowsTheCount();
    void dialogResult_data();
    void dialogResult();
    void dialogBackgroundCoversEverySize();

    void formSizesFollowTheScale_data();
    void formSizesFollowTheScale();
    void printerNamesStayOnTheirRow_data();
    void printerNamesStayOnTheirRow();
};

// Called after each test function, so a scale set by one test cannot change the sizes another test
// measures.
void TestRepairRows::cleanup()
{
    QUIScale::m_scale = 1;
}

void TestRepairRows::rowStates_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("button");
    QTest::addColumn<bool>("recordOk");
    // Each row starts from a record built as ok or failing and applies the given states in order.
    // "fixed, then failing again" keeps recordOk true: "right" sets the record's ok, and a later
    // "error" does not clear it. "done" is no known state and leaves the failing row as it was
    // built.
    QTest::newRow("built passing") << true << QStringList() << "right"
                                   << " ok 1" << false << true;
    QTest::newRow("built failing") << false << QStringList() << "error"
                                   << " problem 1" << true << false;
    QTest::newRow("failing, waiting") << false << QStringList {"wait"} << "wait"
                                      << " problem 1" << true << false;
    QTest::newRow("failing, fixed") << false << QStringList {"wait", "right"} << "right"
                                    << " ok 1" << false << true;
    QTest::newRow("fixed, then failing again") << false << QStringList {"right", "error"} << "error"
                                               << " problem 1" << true << true;
    QTest::newRow("unknown state changes nothing") << false << QStringList {"done"} << "error"
                                                   << " problem 1" << true << false;
}

void TestRepairRows::rowStates()
{
    QFETCH(bool, ok);
    QFETCH(QStringList, states);
    QFETCH(QString, state);
    QFETCH(QString, text);
    QFETCH(bool, button);
    QFETCH(bool, recordOk);
    FixedListItemWidget row(record(1, ok));
    for (const QString& next : states)
        row.setState(next);
    QCOMPARE(row.state(), state);
    // The global qualifier is needed because the fetched QString named text hides the helper.
    QCOMPARE(::text(&row)->text(), text);
    QCOMPARE(!solution(&row)->isHidden(), button);
    QCOMPARE(row.info().ok, recordOk);
}

void TestRepairRows::rightChangesOnlyTheRowsOwnRecord()
{
    QListWidget list;
    auto* item = new FixedListItemData(record(4, false, QStringLiteral("P")), &list);
    // The row is built from a copy of the item's info, so setting it to "right" changes only the
    // row's record, as the two checks show.
    auto* row = new FixedListItemWidget(item->info());
    list.setItemWidget(item, row);
    row->setState(QStringLiteral("right"));
    QVERIFY(row->info().ok);
    QVERIFY(!item->info().ok);
}

void TestRepairRows::solutionButtonSignals()
{
    FixedListItemWidget row(record(2, false));
    QSignalSpy spy(&row, &FixedListItemWidget::signalSolution);
    solution(&row)->click();
    // A single click must emit signalSolution exactly once.
    QCOMPARE(spy.size(), 1);
}

void TestRepairRows::sortOrder_data()
{
    QTest::addColumn<QVector<int>>("codes");
    QTest::addColumn<QVector<bool>>("oks");
    QTest::addColumn<QStringList>("expected");
    // Failed rows come first in ascending code order (2, 4, 6), then passing rows (1).
    QTest::newRow("failed first, then by code") << QVector<int> {6, 1, 4, 2} << QVector<bool> {false, true, false, false}
                                                << QStringList {"2", "4", "6", "1"};
    // Rows of one state and code stay in the order they were added.
    QVector<int> codes;
    QVector<bool> oks;
    QStringList expected;
    // Sixty rows alternate failed code 4 and passing code 7. The "#n" printer name numbers each
    // row within its code, so an unstable sort would show up as out-of-order numbers.
    for (int i = 0; i < 30; ++i) {
        codes << 4 << 7;
        oks << false << true;
    }
    for (int i = 0; i < 30; ++i)
        expected << QStringLiteral("4 #%1").arg(i);
    for (int i = 0; i < 30; ++i)
        expected << QStringLiteral("7 #%1").arg(i);
    QTest::newRow("equal keys keep their order") << codes << oks << expected;
}

void TestRepairRows::sortOrder()
{
    QFETCH(QVector<int>, codes);
    QFETCH(QVector<bool>, oks);
    QFETCH(QStringList, expected);
    QListWidget list;
    QHash<int, int> seen;
    for (int i = 0; i < codes.size(); ++i) {
        // The post-increment numbers rows per code from 0: the first 4 is #0, the next 4 is #1.
        const int n = seen[codes[i]]++;
        new FixedListItemData(record(codes[i], oks[i], QStringLiteral("#%1").arg(n)), &list);
    }
    list.sortItems(Qt::AscendingOrder);
    QStringList order;
    for (int i = 0; i < list.count(); ++i) {
        const FixedItemInfo& info = static_cast<FixedListItemData*>(list.item(i))->info();
        // Only the stability row's expected strings contain '#'. For it, both code and name are
        // compared; the other rows compare the code alone.
        order << (expected.first().contains('#') ? QStringLiteral("%1 %2").arg(info.type).arg(info.printerName)
                                                 : QString::number(info.type));
    }
    QCOMPARE(order, expected);
}

void TestRepairRows::dialogShowsTheCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("countPx");
    // The count's font size is 18 px times the scale: 27 at 1.5, 36 at 2. The row for 12 checks
    // that a two-digit count goes into the same markup.
    QTest::newRow("3") << 3 << 1.0 << 18;
    QTest::newRow("12") << 12 << 1.0 << 18;
    QTest::newRow("3 at 1.5") << 3 << 1.5 << 27;
    QTest::newRow("3 at 2") << 3 << 2.0 << 36;
}

void TestRepairRows::dialogShowsTheCount()
{
    QFETCH(int, count);
    QFETCH(double, scale);
    QFETCH(int, countPx);
    QUIScale::m_scale = static_cast<float>(scale);
    // Puts the scale back even when a failed QCOMPARE returns early from this function.
    const auto unscale = qScopeGuard([] { QUIScale::m_scale = 1; });
    FixProblemDialog dialog(count);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("label_2"));
    QCOMPARE(label->text(),
        QStringLiteral("检测共有 <span style='color: #FF1C1C; font-size: %2px; font-weight: 700; font-family: "
                       "微软雅黑;'>%1项</span> 问题")
            .arg(count)
            .arg(countPx));
    QCOMPARE(label->textFormat(), Qt::RichText);
    QCOMPARE(dialog.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
}

void TestRepairRows::dialogResult_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    // Close must end exec with 0 and the repair button with 1.
    QTest::newRow("close") << "btnClose" << 0;
    QTest::newRow("repair") << "btnFixed" << 1;
}

void TestRepairRows::dialogResult()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    FixProblemDialog dialog(2);
    const auto click = [&] { dialog.findChild<QPushButton*>(button)->click(); };
    // exec blocks, so the click is queued to run inside the dialog's own event loop. answerModal
    // makes a click that fails to end the dialog fail the test instead of hanging it.
    QTimer::singleShot(0, &dialog, [&]() {
        TestSupport::answerModal(&dialog, click, QStringLiteral("clicking %1 did not end the dialog").arg(button));
    });
    QCOMPARE(dialog.exec(), result);
}

void TestRepairRows::dialogBackgroundCoversEverySize()
{
    FixProblemDialog dialog(1);
    // Includes sizes both larger and smaller than the dialog's default 400x516.
    for (const QSize& size : {QSize(400, 516), QSize(640, 700), QSize(300, 300)}) {
        dialog.resize(size);
        const QImage shot = dialog.grab().toImage();
        // The picture's dark top stands behind the title; its white lower part reaches the last row and column.
        QVERIFY(qAlpha(shot.pixel(size.width() / 2, 2)) == 255);
        QVERIFY(qBlue(shot.pixel(size.width() / 2, 2)) > qRed(shot.pixel(size.width() / 2, 2)));
        // The last row and the last column must be opaque, so the background is drawn right up to
        // the resized edges.
        QCOMPARE(qAlpha(shot.pixel(size.width() / 2, size.height() - 1)), 255);
        QCOMPARE(qAlpha(shot.pixel(size.width() - 1, size.height() / 2)), 255);
    }
}

void TestRepairRows::formSizesFollowTheScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.25") << 1.25;
    QTest::newRow("1.5") << 1.5;
}

void TestRepairRows::formSizesFollowTheScale()
{
    QFETCH(double, scale);
    QUIScale::m_scale = float(scale);
    FixedListItemWidget row(record(1, false));
    // The row is 1000x18 scaled; at 1.25 that is 1250x23.
    QCOMPARE(row.size(), px(1000, 18, scale));
    QCOMPARE(row.findChild<QWidget*>(QStringLiteral("labelStateIcon"))->maximumSize(), px(16, 16, scale));

    FixProblemDialog dialog(1);
    QCOMPARE(dialog.size(), px(400, 516, scale));
    QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("btnFixed"))->minimumSize(), px(200, 40, scale));
    QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("btnClose"))->geometry(),
        QRect(QPoint(qRound(372 * scale), qRound(12 * scale)), px(16, 16, scale)));

    AutoFixedWidget page;
    QCOMPARE(page.size(), px(1000, 429, scale));
    QCOMPARE(page.findChild<QWidget*>(QStringLiteral("widgetStep"))->maximumHeight(), qRound(93 * scale));
    QCOMPARE(page.findChild<QWidget*>(QStringLiteral("btnSatrtDetect"))->minimumSize(), px(186, 58, scale));
    QCOMPARE(page.findChild<QWidget*>(QStringLiteral("labelScanGif"))->maximumSize(), px(130, 120, scale));
    QCOMPARE(page.findChild<QWidget*>(QStringLiteral("progressBarFixed"))->maximumHeight(), qRound(4 * scale));
}

void TestRepairRows::printerNamesStayOnTheirRow_data()
{
    // The rows supply the name and scale columns that printerNamesStayOnTheirRow fetches.
    OutsideNames::addRowsAtScales();
}

void TestRepairRows::printerNamesStayOnTheirRow()
{
    QFETCH(QString, name);
    QFETCH(double, scale);
    QUIScale::m_scale = float(scale);
    // As the repair page adds a failed sharing row: the row's own size is its item's.
    FixedItemInfo info = record(4, false, name);
    info.problemText = name + QStringLiteral(" 打印机未开启共享");
    QListWidget list;
    list.resize(qRound(1000 * scale), qRound(300 * scale));
    auto* item = new FixedListItemData(info, &list);
    // The row has no parent until setItemWidget. Giving the item the row's own size as its hint
    // makes the list lay it out at the row's height.
    auto* row = new FixedListItemWidget(info, nullptr);
    item->setSizeHint(row->size());
    list.setItemWidget(item, row);
    list.show();
    // Waits until the list is shown and settled, so the geometry checked below is the one actually
    // laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    OutsideNames::settle();

    const QString problem = OutsideNames::labelProblem(text(row), info.problemText);
    // labelProblem returns an empty string when the label shows the text properly; otherwise its
    // message becomes the failure text.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The row keeps its height and its solution button.
    QCOMPARE(row->height(), qRound(18 * scale));
    // The button's rectangle is mapped into row coordinates so it can be checked against
    // row->rect(); a long name that pushed the button past the row's width would fail here.
    const QRect button(solution(row)->mapTo(row, QPoint()), solution(row)->size());
    QVERIFY2(row->rect().contains(button),
        qPrintable(QStringLiteral("button at %1 on a row %2 px wide").arg(button.x()).arg(row->width())));
}

QTEST_MAIN(TestRepairRows)
#include "tst_repair_rows.moc"
