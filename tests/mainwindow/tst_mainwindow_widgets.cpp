// The step indicator that the install and repair pages place, and the no-printer page.
#include <cmath>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "dialog/UiScale.h"
#include "mainwindow/NoDetectPrinterWidget.h"
#include "QUIScale.h"
#include "widgets/ShowStepWidget.h"

namespace {
// Names in the order the strip marks them: each step's icon and caption, then the connector to the
// next step, so step n marks the first 3n-1 names and the tests compare against a prefix taken
// with mid(0, n). For example, step 2 marks icon_step_1, label_step_1, line_step_1, icon_step_2
// and label_step_2, which is 5 names.
const QStringList kStepWidgets = {QStringLiteral("icon_step_1"), QStringLiteral("label_step_1"),
    QStringLiteral("line_step_1"), QStringLiteral("icon_step_2"), QStringLiteral("label_step_2"),
    QStringLiteral("line_step_2"), QStringLiteral("icon_step_3"), QStringLiteral("label_step_3"),
    QStringLiteral("line_step_3"), QStringLiteral("icon_step_4"), QStringLiteral("label_step_4")};
// The four captions a strip shows before any setMode call.
const QStringList kFreshCaptions = {
    QStringLiteral("TextLabel"), QStringLiteral("TextLabel"), QStringLiteral("TextLabel"), QStringLiteral("TextLabel")};
const QColor kReachedColour(0x36, 0x70, 0xF7);

// Converts a form length in pixels to the scaled size, rounding to the nearest integer with halves
// away from zero. For example, 93 at scale 1.5 gives 139.5, which becomes 140.
int px(int pixels, double scale)
{
    return static_cast<int>(std::lround(pixels * scale));
}

// Returns the captions of steps 1 to 4 in order, looked up by object name.
QStringList captions(QWidget* strip)
{
    QStringList texts;
    for (int i = 1; i <= 4; ++i)
        texts.append(strip->findChild<QLabel*>(QStringLiteral("label_step_%1").arg(i))->text());
    return texts;
}

// The widgets whose "state" marks them reached.
QStringList reached(QWidget* strip)
{
    QStringList names;
    for (const QString& name : kStepWidgets) {
        // A widget that never received the property yields an invalid QVariant, whose string is
        // empty, so it counts as not reached.
        if (strip->findChild<QLabel*>(name)->property("state").toString() == QLatin1String("stepLabelCheck"))
            names.append(name);
    }
    return names;
}

// Renders the widget and scans it row by row. It returns true at the first pixel whose red, green
// and blue each differ from the colour by less than 20, so a channel off by 19 still matches and
// one off by 20 does not.
bool showsColour(QWidget* widget, const QColor& colour)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 20 && qAbs(pixel.green() - colour.green()) < 20
                && qAbs(pixel.blue() - colour.blue()) < 20)
                return true;
        }
    }
    return false;
}
} // namespace

class TestMainWindowWidgets : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void freshStripShowsNothingReached();
    void modeSetsCaptions_data();
    void modeSetsCaptions();
    void stepMarksGroupsUpToIt_data();
    void stepMarksGroupsUpToIt();
    void lowerStepUnmarksLaterGroups();
    void reachedLookFollowsState();
    void stripInScaledPageIsScaledOnce_data();
    void stripInScaledPageIsScaledOnce();

    void noPrinterPageForm_data();
    void noPrinterPageForm();
};

// Runs after every test function. The scaled tests set the global scale, and without this reset
// every later test would build its widgets at the last scale used.
void TestMainWindowWidgets::cleanup()
{
    QUIScale::m_scale = 1;
}

void TestMainWindowWidgets::freshStripShowsNothingReached()
{
    ShowStepWidget strip;
    // A fresh strip shows placeholder captions and 23-dash connectors, and no widget carries a
    // state yet. Its style sheet already holds the rule for the reached state.
    QCOMPARE(captions(&strip), kFreshCaptions);
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(
            strip.findChild<QLabel*>(QStringLiteral("line_step_%1").arg(i))->text(), QString(23, QLatin1Char('-')));
    for (const QString& name : kStepWidgets)
        QVERIFY(!strip.findChild<QLabel*>(name)->property("state").isValid());
    QVERIFY(strip.styleSheet().contains(QStringLiteral("stepLabelCheck")));
}

void TestMainWindowWidgets::modeSetsCaptions_data()
{
    QTest::addColumn<QList<int>>("modes");
    QTest::addColumn<QStringList>("expected");
    const QStringList install = {QStringLiteral("01 扫描打印机"), QStringLiteral("02 自动匹配驱动"),
        QStringLiteral("03 下载驱动"), QStringLiteral("04 完成安装")};
    const QStringList repair = {QStringLiteral("01 扫描检测"), QStringLiteral("02 自动制定修复方案"),
        QStringLiteral("03 执行一键修复"), QStringLiteral("04 完成修复")};
    QTest::newRow("install") << QList<int> {0} << install;
    QTest::newRow("repair") << QList<int> {1} << repair;
    // Mode 2 after mode 1 leaves the repair wording in place.
    QTest::newRow("unknown mode keeps the captions") << QList<int> {1, 2} << repair;
    // A negative mode on a fresh strip leaves the placeholders unchanged.
    QTest::newRow("negative mode on a fresh strip") << QList<int> {-1} << kFreshCaptions;
}

void TestMainWindowWidgets::modeSetsCaptions()
{
    QFETCH(QList<int>, modes);
    QFETCH(QStringList, expected);
    ShowStepWidget strip;
    // Step 3 is set before the mode so the last check can show that changing the wording does not
    // touch the marks: 3*3-1 gives 8.
    strip.setStep(3);
    for (int mode : modes)
        strip.setMode(mode);
    QCOMPARE(captions(&strip), expected);
    QCOMPARE(reached(&strip).size(), 8); // the wording leaves the steps alone
}

void TestMainWindowWidgets::stepMarksGroupsUpToIt_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("reachedCount");
    // Steps 1 to 4 mark 2, 5, 8 and 11 widgets, which is 3n-1. Any value outside 1 to 4 unmarks
    // every widget.
    QTest::newRow("0 clears") << 0 << 0;
    QTest::newRow("1: no connector yet") << 1 << 2;
    QTest::newRow("2") << 2 << 5;
    QTest::newRow("3") << 3 << 8;
    QTest::newRow("4") << 4 << 11;
    QTest::newRow("5 clears") << 5 << 0;
    QTest::newRow("-1 clears") << -1 << 0;
}

void TestMainWindowWidgets::stepMarksGroupsUpToIt()
{
    QFETCH(int, step);
    QFETCH(int, reachedCount);
    ShowStepWidget strip;
    // Starting from the full strip makes the clearing rows prove that marks are removed, not
    // merely never set.
    strip.setStep(4);
    strip.setStep(step);
    QCOMPARE(reached(&strip), kStepWidgets.mid(0, reachedCount));
    // Every widget carries the property afterwards, reached or not.
    for (const QString& name : kStepWidgets)
        QVERIFY(strip.findChild<QLabel*>(name)->property("state").isValid());
    // Setting the same step a second time gives the same marks.
    strip.setStep(step);
    QCOMPARE(reached(&strip), kStepWidgets.mid(0, reachedCount));
}

void TestMainWindowWidgets::lowerStepUnmarksLaterGroups()
{
    ShowStepWidget strip;
    strip.setStep(4);
    // Going down from 4 to 2 must drop the marks of steps 3 and 4 and of the connectors leading to
    // them.
    strip.setStep(2);
    QCOMPARE(reached(&strip),
        QStringList({QStringLiteral("icon_step_1"), QStringLiteral("label_step_1"), QStringLiteral("line_step_1"),
            QStringLiteral("icon_step_2"), QStringLiteral("label_step_2")}));
}

void TestMainWindowWidgets::reachedLookFollowsState()
{
    ShowStepWidget strip;
    strip.setMode(0);
    strip.resize(1000, 93);
    auto* caption = strip.findChild<QLabel*>(QStringLiteral("label_step_2"));
    auto* icon = strip.findChild<QLabel*>(QStringLiteral("icon_step_2"));
    auto* connector = strip.findChild<QLabel*>(QStringLiteral("line_step_1"));
    // Step 1 marks only the first icon and caption. The connector line_step_1 becomes reached only
    // at step 2, together with step 2's caption and icon, as its place in kStepWidgets shows.
    strip.setStep(1);
    QVERIFY(!showsColour(caption, kReachedColour));
    QVERIFY(!showsColour(icon, kReachedColour));
    QVERIFY(!showsColour(connector, kReachedColour));
    strip.setStep(2);
    QVERIFY(showsColour(caption, kReachedColour));
    QVERIFY(showsColour(icon, kReachedColour));
    QVERIFY(showsColour(connector, kReachedColour));
    // Step 0 unmarks everything, and the reached colour goes with the marks.
    strip.setStep(0);
    QVERIFY(!showsColour(caption, kReachedColour));
}

void TestMainWindowWidgets::stripInScaledPageIsScaledOnce_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

void TestMainWindowWidgets::stripInScaledPageIsScaledOnce()
{
    QFETCH(double, scale);
    // Sets the global factor used when the page is scaled. cleanup() restores 1.
    QUIScale::m_scale = static_cast<float>(scale);
    // A page form holding the strip as its "widgetStep", 93 form pixels high, scaled after its setup as
    // every form is: the strip's own form was scaled when it was built and must not be scaled again.
    QWidget page;
    page.setObjectName(QStringLiteral("page"));
    auto* layout = new QVBoxLayout(&page);
    auto* strip = new ShowStepWidget(&page);
    strip->setObjectName(QStringLiteral("widgetStep"));
    strip->setMinimumSize(0, 93);
    // 16777215 is Qt's largest widget size, so only the height is fixed.
    strip->setMaximumSize(16777215, 93);
    layout->addWidget(strip);
    page.resize(1016, 400);
    UiScale::apply(&page);

    // At scale 1.5 the expected sizes are 140 for 93, 1325x93 for 883x62, 24 for 16 and 210 for
    // 140. Scaling a second time would turn the frame's 62 into 93 and then 140, so each check
    // would fail.
    QCOMPARE(strip->maximumHeight(), px(93, scale));
    QCOMPARE(strip->findChild<QFrame*>(QStringLiteral("frameStep"))->maximumHeight(), px(93, scale));
    QCOMPARE(strip->findChild<QFrame*>(QStringLiteral("frame"))->maximumSize(), QSize(px(883, scale), px(62, scale)));
    QCOMPARE(
        strip->findChild<QLabel*>(QStringLiteral("icon_step_1"))->maximumSize(), QSize(px(16, scale), px(16, scale)));
    QCOMPARE(strip->findChild<QLabel*>(QStringLiteral("line_step_2"))->minimumWidth(), px(140, scale));
}

void TestMainWindowWidgets::noPrinterPageForm_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
}

void TestMainWindowWidgets::noPrinterPageForm()
{
    QFETCH(double, scale);
    QUIScale::m_scale = static_cast<float>(scale);
    // The page builds its form at the scale set just above. Every expected rectangle scales each
    // of its four numbers separately through px.
    NoDetectPrinterWidget page;
    const auto rect
        = [scale](int x, int y, int w, int h) { return QRect(px(x, scale), px(y, scale), px(w, scale), px(h, scale)); };
    QCOMPARE(page.objectName(), QStringLiteral("NoDetectPrinterWidgetClass"));
    QCOMPARE(page.windowTitle(), QStringLiteral("NoDetectPrinterWidget"));
    // At scale 1.5, 800x311 becomes 1200x467, because 466.5 rounds up.
    QCOMPARE(page.size(), QSize(px(800, scale), px(311, scale)));
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("labelBackground"))->geometry(), rect(110, 50, 240, 186));
    auto* header = page.findChild<QLabel*>(QStringLiteral("labelHeader"));
    QCOMPARE(header->geometry(), rect(400, 50, 270, 40));
    QCOMPARE(header->text(), QStringLiteral("未发现可用的打印机"));
    auto* hints = page.findChild<QLabel*>(QStringLiteral("label_2"));
    QCOMPARE(hints->geometry(), rect(400, 104, 280, 50));
    QCOMPARE(hints->text(), QStringLiteral("1. 请重新拔插打印机并重新检测\n2. 网络连接打印机请使用手动安装模式"));
    QVERIFY(hints->wordWrap());
    QPushButton* button = page.manualModeButton();
    QCOMPARE(button->objectName(), QStringLiteral("btnToManualMode"));
    QCOMPARE(button->geometry(), rect(400, 175, 186, 46));
    QCOMPARE(button->text(), QStringLiteral("进入手动安装模式"));
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    // The pill button keeps its round ends at every scale: its radius never passes half its height.
    const int radius = static_cast<int>(std::floor(23 * scale));
    QVERIFY(page.styleSheet().contains(QStringLiteral("border-radius: %1px").arg(radius)));
    QVERIFY(2 * radius <= button->height());
    // Looks for the button's fill anywhere in its rendering, within showsColour's tolerance.
    QVERIFY(showsColour(button, QColor(0x13, 0x73, 0xE6)));
}

QTEST_MAIN(TestMainWindowWidgets)
#include "tst_mainwindow_widgets.moc"
