// Base dialogs, boxes, the status indicator, the icon button and the interface scaling pass.
#include <algorithm>
#include <cmath>

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "dialog/QBaseDialog.h"
#include "dialog/QCustomShadowEffect.h"
#include "dialog/QExBaseDialog.h"
#include "dialog/UiScale.h"
#include "Machine.h"
#include "ModalHelper.h"
#include "OutsideNames.h"
#include "QUIScale.h"
#include "settings/PathSettings.h"
#include "TestSupport.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GMsgBox.h"
#include "widgets/LoadingWidget.h"
#include "widgets/QIconButton.h"
#include "widgets/QToolTipWidget.h"
#include "widgets/SimpleDialog.h"

namespace
{
// Multiplies and rounds half away from zero, as std::lround does: px(3, 1.5) is lround(4.5) = 5
// and px(-3, 1.5) is -5. The tests use it to work out expected sizes on their own instead of
// through UiScale.
int px(int value, double scale)
{
    return static_cast<int>(std::lround(value * scale));
}

// Scales both sides with the same rounding. Callers pass a height of 1 and take width() when they
// need a single scaled length, such as a fixed height.
QSize px(int w, int h, double scale)
{
    return QSize(px(w, scale), px(h, scale));
}

// T defaults to QWidget so plain lookups need no template argument.
template <typename T = QWidget>
T* child(QWidget* parent, const char* name)
{
    // findChild searches the whole subtree by object name and yields null when no widget of type T
    // has that name.
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Asserts that a named child is fixed at size, meaning its minimum and maximum both equal it.
void expectFixed(QWidget* parent, const char* name, QSize size)
{
    QWidget* w = child(parent, name);
    // A failing QtTest macro here returns only from this helper. The calling test goes on running,
    // but the failure is already recorded.
    QVERIFY2(w, name);
    QCOMPARE(w->minimumSize(), size);
    QCOMPARE(w->maximumSize(), size);
}

// A base dialog with a label and a button on a frame, as a subclass form would be.
class BodyDialog : public QBaseDialog
{
public:
    // The 8-pixel layout margin leaves a band around frameMain that nothing paints, which the
    // shadow test samples. The object name is what the style sheet there selects, and the 200 ×
    // 120 size feeds the centring arithmetic.
    explicit BodyDialog(QWidget* parent = nullptr) : QBaseDialog(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("frameMain"));
        auto* inner = new QVBoxLayout(frame);
        label = new QLabel(QStringLiteral("body"), frame);
        button = new QPushButton(QStringLiteral("button"), frame);
        inner->addWidget(label);
        inner->addWidget(button);
        layout->addWidget(frame);
        resize(200, 120);
    }
    // Counts right presses that reach this dialog's own handler.
    int rightPresses = 0;
    QFrame* frame;
    QLabel* label;
    QPushButton* button;

protected:
    // Counts first and then always passes the event on, so the base dialog's press handling is
    // unchanged while the test can see that a right press arrived.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton)
            ++rightPresses;
        QBaseDialog::mousePressEvent(event);
    }
};

// The local position comes from mapFromGlobal on the target. sendEvent delivers the event at once,
// to that widget only, with no real cursor involved.
void sendMouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The image starts fully transparent, and rendering with DrawChildren but without
// DrawWindowBackground leaves every pixel that nothing paints at alpha 0. The alpha checks in the
// paint tests depend on this.
QImage render(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Each channel may differ by up to the tolerance, and alpha must exceed 200, so a faint or
// half-transparent pixel fails even when its hue matches. A tolerance of 0 demands exact RGB.
bool isColour(QRgb pixel, QColor expected, int tolerance = 24)
{
    const QColor c = QColor::fromRgba(pixel);
    return qAbs(c.red() - expected.red()) <= tolerance && qAbs(c.green() - expected.green()) <= tolerance
           && qAbs(c.blue() - expected.blue()) <= tolerance && c.alpha() > 200;
}
} // namespace

// QtTest runs the private slots in the order they are declared. Each slot ending in _data fills
// the row table for the test function of the same name, which reads the rows with QFETCH.
class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test.
    void initTestCase();
    // Runs after every test function, once for each data row.
    void cleanup();

    void scaledRoundsHalfAwayFromZero_data();
    void scaledRoundsHalfAwayFromZero();
    void applyScalesSizesButNotMarginsOrSpacing();
    void placedWidgetWithMinimumIsScaledOnce_data();
    void placedWidgetWithMinimumIsScaledOnce();
    void formStyleSheetsAreScaledOnce();
    void fitHeightTakesWhatIsMissingFromTheBlank_data();
    void fitHeightTakesWhatIsMissingFromTheBlank();

    void initDialogMakesFramelessToolWithOptionalShadow_data();
    void initDialogMakesFramelessToolWithOptionalShadow();
    void keysEndTheModalRun_data();
    void keysEndTheModalRun();
    void leftDragOnBodyMovesWindow();
    void pressOnButtonDoesNotDrag();
    void rightPressIsNotSwallowed();
    void execInParentCenterCentresOverParent();
    void execInParentCenterWithoutParentStaysPut();
    void setWidgetPropertyRepolishes();

    void shadowDefaultsAndBounds();
    void zeroShadowPaintsLikeNoEffect();
    void shadowShowsInTransparentBand();

    void exBaseDialogPaintsBodyAndRingsWithoutEffect();

    void msgBoxFormAtScale_data();
    void msgBoxFormAtScale();
    void msgBoxStatics_data();
    void msgBoxStatics();
    void msgBoxErrorPictureBelongsToItsBox();
    void msgBoxQuotesNamesAsText_data();
    void msgBoxQuotesNamesAsText();

    void elidedLabelShowsNamesOnOneLineAsText_data();
    void elidedLabelShowsNamesOnOneLineAsText();
    void elidedLabelFollowsResizeAndFont();
    void elidedLabelToolTipShowsTheWholeText();
    void elidedPathKeepsBeginningAndLastFolder_data();
    void elidedPathKeepsBeginningAndLastFolder();

    void toolTipFormAtScale_data();
    void toolTipFormAtScale();
    void toolTipButtons_data();
    void toolTipButtons();
    void toolTipSetters();
    void toolTipDisabledButtonIsGreyAndDead();

    void simpleDialogFormAtScale_data();
    void simpleDialogFormAtScale();
    void simpleDialogConfirmStoresAndCreatesFolder();
    void simpleDialogDeclineKeepsFolder_data();
    void simpleDialogDeclineKeepsFolder();
    void simpleDialogFolderPickerChecksFreeSpace();
    void simpleDialogCancelledPickerChangesNothing();
    void simpleDialogShowInParentCenter();
    void simpleDialogKeepsLongFolderApartFromItsLabel_data();
    void simpleDialogKeepsLongFolderApartFromItsLabel();

    void loadingWidgetSpinsUntilStateChanges();
    void loadingWidgetSameStateKeepsPhase();
    void loadingWidgetPictures_data();
    void loadingWidgetPictures();
    void loadingWidgetSpinnerKeepsItsSize_data();
    void loadingWidgetSpinnerKeepsItsSize();

    void iconButtonBackgroundOnlyWhenCheckedOrHovered();
    void iconButtonCentresScaledIcon_data();
    void iconButtonCentresScaledIcon();
    void iconButtonSpacing();

private:
    // Holds the machine file copy and every folder the tests create. It lives for the whole run
    // and is removed with the test object.
    QTemporaryDir m_dir;
};

void TestWidgets::initTestCase()
{
    // Without a temporary directory, none of the paths built from m_dir would be usable, so the
    // whole run stops here.
    QVERIFY(m_dir.isValid());
    const QString machine = m_dir.filePath(QStringLiteral("machine.json"));
    // The sample machine file is copied instead of used in place, because the free-space test
    // rewrites it through Machine::modify.
    QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/standin/windows/sample-machine.json"), machine));
    // Gives the copy owner read and write permission so that later rewrite can succeed.
    QFile::setPermissions(machine, QFile::ReadOwner | QFile::WriteOwner);
    // Points WINSIM_MACHINE at the copy. encodeName converts the path to the local 8-bit encoding
    // that environment variables use.
    qputenv("WINSIM_MACHINE", QFile::encodeName(machine));
    // Starts from an interface scale of 1, the value that the form tests with no scale column,
    // such as the centring ones, assume.
    QUIScale::m_scale = 1;
}

void TestWidgets::cleanup()
{
    // Several tests set the global scale. Without this reset, a later test would build its form at
    // the scale left by an earlier row, and its size checks would fail.
    QUIScale::m_scale = 1;
}

// ---- scaling pass

void TestWidgets::scaledRoundsHalfAwayFromZero_data()
{
    // Each row holds a length, a factor and the expected rounded result.
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("expected");
    QTest::newRow("identity") << 30 << 1.0 << 30;
    // 3 × 1.5 is 4.5, which rounds away from zero to 5.
    QTest::newRow("half up") << 3 << 1.5 << 5;
    QTest::newRow("exact") << 24 << 1.5 << 36;
    // 7 × 1.25 is 8.75, which rounds to 9.
    QTest::newRow("below half") << 7 << 1.25 << 9;
    // -3 × 1.5 is -4.5, which rounds to -5 and not to -4, so rounding is symmetric about zero.
    QTest::newRow("negative half") << -3 << 1.5 << -5;
    // The unbounded maximum is passed through unchanged rather than multiplied, which would
    // overflow int.
    QTest::newRow("unbounded stays") << QWIDGETSIZE_MAX << 1.5 << QWIDGETSIZE_MAX;
}

void TestWidgets::scaledRoundsHalfAwayFromZero()
{
    QFETCH(int, pixels);
    QFETCH(double, factor);
    QFETCH(int, expected);
    QCOMPARE(UiScale::scaled(pixels, factor), expected);
}

void TestWidgets::applyScalesSizesButNotMarginsOrSpacing()
{
    // Builds a small tree in which the named widgets, the unnamed one, the layout's margins and
    // its spacing each test one rule of UiScale::apply.
    QWidget root;
    root.setObjectName(QStringLiteral("root"));
    auto* layout = new QHBoxLayout(&root);
    layout->setContentsMargins(4, 5, 6, 7);
    layout->setSpacing(9);
    auto* fixed = new QPushButton(&root);
    fixed->setObjectName(QStringLiteral("fixed"));
    fixed->setFixedSize(30, 24);
    layout->addWidget(fixed);
    auto* tall = new QFrame(&root);
    tall->setObjectName(QStringLiteral("tall"));
    tall->setMinimumHeight(30);
    tall->setMaximumHeight(30);
    layout->addWidget(tall);
    // This child is placed by hand rather than by a layout, so only apply can change its geometry.
    auto* free = new QWidget(tall);
    free->setObjectName(QStringLiteral("free"));
    free->setGeometry(10, 20, 30, 40);
    // Has no object name, unlike every other widget here. The test expects apply to leave it
    // untouched.
    auto* internal = new QWidget(tall);
    internal->setGeometry(1, 2, 3, 4);
    root.resize(100, 50);

    UiScale::apply(&root, 1.5);

    // Root 100 × 50 at factor 1.5 becomes 150 × 75.
    QCOMPARE(root.size(), QSize(150, 75));
    // The fixed 30 × 24 button becomes 45 × 36 in both its minimum and its maximum.
    QCOMPARE(fixed->minimumSize(), QSize(45, 36));
    QCOMPARE(fixed->maximumSize(), QSize(45, 36));
    QCOMPARE(tall->minimumHeight(), 45);
    QCOMPARE(tall->maximumHeight(), 45);
    // Only the bounded height changes, and the unbounded maximum width stays QWIDGETSIZE_MAX.
    QCOMPARE(tall->maximumWidth(), QWIDGETSIZE_MAX);
    // Position and size both scale: (10, 20, 30, 40) becomes (15, 30, 45, 60).
    QCOMPARE(free->geometry(), QRect(15, 30, 45, 60));
    QCOMPARE(internal->geometry(), QRect(1, 2, 3, 4));
    // Margins and spacing keep their form values at any factor.
    QCOMPARE(layout->contentsMargins(), QMargins(4, 5, 6, 7));
    QCOMPARE(layout->spacing(), 9);
}

void TestWidgets::placedWidgetWithMinimumIsScaledOnce_data()
{
    QTest::addColumn<double>("factor");
    QTest::newRow("1.25") << 1.25;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

void TestWidgets::placedWidgetWithMinimumIsScaledOnce()
{
    QFETCH(double, factor);
    // This local lambda hides the namespace px and rounds through UiScale::scaled itself.
    const auto px = [factor](int pixels) { return UiScale::scaled(pixels, factor); };
    // As the model help's form places its picture frame and close button: outside a layout, with a minimum.
    QWidget root;
    root.setObjectName(QStringLiteral("root"));
    // The panel and its two children are all placed with setGeometry, outside any layout.
    auto* panel = new QFrame(&root);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setGeometry(8, 8, 324, 309);
    auto* frame = new QFrame(panel);
    frame->setObjectName(QStringLiteral("frame"));
    // The minimum width equals the width set by setGeometry. If the minimum were scaled and then
    // the geometry grown again, the frame would end up wider than one scaling.
    frame->setMinimumWidth(280);
    frame->setGeometry(22, 30, 280, 260);
    auto* close = new QPushButton(panel);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setMinimumSize(30, 24);
    close->setGeometry(286, 8, 30, 24);
    root.resize(340, 325);

    // At factor 1.5 the frame should become (33, 45, 420, 390) and the close button (429, 12, 45,
    // 36), inside a panel of 486 × 464.
    UiScale::apply(&root, factor);

    QCOMPARE(frame->geometry(), QRect(px(22), px(30), px(280), px(260)));
    QCOMPARE(frame->minimumWidth(), px(280));
    QCOMPARE(close->geometry(), QRect(px(286), px(8), px(30), px(24)));
    QCOMPARE(close->minimumSize(), QSize(px(30), px(24)));
    // Containment fails if either child was scaled twice, because it would then reach past the
    // scaled panel.
    QVERIFY(panel->rect().contains(frame->geometry()));
    QVERIFY(panel->rect().contains(close->geometry()));
}

void TestWidgets::formStyleSheetsAreScaledOnce()
{
    QWidget root;
    root.setObjectName(QStringLiteral("root"));
    // Pixel values inside style sheets are scaled along with sizes, and colours and names are left
    // as written.
    root.setStyleSheet(QStringLiteral("QFrame { border: 2px solid #D4D4D4; border-radius: 29px; }"));
    auto* layout = new QVBoxLayout(&root);
    auto* row = new QLabel(&root);
    row->setObjectName(QStringLiteral("row"));
    // The font-family part must come through the pass untouched.
    row->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; font-family: \"Microsoft YaHei\"; }"));
    layout->addWidget(row);
    // A widget with a form of its own, scaled when it was built, whose class then loaded its scaled sheet.
    auto* inner = new QWidget(&root);
    inner->setObjectName(QStringLiteral("inner"));
    auto* innerLabel = new QLabel(inner);
    innerLabel->setObjectName(QStringLiteral("innerLabel"));
    // This sheet is scaled from 10px to 15px by the first apply, which runs on inner alone.
    innerLabel->setStyleSheet(QStringLiteral("font-size: 10px;"));
    // Scales inner's subtree before it joins root, standing for a widget whose own form was scaled
    // when it was built.
    UiScale::apply(inner, 1.5);
    // Set after inner was scaled, so this sheet is written already at the scaled size.
    inner->setStyleSheet(QStringLiteral("QLabel { font-size: 21px; }"));
    layout->addWidget(inner);

    // The second pass covers the whole tree. The checks below expect the parts inside inner to be
    // left as they are.
    UiScale::apply(&root, 1.5);

    // 13px × 1.5 = 19.5 is expected to become 20px.
    QCOMPARE(row->styleSheet(), QStringLiteral("QLabel { font-size: 20px; font-family: \"Microsoft YaHei\"; }"));
    QCOMPARE(root.styleSheet(), QStringLiteral("QFrame { border: 3px solid #D4D4D4; border-radius: 43px; }"));
    // Still 15px after the root pass, not scaled a second time.
    QCOMPARE(innerLabel->styleSheet(), QStringLiteral("font-size: 15px;"));
    // inner's own sheet stays at 21px as set.
    QCOMPARE(inner->styleSheet(), QStringLiteral("QLabel { font-size: 21px; }"));
}

// ---- frameless dialog base

void TestWidgets::fitHeightTakesWhatIsMissingFromTheBlank_data()
{
    // A window with a 50-pixel label, or a text that wraps, between a top and a bottom margin of 30, and so many
    // pixels short of what it needs; the margin at edge gives way. Then: that margin and the window's height.
    QTest::addColumn<bool>("wrapped");
    // Edge is stored as an int because Qt::Edge is not a registered QtTest column type, and it is
    // cast back when fetched.
    QTest::addColumn<int>("edge");
    QTest::addColumn<int>("lacking");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("grown");
    // 20 pixels to spare, so nothing changes.
    QTest::newRow("room enough") << false << int(Qt::TopEdge) << -20 << 30 << 0;
    // The 10 missing pixels come out of the top margin, 30 becoming 20, and the window keeps its
    // height.
    QTest::newRow("10 short, from the top") << false << int(Qt::TopEdge) << 10 << 20 << 0;
    QTest::newRow("10 short, from the bottom") << false << int(Qt::BottomEdge) << 10 << 20 << 0;
    // 40 short but only 30 of margin to give: the margin drops to 0 and the window grows by the
    // remaining 10.
    QTest::newRow("more short than the blank") << false << int(Qt::TopEdge) << 40 << 0 << 10;
    QTest::newRow("wrapped text 10 short") << true << int(Qt::TopEdge) << 10 << 20 << 0;
}

void TestWidgets::fitHeightTakesWhatIsMissingFromTheBlank()
{
    QFETCH(bool, wrapped);
    QFETCH(int, edge);
    QFETCH(int, lacking);
    QFETCH(int, margin);
    QFETCH(int, grown);
    // The width used both for the window and for heightForWidth, so that needed matches the layout
    // the window will get.
    constexpr int kWidth = 300;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Zero spacing makes the needed height exactly the two margins plus the label.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 30, 0, 30);
    auto* label = new QLabel(&window);
    if (wrapped) {
        label->setWordWrap(true);
        label->setText(QStringLiteral("驱动完成安装后，请到控制面板的设备和打印机中添加打印机，然后打印一张测试页。"));
    } else {
        label->setFixedHeight(50);
    }
    layout->addWidget(label);
    // 60 is the two 30-pixel margins. A wrapped label needs its height at 300 pixels wide, and the
    // fixed one needs 50.
    const int needed = 60 + (wrapped ? label->heightForWidth(kWidth) : 50);
    // The wrapped text's one line fits: only the lines it wraps into at the window's width make it short.
    QVERIFY(!wrapped || 60 + label->minimumSizeHint().height() <= needed - lacking);
    window.resize(kWidth, needed - lacking);

    // Called before show, while the window still has the short height set on the line above.
    UiScale::fitHeight(&window, layout, Qt::Edge(edge));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Delivers pending layout requests so that the label's geometry reflects the final margins
    // before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    QCOMPARE(window.height(), needed - lacking + grown);
    const QMargins margins = layout->contentsMargins();
    // The margin at the chosen edge gives way, and the opposite one stays at 30.
    QCOMPARE(edge == Qt::TopEdge ? margins.top() : margins.bottom(), margin);
    QCOMPARE(edge == Qt::TopEdge ? margins.bottom() : margins.top(), 30);
    // Nothing of the label is cut.
    QVERIFY(window.rect().contains(label->geometry()));
    // The label must get at least its full needed height, so no wrapped line is clipped.
    QVERIFY(label->height() >= (wrapped ? label->heightForWidth(label->width()) : 50));
}

void TestWidgets::initDialogMakesFramelessToolWithOptionalShadow_data()
{
    QTest::addColumn<bool>("shadow");
    QTest::newRow("with shadow") << true;
    QTest::newRow("without shadow") << false;
}

void TestWidgets::initDialogMakesFramelessToolWithOptionalShadow()
{
    QFETCH(bool, shadow);
    QBaseDialog dialog;
    // The style sheet is loaded from a Qt resource path, and the second argument chooses whether a
    // shadow is attached.
    dialog.initDialog(QStringLiteral(":/qss/SoftMsgbox.css"), shadow);
    // Masking out WindowType_Mask leaves only the hint flags, and the only hint expected is
    // FramelessWindowHint.
    QCOMPARE(dialog.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
    QCOMPARE(dialog.windowType(), Qt::Tool);
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dialog.property("dialog").toBool(), true);
    // Checks that the resource sheet was loaded by looking for a colour it contains.
    QVERIFY(dialog.styleSheet().contains(QStringLiteral("#1373E6")));
    auto* effect = qobject_cast<QCustomShadowEffect*>(dialog.graphicsEffect());
    // An effect exists exactly when a shadow was asked for.
    QCOMPARE(effect != nullptr, shadow);
    if (effect) {
        QCOMPARE(effect->blurRadius(), 8.0);
        QCOMPARE(effect->distance(), 1.0);
        QCOMPARE(effect->color(), QColor(0, 0, 0, 52));
    }
}

void TestWidgets::keysEndTheModalRun_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    // Esc ends the run with 0, and both Return keys end it with 1.
    QTest::newRow("Esc") << int(Qt::Key_Escape) << 0;
    QTest::newRow("Return") << int(Qt::Key_Return) << 1;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 1;
}

void TestWidgets::keysEndTheModalRun()
{
    QFETCH(int, key);
    QFETCH(int, expected);
    QBaseDialog dialog;
    dialog.initDialog(QStringLiteral(":/qss/SoftMsgbox.css"), false);
    // The callback acts on the dialog it receives and sends it the row's key.
    whenModal<QBaseDialog>([key](QBaseDialog* box) { QTest::keyClick(box, Qt::Key(key)); });
    // execActivated blocks in its own event loop until a key ends the run, and its return value is
    // the code being checked.
    QCOMPARE(dialog.execActivated(), expected);
}

void TestWidgets::leftDragOnBodyMovesWindow()
{
    BodyDialog dialog;
    dialog.initDialog(QStringLiteral(":/qss/SoftMsgbox.css"), false);
    dialog.move(100, 100);
    dialog.show();
    // Grabs at (3, 3) inside the label, a body widget that is not a button.
    const QPoint grab = dialog.label->mapToGlobal(QPoint(3, 3));
    // The cursor's offset from the window corner, which a drag must keep constant.
    const QPoint grabOffset = grab - dialog.pos();
    sendMouse(dialog.label, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    // The move goes to the dialog itself with the left button still held.
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
    // A move of (40, 25) carries the window from (100, 100) to (140, 125).
    QCOMPARE(dialog.pos(), QPoint(140, 125));
    QCOMPARE(dialog.pos() + grabOffset, grab + QPoint(40, 25));
    sendMouse(&dialog, QEvent::MouseButtonRelease, grab + QPoint(40, 25), Qt::LeftButton, Qt::NoButton);
    // Released: moving no longer drags.
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(90, 90), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(dialog.pos(), QPoint(140, 125));
}

void TestWidgets::pressOnButtonDoesNotDrag()
{
    BodyDialog dialog;
    dialog.initDialog(QStringLiteral(":/qss/SoftMsgbox.css"), false);
    dialog.move(100, 100);
    dialog.show();
    const QPoint grab = dialog.button->mapToGlobal(QPoint(5, 5));
    // The press lands on the push button. The test expects no drag to start from it.
    sendMouse(dialog.button, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(dialog.pos(), QPoint(100, 100));
}

void TestWidgets::rightPressIsNotSwallowed()
{
    BodyDialog dialog;
    dialog.initDialog(QStringLiteral(":/qss/SoftMsgbox.css"), false);
    dialog.move(100, 100);
    dialog.show();
    const QPoint grab = dialog.mapToGlobal(QPoint(2, 2));
    // A right press on the body of the dialog.
    sendMouse(&dialog, QEvent::MouseButtonPress, grab, Qt::RightButton, Qt::RightButton);
    // The press reached BodyDialog's override exactly once.
    QCOMPARE(dialog.rightPresses, 1);
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(30, 30), Qt::NoButton, Qt::RightButton);
    // A right-button drag does not move the window.
    QCOMPARE(dialog.pos(), QPoint(100, 100));
}

void TestWidgets::execInParentCenterCentresOverParent()
{
    QWidget parent;
    // Odd sizes make the centring use integer division: (401 − 200) / 2 = 100 and (301 − 120) / 2
    // = 90.
    parent.setGeometry(50, 60, 401, 301);
    parent.show();
    BodyDialog dialog(&parent);
    dialog.initDialog(QStringLiteral(":/qss/SoftMsgbox.css"), false);
    dialog.resize(200, 120);
    // onClose is expected to end the modal run with 0.
    const auto close = [&dialog] { dialog.onClose(); };
    // A zero-delay timer fires only after execInParentCenter has started its event loop, so the
    // answer reaches a running dialog. answerModal receives the action and the message to report
    // if the run does not end.
    QTimer::singleShot(0, &dialog,
        [&] { TestSupport::answerModal(&dialog, close, QStringLiteral("closing the dialog did not end its run")); });
    QCOMPARE(dialog.execInParentCenter(), 0);
    // The position is compared in global coordinates, at the parent's corner plus (100, 90).
    QCOMPARE(dialog.pos(), parent.mapToGlobal(QPoint((401 - 200) / 2, (301 - 120) / 2)));
}

void TestWidgets::execInParentCenterWithoutParentStaysPut()
{
    BodyDialog dialog;
    dialog.initDialog(QStringLiteral(":/qss/SoftMsgbox.css"), false);
    // With no parent there is nothing to centre on, so the position set here must survive.
    dialog.move(33, 44);
    const auto confirm = [&dialog] { dialog.onOK(); };
    QTimer::singleShot(0, &dialog, [&] {
        TestSupport::answerModal(&dialog, confirm, QStringLiteral("confirming the dialog did not end its run"));
    });
    // onOK ends the run with 1.
    QCOMPARE(dialog.execInParentCenter(), 1);
    QCOMPARE(dialog.pos(), QPoint(33, 44));
}

void TestWidgets::setWidgetPropertyRepolishes()
{
    GMsgBox box;
    // A null widget must be accepted and change nothing.
    box.setWidgetProperty(nullptr, "type", QStringLiteral("error"));
    auto* img = child<QLabel>(&box, "labelImg");
    box.show();
    // The tip picture is blue, the error picture red; (6, 18) lies inside the round badge, off its sign.
    QVERIFY(isColour(img->grab().toImage().pixel(6, 18), QColor(0x13, 0x73, 0xE6)));
    // Sets the property on the picture label. The red pixel afterwards shows that the label was
    // restyled for the new value, not just given the property.
    box.setWidgetProperty(img, "type", QStringLiteral("error"));
    QCOMPARE(img->property("type").toString(), QStringLiteral("error"));
    QVERIFY(isColour(img->grab().toImage().pixel(6, 18), QColor(0xE6, 0x45, 0x45)));
}

// ---- shadow effect

void TestWidgets::shadowDefaultsAndBounds()
{
    QCustomShadowEffect effect;
    // The defaults are distance 4, blur 10 and black at alpha 80.
    QCOMPARE(effect.distance(), 4.0);
    QCOMPARE(effect.blurRadius(), 10.0);
    QCOMPARE(effect.color(), QColor(0, 0, 0, 80));
    // The bounds grow by blur plus distance on every side, 10 + 4 = 14, so 100 × 50 at the origin
    // becomes (−14, −14, 128, 78).
    QCOMPARE(effect.boundingRectFor(QRectF(0, 0, 100, 50)), QRectF(-14, -14, 128, 78));
    effect.setBlurRadius(8);
    effect.setDistance(1);
    effect.setColor(QColor(1, 2, 3, 4));
    QCOMPARE(effect.color(), QColor(1, 2, 3, 4));
    // With blur 8 and distance 1 the margin is 9, so (10, 10, 100, 50) becomes (1, 1, 118, 68).
    QCOMPARE(effect.boundingRectFor(QRectF(10, 10, 100, 50)), QRectF(1, 1, 118, 68));
}

void TestWidgets::zeroShadowPaintsLikeNoEffect()
{
    QWidget host;
    host.resize(120, 80);
    auto* panel = new QFrame(&host);
    panel->setStyleSheet(QStringLiteral("background: #3670F7; border-radius: 6px;"));
    panel->setGeometry(20, 15, 60, 40);
    host.show();
    // The reference image, taken before any effect is attached.
    const QImage plain = host.grab().toImage();

    auto* effect = new QCustomShadowEffect;
    effect->setBlurRadius(0);
    effect->setDistance(0);
    panel->setGraphicsEffect(effect);
    // A shadow with zero blur and zero distance must reproduce the plain image pixel for pixel.
    QCOMPARE(host.grab().toImage(), plain);
}

void TestWidgets::shadowShowsInTransparentBand()
{
    QImage images[2];
    // The first pass renders without a shadow and the second with one, and the images are stored
    // by index for comparison.
    for (int shadow = 0; shadow < 2; ++shadow) {
        QWidget host;
        host.resize(240, 160);
        BodyDialog* dialog = new BodyDialog(&host);
        // Turns the dialog into a plain child widget so that it renders inside host instead of as
        // its own window.
        dialog->setWindowFlags(Qt::Widget);
        // Only the frame is painted white. The dialog's margin band stays unpainted.
        dialog->setStyleSheet(QStringLiteral("QFrame#frameMain { background: white; }"));
        dialog->setGeometry(20, 20, 200, 120);
        if (shadow) {
            auto* effect = new QCustomShadowEffect;
            effect->setBlurRadius(8);
            effect->setDistance(1);
            effect->setColor(QColor(0, 0, 0, 52));
            // The same values that initDialog uses for its shadow.
            dialog->setGraphicsEffect(effect);
        }
        host.show();
        images[shadow] = render(&host);
    }
    // Just outside the white frame, in the dialog's 8-pixel band (the frame starts at 20 + 8).
    const QPoint band(20 + 6, 80);
    // Without an effect the band is fully transparent.
    QCOMPARE(qAlpha(images[0].pixel(band)), 0);
    QVERIFY(qAlpha(images[1].pixel(band)) > 0);
    // The centre of the white frame stays exactly white under the shadow.
    QVERIFY(isColour(images[1].pixel(120, 80), Qt::white, 0));
}

// ---- painted base dialog

void TestWidgets::exBaseDialogPaintsBodyAndRingsWithoutEffect()
{
    QExBaseDialog dialog;
    // A shadow is requested here, yet the checks below expect no graphics effect.
    dialog.initDialog(QStringLiteral(":/qss/SoftMsgbox.css"), true);
    QVERIFY(!dialog.graphicsEffect());
    // Masks off the plain Window bit from Qt::Tool. The check fails for a Tool type and for any
    // type that shares one of Tool's remaining bits.
    QVERIFY(!(dialog.windowFlags() & Qt::Tool & ~Qt::Window));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dialog.property("dialog").toBool(), true);
    // Unlike the base dialog, this one is expected to have a window icon.
    QVERIFY(!dialog.windowIcon().isNull());

    dialog.resize(200, 100);
    const QImage image = dialog.grab().toImage();
    // The body is exactly white at its centre.
    QVERIFY(isColour(image.pixel(100, 50), Qt::white, 0));
    // The outermost column is left transparent.
    QCOMPARE(qAlpha(image.pixel(0, 50)), 0);
    QVERIFY(qAlpha(image.pixel(7, 50)) > 0);
    // Seven pixels in, the painted rings leave only faint ink, with alpha between 1 and 39.
    QVERIFY(qAlpha(image.pixel(7, 50)) < 40);
}

// ---- message box

void TestWidgets::msgBoxFormAtScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("scale 1") << 1.0;
    QTest::newRow("scale 1.5") << 1.5;
}

void TestWidgets::msgBoxFormAtScale()
{
    QFETCH(double, scale);
    // QUIScale holds a float, so the double column is narrowed.
    QUIScale::m_scale = float(scale);
    // The form is built at the scale just set, so its sizes are checked against px at that scale.
    GMsgBox box;
    QCOMPARE(box.objectName(), QStringLiteral("GMsgBox"));
    QCOMPARE(box.windowTitle(), QStringLiteral("QMsgBox"));
    // 420 × 220 at scale 1, and 630 × 330 at scale 1.5.
    QCOMPARE(box.size(), px(420, 220, scale));
    expectFixed(&box, "btnClose", px(30, 24, scale));
    expectFixed(&box, "labelImg", px(36, 36, scale));
    expectFixed(&box, "btnCancel", px(80, 32, scale));
    QCOMPARE(child(&box, "btnOk")->minimumSize(), px(80, 32, scale));
    // The expected maximum height of the OK button is lower than its minimum height, and both are
    // scaled.
    QCOMPARE(child(&box, "btnOk")->maximumSize(), px(80, 30, scale));
    // Scaling a single length: px(30, 1, scale).width() is the rounded 30 × scale.
    QCOMPARE(child(&box, "frameTitle")->minimumHeight(), px(30, 1, scale).width());
    QCOMPARE(child(&box, "frameTitle")->maximumHeight(), px(30, 1, scale).width());
    QCOMPARE(child(&box, "frameBottom")->maximumHeight(), px(48, 1, scale).width());
    QCOMPARE(child<QLabel>(&box, "labelTitle")->text(), QStringLiteral("提示"));
    QCOMPARE(child<QPushButton>(&box, "btnOk")->text(), QStringLiteral("确定"));
    QCOMPARE(child<QPushButton>(&box, "btnCancel")->text(), QStringLiteral("取消"));
    QVERIFY(child<QLabel>(&box, "labelMsg")->wordWrap());
    // The message label starts out empty.
    QCOMPARE(child<QLabel>(&box, "labelMsg")->text(), QString());
    QVERIFY(child(&box, "frameMain") && child(&box, "frameContent"));
    // Margins and spacings stay as the form has them.
    QCOMPARE(box.layout()->contentsMargins(), QMargins(4, 4, 4, 4));
    QCOMPARE(child<QFrame>(&box, "frameContent")->layout()->contentsMargins(), QMargins(40, 20, 20, 20));
    QCOMPARE(child<QFrame>(&box, "frameContent")->layout()->spacing(), 20);
    QCOMPARE(child<QPushButton>(&box, "btnOk")->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(qobject_cast<QCustomShadowEffect*>(box.graphicsEffect()));
}

void TestWidgets::msgBoxStatics_data()
{
    QTest::addColumn<QString>("call");
    // buttonType is passed to the text and error calls. The rows expect 1 to show only OK, 2 only
    // Cancel, and 3 or 9 both.
    QTest::addColumn<int>("buttonType");
    // okText is used only by the infoParent call. Empty means the default OK text.
    QTest::addColumn<QString>("okText");
    // action is a key name or the object name of the button to click.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("okVisible");
    QTest::addColumn<bool>("cancelVisible");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expectedOkText");
    QTest::addColumn<bool>("error");

    const QString tip = QStringLiteral("提示");
    const QString err = QStringLiteral("错误");
    const QString ok = QStringLiteral("确定");
    // Each row holds: call, buttonType, okText, action, expected result, OK shown, Cancel shown,
    // title, OK text, error picture.
    QTest::newRow("text 1, OK") << "text" << 1 << "" << "btnOk" << 1 << true << false << tip << ok << false;
    QTest::newRow("text 1, close") << "text" << 1 << "" << "btnClose" << 0 << true << false << tip << ok << false;
    QTest::newRow("text parent 3, cancel") << "textParent" << 3 << "" << "btnCancel" << 0 << true << true << tip << ok
                                           << false;
    // The value 9 keeps both buttons, the same as 3.
    QTest::newRow("text 9 keeps both, Esc") << "text" << 9 << "" << "esc" << 0 << true << true << tip << ok << false;
    // The error calls use the error title and set the picture's type property to error.
    QTest::newRow("error 2, cancel") << "error" << 2 << "" << "btnCancel" << 0 << false << true << err << ok << true;
    QTest::newRow("error 1, Return") << "error" << 1 << "" << "return" << 1 << true << false << err << ok << true;
    QTest::newRow("error parent 1, Enter") << "errorParent" << 1 << "" << "enter" << 1 << true << false << err << ok
                                           << true;
    QTest::newRow("question, OK") << "question" << 0 << "" << "btnOk" << 1 << true << true << tip << ok << false;
    QTest::newRow("question parent, Esc") << "questionParent" << 0 << "" << "esc" << 0 << true << true << tip << ok
                                          << false;
    QTest::newRow("info, OK") << "info" << 0 << "" << "btnOk" << 1 << true << false << tip << ok << false;
    QTest::newRow("info parent, own text") << "infoParent" << 0 << "知道了" << "btnOk" << 1 << true << false << tip
                                           << "知道了" << false;
    // With empty text the default OK text is kept. Closing returns 0.
    QTest::newRow("info parent, empty text") << "infoParent" << 0 << "" << "btnClose" << 0 << true << false << tip << ok
                                             << false;
}

void TestWidgets::msgBoxStatics()
{
    QFETCH(QString, call);
    QFETCH(int, buttonType);
    QFETCH(QString, okText);
    QFETCH(QString, action);
    QFETCH(int, expected);
    QFETCH(bool, okVisible);
    QFETCH(bool, cancelVisible);
    QFETCH(QString, title);
    QFETCH(QString, expectedOkText);
    QFETCH(bool, error);

    QWidget parent;
    const QString message = QStringLiteral("驱动安装失败，请重试。");
    // The box is gone by the time the static call returns, so everything to be checked is copied
    // while it is still open.
    struct Seen
    {
        // Only reached has a default. The other fields stay unset until the callback runs, which
        // is why reached is checked before any of them are compared.
        bool reached = false;
        bool okVisible, cancelVisible, error, parented;
        QString title, okText, message;
    } seen;
    whenModal<GMsgBox>([&](GMsgBox* box) {
        seen.reached = true;
        seen.okVisible = child(box, "btnOk")->isVisible();
        seen.cancelVisible = child(box, "btnCancel")->isVisible();
        seen.title = child<QLabel>(box, "labelTitle")->text();
        seen.okText = child<QPushButton>(box, "btnOk")->text();
        seen.message = child<QLabel>(box, "labelMsg")->text();
        seen.error = child(box, "labelImg")->property("type").toString() == QLatin1String("error");
        // Shows whether the Parent variants really parent the box to the given widget.
        seen.parented = box->parentWidget() == &parent;
        if (action == QLatin1String("esc"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (action == QLatin1String("return"))
            QTest::keyClick(box, Qt::Key_Return);
        else if (action == QLatin1String("enter"))
            QTest::keyClick(box, Qt::Key_Enter);
        else
            child<QPushButton>(box, action.toLatin1().constData())->click();
    });

    // −1 is not a valid result, so a call name with no branch cannot pass the result check.
    int result = -1;
    if (call == QLatin1String("text"))
        result = GMsgBox::showText(message, buttonType);
    else if (call == QLatin1String("textParent"))
        result = GMsgBox::showText(&parent, message, buttonType);
    else if (call == QLatin1String("error"))
        result = GMsgBox::showError(message, buttonType);
    else if (call == QLatin1String("errorParent"))
        result = GMsgBox::showError(&parent, message, buttonType);
    else if (call == QLatin1String("question"))
        result = GMsgBox::showQuestion(message);
    else if (call == QLatin1String("questionParent"))
        result = GMsgBox::showQuestion(&parent, message);
    else if (call == QLatin1String("info"))
        result = GMsgBox::showInfo(message);
    else if (call == QLatin1String("infoParent"))
        result = GMsgBox::showInfo(&parent, message, okText);

    QVERIFY(seen.reached);
    QCOMPARE(result, expected);
    QCOMPARE(seen.okVisible, okVisible);
    QCOMPARE(seen.cancelVisible, cancelVisible);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.okText, expectedOkText);
    QCOMPARE(seen.message, message);
    QCOMPARE(seen.error, error);
    // Only the call names ending in Parent pass the parent widget.
    QCOMPARE(seen.parented, call.endsWith(QLatin1String("Parent")));
    // The box is gone once the call returns.
    QVERIFY(!QApplication::activeModalWidget());
    // No message box remains among the parent's children.
    QVERIFY(parent.findChildren<GMsgBox*>().isEmpty());
}

void TestWidgets::msgBoxErrorPictureBelongsToItsBox()
{
    // An error box comes first, so that the text box shown next would inherit any error state that
    // carries over between boxes.
    whenModal<GMsgBox>([](GMsgBox* box) { box->onOK(); });
    GMsgBox::showError(QStringLiteral("x"), 1);
    // Starts as true so that the check below fails if the second callback never runs.
    bool error = true;
    QString title;
    whenModal<GMsgBox>([&](GMsgBox* box) {
        // A fresh text box has no type property at all, not merely a different value.
        error = child(box, "labelImg")->property("type").isValid();
        title = child<QLabel>(box, "labelTitle")->text();
        box->onOK();
    });
    GMsgBox::showText(QStringLiteral("y"), 1);
    QVERIFY(!error);
    QCOMPARE(title, QStringLiteral("提示"));
}

void TestWidgets::msgBoxQuotesNamesAsText_data()
{
    // Supplies the name column and its rows. The same rows are used by the eliding label tests.
    OutsideNames::addRows();
}

void TestWidgets::msgBoxQuotesNamesAsText()
{
    QFETCH(QString, name);
    // The name is embedded between quotes in a question.
    const QString message = QStringLiteral("安装程序“%1”没有可信的数字签名，确定要运行它吗？").arg(name);
    // Starts as a non-empty problem so that the check fails if no box appears. It becomes empty
    // only when the text matches and the width check passes.
    QString problem = QStringLiteral("no box");
    Qt::TextFormat format = Qt::AutoText;
    whenModal<GMsgBox>([&](GMsgBox* box) {
        // Lets the box lay itself out before its width is measured.
        QCoreApplication::processEvents();
        const auto* label = child<QLabel>(box, "labelMsg");
        format = label->textFormat();
        // widthProblem reports, as text, anything that does not fit within 420 pixels. A label
        // showing some other text is a failure of its own.
        problem = label->text() == message ? OutsideNames::widthProblem(box, 420) : QStringLiteral("other text");
        box->onClose();
    });
    GMsgBox::showQuestion(message);
    // Plain text format means that any markup inside a name is shown literally.
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// ---- eliding label

namespace
{
// A row of a window 300 px wide: a caption, the label, a stretch and a button, as the pages lay out their names.
struct LabelRow
{
    // Uses the same row layout as the pages that show names: a caption, the label, a stretch and a
    // button. The stretch takes the spare room, so the label gets only what its text asks for.
    LabelRow()
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("型号："), &window));
        label = new ElidedLabel(&window);
        layout->addWidget(label);
        layout->addStretch();
        layout->addWidget(new QPushButton(QStringLiteral("下载"), &window));
        window.resize(300, 40);
        window.show();
    }
    // Lets the layout give the label its room.
    void settle() { OutsideNames::settle(); }

    QWidget window;
    ElidedLabel* label = nullptr;
};
} // namespace

void TestWidgets::elidedLabelShowsNamesOnOneLineAsText_data()
{
    OutsideNames::addRows();
}

void TestWidgets::elidedLabelShowsNamesOnOneLineAsText()
{
    QFETCH(QString, name);
    LabelRow row;
    QVERIFY(QTest::qWaitForWindowExposed(&row.window));
    // The text is set after the window is exposed, so the label elides against a real width.
    row.label->setText(name);
    row.settle();
    // fullText keeps the whole name even when the shown text is cut.
    QCOMPARE(row.label->fullText(), name);
    const QString problem = OutsideNames::labelProblem(row.label, name);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString width = OutsideNames::widthProblem(&row.window, 300);
    QVERIFY2(width.isEmpty(), qPrintable(width));
    // The button keeps its room beside the name.
    QVERIFY(row.window.findChild<QPushButton*>()->geometry().right() < 300);
}

void TestWidgets::elidedLabelFollowsResizeAndFont()
{
    // The first of the outside names is expected to be too long for 300 pixels, so it gets cut.
    const QString name = OutsideNames::all().first().text;
    LabelRow row;
    QVERIFY(QTest::qWaitForWindowExposed(&row.window));
    row.label->setText(name);
    row.settle();
    QVERIFY(row.label->isElided());
    // The length of the cut text at 300 pixels, reused below as the reference.
    const int narrow = row.label->text().size();
    // The same text again stays cut: it is not shown whole, not even until the next turn of the event loop.
    const QString cut = row.label->text();
    // Setting the same text again must not restore the whole text for a moment.
    row.label->setText(name);
    QCOMPARE(row.label->text(), cut);

    // Room for the whole name: shown whole, no tooltip.
    row.window.resize(1500, 40);
    row.settle();
    // The polling compare waits until the resize has reached the label.
    QTRY_COMPARE(row.label->text(), name);
    QVERIFY(!row.label->isElided());
    // A text shown whole gets no tooltip.
    QVERIFY(row.label->toolTip().isEmpty());

    // Less room again, then a bigger font: less of the name each time.
    row.window.resize(300, 40);
    row.settle();
    // Back at 300 pixels the cut has the same length as before.
    QTRY_COMPARE(row.label->text().size(), narrow);
    row.label->setStyleSheet(QStringLiteral("font-size: 30px"));
    row.settle();
    // A 30px font leaves room for fewer characters.
    QTRY_VERIFY(row.label->text().size() < narrow);
    const QString problem = OutsideNames::labelProblem(row.label, name);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestWidgets::elidedLabelToolTipShowsTheWholeText()
{
    // A text already shortened elsewhere: the tooltip shows the whole one, markup and all, as text.
    const QString whole = QStringLiteral("<b>x</b> & <img src=\"file:///etc/passwd\"> 驱动");
    LabelRow row;
    // Two arguments: the text to show and the whole text, which goes into the tooltip.
    row.label->setText(QStringLiteral("<b>x</b> &…"), whole);
    QCOMPARE(OutsideNames::shownToolTip(row.label->toolTip()), whole);
    // plainToolTip escapes its input, so an entity already written as text is shown literally and
    // not decoded.
    QCOMPARE(OutsideNames::shownToolTip(ElidedLabel::plainToolTip(QStringLiteral("a &amp; b"))),
        QStringLiteral("a &amp; b"));
    // A line break in the text is expected to show as a space in the tooltip.
    QCOMPARE(OutsideNames::shownToolTip(ElidedLabel::plainToolTip(QStringLiteral("两行\n名称"))),
        QStringLiteral("两行 名称"));
    // A text shown whole needs no tooltip.
    row.label->setText(QStringLiteral("短"));
    QVERIFY(row.label->toolTip().isEmpty());
}

void TestWidgets::elidedPathKeepsBeginningAndLastFolder_data()
{
    // room: a text as wide as the room; kept: what the path must end in when it is cut ("" where the middle of
    // the whole path is cut).
    QTest::addColumn<QString>("path");
    // room is a sample text whose pixel width, in the application font, becomes the budget for the
    // elided path.
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("kept");
    const QString deep = QStringLiteral("/home/user/下载/Printer Drivers/EPSON/L3150 Series/打印机驱动");
    // A path that fits is returned unchanged.
    QTest::newRow("fits") << QStringLiteral("/home/user/下载") << QStringLiteral("/home/user/下载") << QString();
    // The kept end begins with the separator, so the whole last folder survives after the
    // ellipsis.
    QTest::newRow("last folder kept") << deep << QStringLiteral("/home/user/下载/打印机驱动")
                                      << QStringLiteral("/打印机驱动");
    // Backslash separators are recognised as well.
    QTest::newRow("Windows separators") << QStringLiteral("C:\\Users\\Public\\Downloads\\Printer Drivers")
                                        << QStringLiteral("C:\\Users\\Printer Drivers")
                                        << QStringLiteral("\\Printer Drivers");
    // When even the last folder does not fit, no end is prescribed. The test then asks only for a
    // non-empty end without a slash.
    QTest::newRow("last folder too long") << deep << QStringLiteral("/home/打印") << QString();
    QTest::newRow("no folder") << QStringLiteral("EPSON-L3150-Series-Printer-Drivers") << QStringLiteral("EPSON-L3")
                               << QString();
}

void TestWidgets::elidedPathKeepsBeginningAndLastFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, room);
    QFETCH(QString, kept);
    const QFontMetrics metrics(QApplication::font());
    const int width = metrics.horizontalAdvance(room);
    const QString shown = ElidedLabel::elidedPath(path, metrics, width);
    // The result must always fit the budget, whether the path was cut or not.
    QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
    if (metrics.horizontalAdvance(path) <= width) {
        QCOMPARE(shown, path);
        return;
    }
    // U+2026 is the horizontal ellipsis character that marks the cut.
    const int cut = shown.indexOf(QChar(0x2026));
    QVERIFY2(cut > 0, qPrintable(shown));
    // Everything before the ellipsis must be the start of the path, and everything after it its
    // end.
    QVERIFY2(path.startsWith(shown.left(cut)), qPrintable(shown));
    const QString end = shown.mid(cut + 1);
    QVERIFY2(path.endsWith(end), qPrintable(shown));
    if (!kept.isEmpty())
        QCOMPARE(end, kept);
    else
        QVERIFY2(!end.isEmpty() && !end.contains(QLatin1Char('/')), qPrintable(shown));
}

// ---- confirmation dialog

void TestWidgets::toolTipFormAtScale_data()
{
    // Calling another data function inside this one adds its scale column and rows to this test's
    // table.
    msgBoxFormAtScale_data();
}

void TestWidgets::toolTipFormAtScale()
{
    QFETCH(double, scale);
    QUIScale::m_scale = float(scale);
    QToolTipWidget box;
    QCOMPARE(box.objectName(), QStringLiteral("QToolTipWidget"));
    QCOMPARE(box.windowTitle(), QStringLiteral("QToolTipWidget"));
    // 332 × 228 at scale 1.
    QCOMPARE(box.size(), px(332, 228, scale));
    expectFixed(&box, "btnClose", px(24, 20, scale));
    expectFixed(&box, "btnOpera1", px(96, 38, scale));
    expectFixed(&box, "btnOpera2", px(96, 38, scale));
    QCOMPARE(child(&box, "frameTitle")->maximumHeight(), px(30, 1, scale).width());
    QCOMPARE(child(&box, "labelTipText1")->maximumHeight(), px(24, 1, scale).width());
    QCOMPARE(child<QLabel>(&box, "labelTitle")->text(), QStringLiteral("提示"));
    QCOMPARE(child<QLabel>(&box, "labelTipText1")->text(), QStringLiteral("提示"));
    QCOMPARE(child<QLabel>(&box, "labelTipText1")->alignment(), Qt::AlignCenter);
    QCOMPARE(child<QLabel>(&box, "labelTipText2")->text(), QStringLiteral("确定要退出下载吗？"));
    QVERIFY(child<QLabel>(&box, "labelTipText2")->wordWrap());
    QCOMPARE(child<QPushButton>(&box, "btnOpera1")->text(), QStringLiteral("确定"));
    QCOMPARE(child<QPushButton>(&box, "btnOpera2")->text(), QStringLiteral("取消"));
    // The content margins stay at their form values.
    QCOMPARE(child<QFrame>(&box, "frameContent")->layout()->contentsMargins(), QMargins(30, 20, 30, 20));
    QVERIFY(qobject_cast<QCustomShadowEffect*>(box.graphicsEffect()));
}

void TestWidgets::toolTipButtons_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");
    // opera1 and opera2 are the number of times each signal is expected to be emitted.
    QTest::addColumn<int>("opera1");
    QTest::addColumn<int>("opera2");
    QTest::newRow("first button") << "btnOpera1" << 1 << 1 << 0;
    QTest::newRow("second button") << "btnOpera2" << 0 << 0 << 1;
    QTest::newRow("close button") << "btnClose" << 0 << 0 << 0;
    QTest::newRow("Esc") << "esc" << 0 << 0 << 0;
    // Return ends the run with 1 but emits neither signal.
    QTest::newRow("Return") << "return" << 1 << 0 << 0;
}

void TestWidgets::toolTipButtons()
{
    QFETCH(QString, action);
    QFETCH(int, expected);
    QFETCH(int, opera1);
    QFETCH(int, opera2);

    // The box has no parent and is deleted when the test returns.
    std::unique_ptr<QToolTipWidget> box(new QToolTipWidget(nullptr));
    box->setBtnOpera1(QStringLiteral("确定"), true);
    box->setBtnOpera2(QStringLiteral("取消"), true);
    // These calls prepare the box the way a caller would before running it.
    box->hideDetailText();
    box->setTipText(QStringLiteral("确定要退出下载吗？"));
    QSignalSpy spy1(box.get(), &QToolTipWidget::signal_opera1);
    QSignalSpy spy2(box.get(), &QToolTipWidget::signal_opera2);
    // The signal comes while the box is still open.
    bool openAtSignal = false;
    // The lambdas reach the box through the unique_ptr captured by reference. The test object is
    // the connection's context.
    connect(box.get(), &QToolTipWidget::signal_opera1, this, [&] { openAtSignal = box->isVisible(); });
    connect(box.get(), &QToolTipWidget::signal_opera2, this, [&] { openAtSignal = box->isVisible(); });

    whenModal<QToolTipWidget>([&](QToolTipWidget* shown) {
        if (action == QLatin1String("esc"))
            QTest::keyClick(shown, Qt::Key_Escape);
        else if (action == QLatin1String("return"))
            QTest::keyClick(shown, Qt::Key_Return);
        else
            QTest::mouseClick(child<QPushButton>(shown, action.toLatin1().constData()), Qt::LeftButton);
    });
    // execActivated returns 1 for the first button and for Return, and 0 otherwise.
    QCOMPARE(box->execActivated(), expected);
    QCOMPARE(spy1.count(), opera1);
    QCOMPARE(spy2.count(), opera2);
    // Fails if a signal came only after the box had already closed.
    QCOMPARE(openAtSignal, opera1 + opera2 > 0);
}

void TestWidgets::toolTipSetters()
{
    QToolTipWidget box;
    // The box is shown so that isHidden reflects explicit hides rather than a widget that was
    // never shown.
    box.show();
    box.setTitle(QStringLiteral("标题"));
    box.setTipText(QStringLiteral("主行"));
    // The second argument sets the alignment of the detail line.
    box.setDetailText(QStringLiteral("细节"), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(child<QLabel>(&box, "labelTitle")->text(), QStringLiteral("标题"));
    QCOMPARE(child<QLabel>(&box, "labelTipText1")->text(), QStringLiteral("主行"));
    QCOMPARE(child<QLabel>(&box, "labelTipText2")->text(), QStringLiteral("细节"));
    QCOMPARE(child<QLabel>(&box, "labelTipText2")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    box.hideTipText();
    box.hideDetailText();
    QVERIFY(child(&box, "labelTipText1")->isHidden());
    QVERIFY(child(&box, "labelTipText2")->isHidden());
    // The flag chooses visibility: false sets the text and hides the button.
    box.setBtnOpera1(QStringLiteral("重试"), false);
    QCOMPARE(child<QPushButton>(&box, "btnOpera1")->text(), QStringLiteral("重试"));
    QVERIFY(child(&box, "btnOpera1")->isHidden());
    box.setBtnOpera1(QStringLiteral("重试"), true);
    QVERIFY(!child(&box, "btnOpera1")->isHidden());
    box.hideBtnOpera1();
    box.hideBtnOpera2();
    QVERIFY(child(&box, "btnOpera1")->isHidden());
    QVERIFY(child(&box, "btnOpera2")->isHidden());
}

void TestWidgets::toolTipDisabledButtonIsGreyAndDead()
{
    QToolTipWidget box;
    // The buttons are disabled before show, so the box is first painted in the disabled look.
    box.setBtnOpera1Enabled(false);
    box.setBtnOpera2Enabled(false);
    box.show();
    QSignalSpy spy1(&box, &QToolTipWidget::signal_opera1);
    QSignalSpy spy2(&box, &QToolTipWidget::signal_opera2);
    auto* first = child<QPushButton>(&box, "btnOpera1");
    auto* second = child<QPushButton>(&box, "btnOpera2");
    // Clicks on disabled buttons are ignored, so no signal fires and the box stays open.
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::mouseClick(second, Qt::LeftButton);
    QCOMPARE(spy1.count(), 0);
    QCOMPARE(spy2.count(), 0);
    QVERIFY(box.isVisible());
    // Samples 4 pixels from the left, at half the height, for the disabled grey, allowing 2 per
    // channel.
    QVERIFY(isColour(first->grab().toImage().pixel(4, first->height() / 2), QColor(0xd6, 0xd6, 0xd6), 2));
    QVERIFY(isColour(second->grab().toImage().pixel(4, second->height() / 2), QColor(0xd6, 0xd6, 0xd6), 2));
    box.setBtnOpera2Enabled(true);
    // Re-enabling switches the button back to its active colour.
    QVERIFY(isColour(second->grab().toImage().pixel(4, second->height() / 2), QColor(0x34, 0x7A, 0xEB), 2));
}

// ---- download folder and splash dialog

void TestWidgets::simpleDialogFormAtScale_data()
{
    QTest::addColumn<double>("scale");
    // page selects the stacked widget page: 0 for the folder page and 1 for the splash page.
    QTest::addColumn<int>("page");
    QTest::newRow("folder page, scale 1") << 1.0 << 0;
    QTest::newRow("splash page, scale 1.5") << 1.5 << 1;
}

void TestWidgets::simpleDialogFormAtScale()
{
    QFETCH(double, scale);
    QFETCH(int, page);
    QUIScale::m_scale = float(scale);
    // The folder is set before construction, so the dialog shows it in label_3.
    PathSettings::instance()->setDownloadDir(m_dir.filePath(QStringLiteral("shown")));
    SimpleDialog dialog(page, nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("SimpleDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    // 516 × 216 at scale 1, and 774 × 324 at scale 1.5.
    QCOMPARE(dialog.size(), px(516, 216, scale));
    QCOMPARE(child<QStackedWidget>(&dialog, "stackedWidget")->currentIndex(), page);
    expectFixed(&dialog, "pushButton_1", px(30, 24, scale));
    expectFixed(&dialog, "pushButton", px(20, 17, scale));
    expectFixed(&dialog, "pushButton_2", px(80, 30, scale));
    expectFixed(&dialog, "pushButton_3", px(80, 30, scale));
    expectFixed(&dialog, "label_5", px(150, 150, scale));
    QCOMPARE(child(&dialog, "label")->maximumHeight(), px(30, 1, scale).width());
    QCOMPARE(child(&dialog, "label_2")->maximumWidth(), px(60, 1, scale).width());
    QCOMPARE(child(&dialog, "label_3")->minimumHeight(), px(30, 1, scale).width());
    QCOMPARE(child<QLabel>(&dialog, "label")->text(), QStringLiteral("下载目录设置"));
    QCOMPARE(child<QLabel>(&dialog, "label_2")->text(), QStringLiteral("下载目录"));
    QCOMPARE(child<QLabel>(&dialog, "label_3")->text(), m_dir.filePath(QStringLiteral("shown")));
    QCOMPARE(child<QLabel>(&dialog, "label_4")->text(), QStringLiteral("磁盘空间小于500MB，请清理空间后重新选择!"));
    // The low-space warning starts hidden.
    QVERIFY(child(&dialog, "label_4")->isHidden());
    QCOMPARE(child<QPushButton>(&dialog, "pushButton_2")->text(), QStringLiteral("取消"));
    QCOMPARE(child<QPushButton>(&dialog, "pushButton_3")->text(), QStringLiteral("确定"));
    QCOMPARE(child<QLabel>(&dialog, "label_6")->text(), QStringLiteral("Corvane启动中···"));
    QMovie* movie = child<QLabel>(&dialog, "label_5")->movie();
    QVERIFY(movie);
    // The animation is running and scaled to the picture's scaled fixed size.
    QCOMPARE(movie->state(), QMovie::Running);
    QCOMPARE(movie->scaledSize(), px(150, 150, scale));
    // The outer margins stay at 8 at both scales.
    QCOMPARE(dialog.layout()->contentsMargins(), QMargins(8, 8, 8, 8));
}

void TestWidgets::simpleDialogConfirmStoresAndCreatesFolder()
{
    // A nested folder that does not exist yet.
    const QString folder = m_dir.filePath(QStringLiteral("confirm/drivers"));
    PathSettings::instance()->setDownloadDir(folder);
    SimpleDialog dialog(0, nullptr);
    // Changes the setting after construction, so that the stored value can only come from the
    // dialog confirming its own folder.
    PathSettings::instance()->setDownloadDir(QStringLiteral("/elsewhere"));
    whenModal<SimpleDialog>([](SimpleDialog* box) { child<QPushButton>(box, "pushButton_3")->click(); });
    QCOMPARE(dialog.execActivated(), 1);
    // Confirming stores the folder the dialog showed.
    QCOMPARE(PathSettings::instance()->downloadDir(), folder);
    // Confirming also creates that folder, including its parent.
    QVERIFY(QFileInfo(folder).isDir());
}

void TestWidgets::simpleDialogDeclineKeepsFolder_data()
{
    QTest::addColumn<QString>("action");
    // Cancel, the close button and Esc must all decline.
    QTest::newRow("cancel") << "pushButton_2";
    QTest::newRow("close") << "pushButton_1";
    QTest::newRow("Esc") << "esc";
}

void TestWidgets::simpleDialogDeclineKeepsFolder()
{
    QFETCH(QString, action);
    const QString folder = m_dir.filePath(QStringLiteral("kept"));
    PathSettings::instance()->setDownloadDir(folder);
    SimpleDialog dialog(0, nullptr);
    whenModal<SimpleDialog>([action](SimpleDialog* box) {
        if (action == QLatin1String("esc"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            child<QPushButton>(box, action.toLatin1().constData())->click();
    });
    // Declining ends the run with 0.
    QCOMPARE(dialog.execActivated(), 0);
    QCOMPARE(PathSettings::instance()->downloadDir(), folder);
    // Declining does not create the folder.
    QVERIFY(!QFileInfo::exists(folder));
}

void TestWidgets::simpleDialogFolderPickerChecksFreeSpace()
{
    // The simulated machine says the "small" volume has 1000 bytes free, "roomy" exactly the limit.
    const QString small = m_dir.filePath(QStringLiteral("small"));
    const QString roomy = m_dir.filePath(QStringLiteral("roomy"));
    QDir().mkpath(small + QStringLiteral("/pick"));
    QDir().mkpath(roomy + QStringLiteral("/pick"));
    // Rewrites the machine copy made in initTestCase, adding a free-space entry for each of the
    // two volumes.
    QVERIFY(WinSim::Machine::modify([&](QJsonObject& root) {
        QJsonObject system = root.value(QStringLiteral("system")).toObject();
        system.insert(QStringLiteral("freeSpace"),
                      QJsonArray{QJsonObject{{QStringLiteral("path"), small}, {QStringLiteral("bytes"), 1000}},
                                 QJsonObject{{QStringLiteral("path"), roomy}, {QStringLiteral("bytes"), 524288000}}});
        root.insert(QStringLiteral("system"), system);
        return true;
    }));

    const QString start = m_dir.filePath(QStringLiteral("start"));
    PathSettings::instance()->setDownloadDir(start);
    SimpleDialog dialog(0, nullptr);
    dialog.show();
    auto* label = child<ElidedLabel>(&dialog, "label_3");
    auto* warning = child<QLabel>(&dialog, "label_4");
    // Clicks the folder button and answers the chooser by typing the folder into its file-name
    // field and accepting. Returns the folder the chooser opened at.
    auto pick = [&](const QString& folder) {
        QString seenStart;
        whenModal<QFileDialog>([&](QFileDialog* chooser) {
            seenStart = chooser->directory().absolutePath();
            // fileNameEdit is the object name of the file-name field inside Qt's own widget-based
            // file dialog.
            chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(folder);
            static_cast<QDialog*>(chooser)->accept();
        });
        child<QPushButton>(&dialog, "pushButton")->click();
        return seenStart;
    };

    pick(small + QStringLiteral("/pick"));
    // 1000 bytes free shows the warning and keeps the folder shown at start.
    QVERIFY(!warning->isHidden());
    QCOMPARE(label->fullText(), start);

    pick(roomy + QStringLiteral("/pick"));
    // Exactly the threshold is accepted, so the warning hides and the folder is taken.
    QVERIFY(warning->isHidden());
    QCOMPARE(label->fullText(), roomy + QStringLiteral("/pick"));
    // The chooser starts at the folder shown.
    QCOMPARE(pick(small + QStringLiteral("/pick")), roomy + QStringLiteral("/pick"));
    QVERIFY(!warning->isHidden());
    QCOMPARE(label->fullText(), roomy + QStringLiteral("/pick"));
}

void TestWidgets::simpleDialogCancelledPickerChangesNothing()
{
    const QString start = m_dir.filePath(QStringLiteral("start"));
    PathSettings::instance()->setDownloadDir(start);
    SimpleDialog dialog(0, nullptr);
    dialog.show();
    // A cancelled chooser must change neither the label nor the warning.
    whenModal<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
    child<QPushButton>(&dialog, "pushButton")->click();
    QCOMPARE(child<ElidedLabel>(&dialog, "label_3")->fullText(), start);
    QVERIFY(child(&dialog, "label_4")->isHidden());
}

void TestWidgets::simpleDialogShowInParentCenter()
{
    QWidget window;
    window.resize(801, 601);
    window.show();
    auto* splash = new SimpleDialog(1, nullptr);
    // setParent without flags resets the window flags, so the splash becomes a child of window,
    // and pos() is then relative to window.
    splash->setParent(&window);
    splash->showInParentCenter();
    QVERIFY(splash->isVisible());
    // (801 − 516) / 2 = 142 and (601 − 216) / 2 = 192, in integer division.
    QCOMPARE(splash->pos(), QPoint((801 - 516) / 2, (601 - 216) / 2));

    SimpleDialog alone(1, nullptr);
    alone.move(12, 34);
    alone.showInParentCenter();
    QVERIFY(alone.isVisible());
    // With no parent the position is kept.
    QCOMPARE(alone.pos(), QPoint(12, 34));
}

void TestWidgets::simpleDialogKeepsLongFolderApartFromItsLabel_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("scale 1") << 1.0;
    QTest::newRow("scale 2") << 2.0;
}

void TestWidgets::simpleDialogKeepsLongFolderApartFromItsLabel()
{
    QFETCH(double, scale);
    QUIScale::m_scale = float(scale);
    // 300 characters, several folders deep, ending in a folder a user knows again.
    const QString last = QStringLiteral("/打印机驱动");
    QString folder = m_dir.filePath(QStringLiteral("long"));
    // Appends numbered levels until the path is long enough. The truncation below may cut a level
    // name short.
    for (int level = 1; folder.size() < 300 - last.size(); ++level)
        folder += QStringLiteral("/下载目录 Drivers %1").arg(level);
    // Truncating to 300 minus the length of the tail, then appending the tail, gives exactly 300
    // characters.
    folder.truncate(300 - last.size());
    folder += last;
    QCOMPARE(folder.size(), 300);
    QVERIFY(QDir().mkpath(folder));
    PathSettings::instance()->setDownloadDir(folder);

    SimpleDialog dialog(0, nullptr);
    dialog.show();
    auto* label = child<ElidedLabel>(&dialog, "label_3");
    // Elision happens after layout, so the check polls for up to the support helper's wait time.
    QTRY_VERIFY_WITH_TIMEOUT(label->isElided(), TestSupport::waitMs());
    // One line, cut in the middle, within the box's own width.
    QCOMPARE(dialog.width(), px(516, scale));
    const QString shown = label->text();
    const int cut = shown.indexOf(QChar(0x2026));
    QVERIFY2(cut > 0 && folder.startsWith(shown.left(cut)), qPrintable(shown));
    QCOMPARE(shown.mid(cut + 1), last);
    // The shown text fits within the label's contents rectangle.
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // The tooltip holds the whole path.
    QCOMPARE(OutsideNames::shownToolTip(label->toolTip()), folder);

    // The chooser starts at the folder itself, and "确定" stores it whole.
    QString start;
    whenModal<QFileDialog>([&start](QFileDialog* chooser) {
        start = chooser->directory().absolutePath();
        chooser->reject();
    });
    // The chooser is rejected, so only its starting folder is recorded.
    child<QPushButton>(&dialog, "pushButton")->click();
    QCOMPARE(start, folder);
    // Changes the setting so that the confirm below has to store the dialog's own path.
    PathSettings::instance()->setDownloadDir(QStringLiteral("/elsewhere"));
    child<QPushButton>(&dialog, "pushButton_3")->click();
    // Clicking confirm outside exec still sets the dialog's result to 1.
    QCOMPARE(dialog.result(), 1);
    QCOMPARE(PathSettings::instance()->downloadDir(), folder);
}

// ---- status indicator

void TestWidgets::loadingWidgetSpinsUntilStateChanges()
{
    LoadingWidget w;
    // The only timer child, which drives the spinner.
    auto* timer = w.findChild<QTimer*>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    // Ticks every 50 ms while in the starting state.
    QCOMPARE(timer->interval(), 50);
    w.setState(QStringLiteral("right"));
    // A final state stops the timer, and wait starts it again.
    QVERIFY(!timer->isActive());
    w.setState(QStringLiteral("wait"));
    QVERIFY(timer->isActive());
    w.setState(QStringLiteral("error"));
    QVERIFY(!timer->isActive());
}

void TestWidgets::loadingWidgetSameStateKeepsPhase()
{
    LoadingWidget w;
    w.resize(30, 30);
    const QImage start = render(&w);
    // Calls the slot by name through the meta-object, advancing the spinner one step without
    // waiting for the timer.
    QMetaObject::invokeMethod(&w, "updateAngle");
    const QImage stepped = render(&w);
    QVERIFY(stepped != start);
    w.setState(QStringLiteral("wait"));
    // Setting the state already in effect keeps the spinner's current step.
    QCOMPARE(render(&w), stepped);
    // Twelve steps make a full turn.
    for (int i = 0; i < 11; ++i)
        QMetaObject::invokeMethod(&w, "updateAngle");
    // Eleven more steps make twelve in all, which brings the image back to the start.
    QCOMPARE(render(&w), start);
}

void TestWidgets::loadingWidgetPictures_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("colour");
    const QColor green(0x2D, 0xB8, 0x5C);
    const QColor red(0xE6, 0x45, 0x45);
    QTest::newRow("right") << "right" << green;
    QTest::newRow("error") << "error" << red;
    // Any state other than error shows the right picture.
    QTest::newRow("other text shows right") << "done" << green;
}

void TestWidgets::loadingWidgetPictures()
{
    QFETCH(QString, state);
    QFETCH(QColor, colour);
    LoadingWidget w;
    // The text is expected not to be drawn in any of these states.
    w.setText(QStringLiteral("never drawn"));
    w.resize(96, 48);
    w.setState(state);
    const QImage image = render(&w);
    // Scaled to 48 x 48 keeping the aspect, anchored top-left; (8, 24) lies on the badge, off its sign.
    QVERIFY(isColour(image.pixel(8, 24), colour));
    // On the 96 × 48 widget the picture fills only the left 48 × 48, so (72, 24) stays clear.
    QCOMPARE(qAlpha(image.pixel(72, 24)), 0);

    // A new picture path is used by the next paint.
    w.setRightImage(QStringLiteral(":/Images/error.png"));
    w.setErrorImage(QStringLiteral(":/Images/right.png"));
    const QImage swapped = render(&w);
    QVERIFY(!isColour(swapped.pixel(8, 24), colour));
}

void TestWidgets::loadingWidgetSpinnerKeepsItsSize_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("scale 1") << 1.0;
    QTest::newRow("scale 2") << 2.0;
}

void TestWidgets::loadingWidgetSpinnerKeepsItsSize()
{
    // Spokes from radius 4 to 7 with round ends, times the interface scale, in a widget far larger.
    QFETCH(double, scale);
    // The spinner's spoke radii are multiplied by the interface scale.
    QUIScale::m_scale = float(scale);
    LoadingWidget w;
    w.resize(200, 200);
    const QImage image = render(&w);
    int inked = 0;
    double reach = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                continue;
            // The distance from the widget's centre (100, 100) to the pixel's centre.
            const double r = std::hypot(x + 0.5 - 100, y + 0.5 - 100);
            // All ink must lie within 9.5 × scale, 2.5 × scale beyond the outer spoke radius, to
            // allow for the round ends and smoothing. Ink farther out would mean the spinner grew
            // with the widget.
            QVERIFY2(r < 9.5 * scale, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
            reach = std::max(reach, r);
            ++inked;
        }
    }
    // Rules out a blank render passing the radius checks vacuously.
    QVERIFY(inked > 20);
    // The ink must reach past radius 7 × scale, so the spokes are drawn at full scaled length.
    QVERIFY2(reach > 7 * scale, qPrintable(QStringLiteral("ink reaches radius %1 only").arg(reach)));
}

// ---- icon button

void TestWidgets::iconButtonBackgroundOnlyWhenCheckedOrHovered()
{
    QIconButton button;
    button.setCheckable(true);
    button.resize(80, 80);
    QPixmap background(10, 10);
    background.fill(Qt::red);
    // The pixmap is a background that is drawn only in the states named by the test.
    button.setPixmap(background);
    // Unchecked and not hovered, the corner is left unpainted.
    QCOMPARE(qAlpha(render(&button).pixel(2, 2)), 0);
    button.setChecked(true);
    QVERIFY(isColour(render(&button).pixel(2, 2), Qt::red, 0));
    // Checked, the 10 × 10 pixmap covers the whole 80 × 80 button, corner to corner.
    QVERIFY(isColour(render(&button).pixel(77, 77), Qt::red, 0));
}

void TestWidgets::iconButtonCentresScaledIcon_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("scale 1") << 1.0;
    QTest::newRow("scale 1.5") << 1.5;
}

void TestWidgets::iconButtonCentresScaledIcon()
{
    QFETCH(double, scale);
    QUIScale::m_scale = float(scale);
    QIconButton button;
    button.resize(100, 120);
    QPixmap blue(64, 64);
    blue.fill(Qt::blue);
    button.setIcon(QIcon(blue));
    // The icon size is given unscaled. The expected side is that size times the interface scale.
    button.setIconSize(QSize(20, 20));
    button.setText(QStringLiteral("驱动"));
    const QImage image = render(&button);

    const int side = px(20, 1, scale).width();
    const int textHeight = QFontMetrics(button.font()).height();
    // The content area is inset by 5 pixels on every side.
    const QRect inner = button.rect().adjusted(5, 5, -5, -5);
    // The icon, a 10-pixel gap and the text line form one block centred vertically. At scale 1 in
    // a 90 × 110 area this is (110 − (20 + 10 + text height)) / 2.
    const int top = (inner.height() - (side + 10 + textHeight)) / 2;
    // Centred horizontally, with its left edge at 5 + (90 − 20) / 2 = 40 at scale 1 and at 5 + (90
    // − 30) / 2 = 35 at scale 1.5.
    const QRect icon(inner.left() + (inner.width() - side) / 2, inner.top() + top, side, side);
    QVERIFY(isColour(image.pixel(icon.topLeft()), Qt::blue, 0));
    QVERIFY(isColour(image.pixel(icon.bottomRight()), Qt::blue, 0));
    // The pixels just outside the icon on either side are not blue, so the icon is exactly side
    // pixels wide and not stretched.
    QVERIFY(!isColour(image.pixel(icon.left() - 1, icon.center().y()), Qt::blue));
    QVERIFY(!isColour(image.pixel(icon.right() + 1, icon.center().y()), Qt::blue));
    // The text sits below the icon: some ink between the icon and the bottom, none above the icon.
    bool inkBelow = false;
    // Starts one pixel below the icon's bottom edge, to stay clear of it, and looks for the text's
    // ink.
    for (int y = icon.bottom() + 2; y < inner.bottom(); ++y)
        for (int x = inner.left(); x < inner.right(); ++x)
            inkBelow = inkBelow || qAlpha(image.pixel(x, y)) > 0;
    QVERIFY(inkBelow);
    // Every row above the icon must be blank, which places the text beneath the icon.
    for (int y = 0; y < icon.top(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);
}

void TestWidgets::iconButtonSpacing()
{
    QIconButton button;
    // The default spacing of 10 is the gap used in the layout arithmetic of the previous test.
    QCOMPARE(button.spacing(), 10);
    button.setSpacing(4);
    QCOMPARE(button.spacing(), 4);
}

// Builds the application that QtTest needs for widgets and runs every test slot.
QTEST_MAIN(TestWidgets)
#include "tst_appcore_widgets.moc"
