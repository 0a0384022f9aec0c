/*
 * Tests SearchComboBox: its form defaults, forwarding keys pressed on the box to its line edit
 * exactly once, moving focus to that line edit, choosing items with arrow keys and with the popup,
 * and searching when the box has no line edit. EventLog is installed as an event filter on the
 * line edit and records each FocusIn and KeyPress that reaches it. Box builds an editable, shown
 * and focused box with three items and no current item. Most checks first call sendPostedEvents,
 * because the box gives focus to its line edit through a posted event.
 */
#include <QtTest>

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>

#include "TestSupport.h"
#include "widgets/SearchComboBox.h"

namespace {
// Records what reaches a line edit.
class EventLog : public QObject
{
public:
    struct Entry
    {
        QEvent::Type type;
        // Stores the focus reason for FocusIn entries and the key code for KeyPress entries.
        int detail; // the focus reason or the key
    };
    QVector<Entry> entries;

    // Records only FocusIn and KeyPress events. Returning false lets every event reach the line
    // edit unchanged.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            entries.append({event->type(), static_cast<QFocusEvent*>(event)->reason()});
        else if (event->type() == QEvent::KeyPress)
            entries.append({event->type(), static_cast<QKeyEvent*>(event)->key()});
        return false;
    }
    // Counts the recorded entries of one event type.
    int count(QEvent::Type type) const
    {
        return static_cast<int>(
            std::count_if(entries.begin(), entries.end(), [type](const Entry& e) { return e.type == type; }));
    }
};

// An editable box with three brands, shown and focused, with nothing typed yet.
struct Box
{
    SearchComboBox box;
    Box()
    {
        box.setEditable(true);
        box.addItems({"HP", "Canon", "Epson"});
        // Index -1 leaves the edit text empty, so each test starts from nothing typed.
        box.setCurrentIndex(-1);
        box.resize(200, 30);
        box.show();
        // Window activation and focus are needed for QTest key events sent to the box to be
        // handled as real typing.
        box.activateWindow();
        box.setFocus();
    }
};
} // namespace

class TestSearchComboBox : public QObject
{
    Q_OBJECT

private slots:
    void formNamesAndSizesTheBox();
    void typedCharactersAppearOnce();
    void keyPressGivesTheLineEditFocusOnce();
    void otherEventsPostNothing();
    void keysChooseItems();
    void popupChoosesItem();
    void boxWithoutLineEditStillSearches();
};

void TestSearchComboBox::formNamesAndSizesTheBox()
{
    SearchComboBox box;
    QCOMPARE(box.objectName(), QStringLiteral("SearchComboBox"));
    // Size and title are the form's defaults, set when the box is constructed.
    QCOMPARE(box.size(), QSize(400, 300));
    QCOMPARE(box.windowTitle(), QStringLiteral("SearchComboBox"));
}

void TestSearchComboBox::typedCharactersAppearOnce()
{
    Box b;
    // Keys go to the box, not the line edit. The text must hold each character once, not twice.
    QTest::keyClicks(&b.box, "LaserJet");
    QCoreApplication::sendPostedEvents();
    QCOMPARE(b.box.lineEdit()->text(), QStringLiteral("LaserJet"));
    QTest::keyClick(&b.box, Qt::Key_Backspace);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(b.box.lineEdit()->text(), QStringLiteral("LaserJe"));
    // Text the keyboard cannot spell key by key, as an input method hands it over.
    QTest::sendKeyEvent(QTest::Click, &b.box, Qt::Key_unknown, QStringLiteral("打印"), Qt::NoModifier);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(b.box.currentText(), QStringLiteral("LaserJe打印"));
}

void TestSearchComboBox::keyPressGivesTheLineEditFocusOnce()
{
    Box b;
    EventLog log;
    b.box.lineEdit()->installEventFilter(&log);
    QTest::keyClick(&b.box, Qt::Key_A);
    QCoreApplication::sendPostedEvents();
    // One posted focus-in; the key reaches the line edit once, through the box itself.
    QCOMPARE(log.count(QEvent::FocusIn), 1);
    const auto focus = std::find_if(
        log.entries.begin(), log.entries.end(), [](const EventLog::Entry& e) { return e.type == QEvent::FocusIn; });
    // OtherFocusReason marks the focus-in as the one the box posts on a key press. Other
    // focus-ins, such as a Tab focus, use other reasons.
    QCOMPARE(focus->detail, static_cast<int>(Qt::OtherFocusReason));
    QCOMPARE(b.box.lineEdit()->text(), QStringLiteral("a"));
}

void TestSearchComboBox::otherEventsPostNothing()
{
    Box b;
    EventLog log;
    b.box.lineEdit()->installEventFilter(&log);
    // A key release, a mouse move and a Tab focus-in must not make the box post a focus-in or
    // forward a key.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&b.box, &release);
    QTest::mouseMove(&b.box);
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(&b.box, &focus);
    QCoreApplication::sendPostedEvents();
    for (const auto& entry : qAsConst(log.entries))
        QVERIFY(!(entry.type == QEvent::FocusIn && entry.detail == Qt::OtherFocusReason));
    QCOMPARE(log.count(QEvent::KeyPress), 0);
    QVERIFY(b.box.lineEdit()->text().isEmpty());
}

void TestSearchComboBox::keysChooseItems()
{
    Box b;
    QSignalSpy chosen(&b.box, QOverload<int>::of(&QComboBox::currentIndexChanged));
    // From index -1, Down selects item 0. A second Down selects item 1, so currentIndexChanged
    // fires twice.
    QTest::keyClick(&b.box, Qt::Key_Down);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(b.box.currentIndex(), 0);
    QCOMPARE(b.box.lineEdit()->text(), QStringLiteral("HP"));
    QTest::keyClick(&b.box, Qt::Key_Down);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(b.box.currentIndex(), 1);
    QCOMPARE(b.box.lineEdit()->text(), QStringLiteral("Canon"));
    QCOMPARE(chosen.count(), 2);
    // Typing then changes only the text.
    QTest::keyClick(&b.box, Qt::Key_Backspace);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(b.box.lineEdit()->text(), QStringLiteral("Cano"));
}

void TestSearchComboBox::popupChoosesItem()
{
    Box b;
    QSignalSpy activated(&b.box, QOverload<int>::of(&QComboBox::activated));
    b.box.showPopup();
    QAbstractItemView* view = b.box.view();
    // The popup appears asynchronously, so the test polls until its view is visible.
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), TestSupport::waitMs());
    // Row 2 is Epson. The click goes to the middle of its cell in the popup view.
    const QRect rect = view->visualRect(b.box.model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, TestSupport::waitMs());
    QCOMPARE(activated.at(0).at(0).toInt(), 2);
    QCOMPARE(b.box.lineEdit()->text(), QStringLiteral("Epson"));
}

void TestSearchComboBox::boxWithoutLineEditStillSearches()
{
    // Not editable, so the box has no line edit.
    SearchComboBox box;
    box.addItems({"HP", "Canon", "Epson"});
    box.show();
    QVERIFY(!box.lineEdit());
    // Pressing E selects the item that starts with that letter.
    QTest::keyClick(&box, Qt::Key_E);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(box.currentText(), QStringLiteral("Epson"));
}

QTEST_MAIN(TestSearchComboBox)
#include "tst_searchcombobox.moc"
