// The main window as its user meets it: pages and navigation, dragging, the dimming layer, closing with
// and without a tray, the settings and tray menus, the user area and the links of the title and bottom bars.
#include <QCursor>
#include <QGraphicsEffect>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>

#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "OutsideNames.h"
#include "printer/PrinterInfoManager.h"
#include "TestSupport.h"
#include "tutorial/TutorialWidget.h"
#include "web/DrvskyDownloader.h"
#include "widgets/QIconButton.h"
#include "widgets/SimpleDialog.h"
#include "Windows.h"

using namespace MainWindowTest;

namespace {
// Object names of the stacked pages in stack order; entry i is the page that the button at the
// same index in kButtons opens, so the two lists must stay parallel.
const QStringList kPages
    = {QStringLiteral("tab_autoInstall"), QStringLiteral("tab_manualInstall"), QStringLiteral("tab_autoFixed"),
        QStringLiteral("tab_systemInfo"), QStringLiteral("tab_tutorial"), QStringLiteral("tab_corvane")};
// Navigation buttons, in the same order as kPages. Only the first five are checkable page
// switches; the sixth is not, which is why the data rows for navigationSwitchesPages stop at index
// 4.
const QStringList kButtons
    = {QStringLiteral("btn_autoInstall"), QStringLiteral("btn_manualInstall"), QStringLiteral("btn_autoFixed"),
        QStringLiteral("btn_systemInfo"), QStringLiteral("btn_tutorial"), QStringLiteral("btn_corvane")};
// Expected action texts of the settings menu. Tests compare the whole list, so order and count
// both matter, and the other tests choose entries by these exact texts.
const QStringList kSettingEntries = {QStringLiteral("下载目录设置"), QStringLiteral("显示打印机列表"),
    QStringLiteral("打开添加打印机"), QStringLiteral("打印测试页"), QStringLiteral("打开设备管理器")};

// Delivers one synthetic mouse event to target at once, bypassing the event queue. The local
// position is mapped from the global point so both stay consistent when the window has moved.
void sendMouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button)
{
    // Qt reports buttons as they are after the event: a left press carries LeftButton as held,
    // while a release carries NoButton whatever button was released.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Global screen point at the widget's centre. Drags and clicks are pressed here so that cursor
// travel can be added to it.
QPoint centreOf(QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// Names of the checked navigation buttons in kButtons order. findChild is dereferenced without a
// check, so every name in kButtons must exist in the window.
QStringList checkedButtons(QWidget* window)
{
    QStringList checked;
    for (const QString& name : kButtons) {
        if (window->findChild<QPushButton*>(name)->isChecked())
            checked.append(name);
    }
    return checked;
}

// Close events in the order they reach the watched widgets.
class CloseRecorder : public QObject
{
public:
    // Object names in arrival order. A single recorder can watch several widgets, so the list
    // shows which of them closed before which.
    QStringList closed;

protected:
    // Returns false so the close still reaches the widget; the recorder only observes and never
    // vetoes or consumes it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            closed.append(watched->objectName());
        return false;
    }
};

// Whether the watched widget has been painted.
class PaintWatcher : public QObject
{
public:
    // Sticky flag: once a paint is seen, later non-paint events cannot reset it.
    bool painted = false;

protected:
    // Observes only, returning false so the watched widget still paints normally.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Q_UNUSED(watched)
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

// The window with its native event handler in reach.
class NativeProbe : public MainWidget
{
public:
    using MainWidget::nativeEvent;
};
} // namespace

// QtTest runs the private slots in declaration order, with init before and cleanup after each one.
// The browser-engine test must stay first because a later window could otherwise have started the
// engine already.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // First: the browser engine, once started, runs for the rest of the process.
    void browserEngineWaitsForAWebPage();
    void startsOnRepairPageAndAnnouncesItself();
    void pagesStackInNavigationOrder();
    void navigationSwitchesPages_data();
    void navigationSwitchesPages();
    void companionButtonLeavesPageAndCheckedButton();
    void instanceLivesWithTheWindow();
    void titleAndVersionFromProgram();
    void formSizesFollowScale_data();
    void formSizesFollowScale();
    void dragMovesWindowByCursorTravel_data();
    void dragMovesWindowByCursorTravel();
    void maskCoversBodyAndFollowsResize();
    void paintLeavesShadowBorderAroundWhiteBody();
    void closeButton_data();
    void closeButton();
    void trayClickTogglesWindow();
    void trayMenuShowsWindow();
    void menusLeaveNothingBehind();
    void settingMenuOpensAtCursor();
    void settingEntriesDoWhatTheySay_data();
    void settingEntriesDoWhatTheySay();
    void downloadFolderEntryShowsDialogUntilClosed();
    void testPageNameIsOneArgument_data();
    void testPageNameIsOneArgument();
    void userAreaClick_data();
    void userAreaClick();
    void userSignalsShowInUserArea();
    void nicknamesShowAsText_data();
    void nicknamesShowAsText();
    void linksOpenMakerPages_data();
    void linksOpenMakerPages();
    void nativeShowMessageShowsHiddenWindow();
    void downloaderTestWindowGoesWithItsDownloader();

private:
    // Builds and shows a window owned by the caller. It is destroyed when the test function
    // returns, so MainWidget::instance() is empty again for the next test.
    std::unique_ptr<MainWidget> makeWindow();
    // Blocks until the printer list reports a printer with this name, or fails after
    // TestSupport::waitMs().
    void waitForPrinter(const QString& name);

    // Home directory for the whole run, passed to initProgram once and removed when the test
    // object is destroyed.
    QTemporaryDir m_home;
    // Simulated machine state and journal, rebuilt in init so that no test sees another's
    // printers, file versions or journal entries.
    std::unique_ptr<TestMachine> m_machine;
    // One for the whole run: the pool's workers may log at any time, so it outlives them.
    std::unique_ptr<LogCapture> m_log;
};

// Runs once before every test: it sets up the log capture and the program's home before any window
// exists.
void TestMainWindow::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Created before initProgram so that anything logged during start-up is already captured.
    m_log = std::make_unique<LogCapture>();
    initProgram(m_home);
    // Closing the window must not end the test program.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Per-test defaults: a fresh machine, scale 1 and a logged-out user. Tests that change the scale
// or the login rely on these being reset here.
void TestMainWindow::init()
{
    m_machine = std::make_unique<TestMachine>();
    QVERIFY(m_machine->isValid());
    QUIScale::m_scale = 1;
    // An empty login value reads as logged out; userAreaClick writes "1" to be logged in.
    QUser::Instance()->setData(QStringLiteral("login"), QString());
    // Without a mode the stand-in companion ends at once.
    qunsetenv("FAKE_VISTREL_MODE");
}

// Undoes the per-test overrides. Several tests replace the tray check with a lambda, so the real
// Qt check is put back here before the next test runs.
void TestMainWindow::cleanup()
{
    MainWidget::systemTrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    QUIScale::m_scale = 1;
    m_machine.reset();
}

// The thread pool is stopped first and the log capture released after it, so no worker can log
// into a capture that no longer exists.
void TestMainWindow::cleanupTestCase()
{
    ThreadPool::instance()->stop();
    m_log.reset();
}

std::unique_ptr<MainWidget> TestMainWindow::makeWindow()
{
    auto window = std::make_unique<MainWidget>();
    window->show();
    return window;
}

// QTRY_VERIFY_WITH_TIMEOUT evaluates the lambda again on each retry, so every attempt reads the
// manager's current list rather than a stale copy.
void TestMainWindow::waitForPrinter(const QString& name)
{
    // The window's first scan runs in the background; an earlier test's scan may report first.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const PrinterInfo& info : PrinterInfoManager::instance()->printerInfos()) {
                if (info.name == name)
                    return true;
            }
            return false;
        }(),
        TestSupport::waitMs());
}

// Checks that the browser engine starts lazily: building, showing and painting the window or the
// tutorial list leave it down, and only asking for a tutorial brings it up.
void TestMainWindow::browserEngineWaitsForAWebPage()
{
    QVERIFY2(!TestSupport::browserEngineStarted(), "the engine ran before any window was built");
    // Built on the stack rather than through makeWindow so that the paint filter can be installed
    // before show().
    MainWidget window;
    PaintWatcher windowPaint;
    window.installEventFilter(&windowPaint);
    window.show();
    // Waiting for a real paint means the check below comes after the window has been fully drawn
    // once, not merely constructed.
    QTRY_VERIFY_WITH_TIMEOUT(windowPaint.painted, TestSupport::waitMs());
    // And whatever that paint queued.
    QCoreApplication::processEvents();
    QVERIFY2(!TestSupport::browserEngineStarted(), "building and showing the main window started the browser engine");

    // The tutorial page's list is no web page either.
    auto* tutorial = qobject_cast<TutorialWidget*>(child(&window, "tab_tutorial"));
    // The page must really be a TutorialWidget; the qobject_cast returns null for any other type.
    QVERIFY(tutorial);
    PaintWatcher tutorialPaint;
    tutorial->installEventFilter(&tutorialPaint);
    // Selecting the tutorial page makes the list visible, so the paint watcher can fire.
    QTest::mouseClick(child<QPushButton>(&window, "btn_tutorial"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(tutorialPaint.painted, TestSupport::waitMs());
    QCoreApplication::processEvents();
    QVERIFY2(!TestSupport::browserEngineStarted(), "showing the tutorial list started the browser engine");

    // A tutorial asked for brings the engine up, and the check sees it (its view stays hidden: this test's
    // platform draws no web view).
    QTest::mouseClick(child<QPushButton>(&window, "btn_autoFixed"), Qt::LeftButton);
    // Requests the first tutorial directly, so no list click or web view is needed for the
    // request.
    tutorial->onIndexChanged(0);
    // Checked with no wait, so the engine must be up by the time onIndexChanged returns.
    QVERIFY(TestSupport::browserEngineStarted());
}

// Checks the start-up state: the repair page and its button are selected, the service calls go out
// in order, and the window has its frameless, translucent shape.
void TestMainWindow::startsOnRepairPageAndAnnouncesItself()
{
    auto window = makeWindow();
    auto* stack = child<QStackedWidget>(window.get(), "stackedWidget");
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("tab_autoFixed"));
    QCOMPARE(checkedButtons(window.get()), QStringList {QStringLiteral("btn_autoFixed")});

    // Keeps only the service calls (kind prefixed "halvorn.") from the journal, in the order they
    // were recorded.
    QStringList kinds;
    for (const QJsonObject& entry : m_machine->journal()) {
        const QString kind = entry.value(QStringLiteral("kind")).toString();
        if (kind.startsWith(QLatin1String("halvorn.")))
            kinds.append(kind);
    }
    // A whole-list comparison, so exactly these three calls must occur, in this order, with no
    // repeats.
    QCOMPARE(kinds,
        QStringList({QStringLiteral("halvorn.online"), QStringLiteral("halvorn.preLogin"),
            QStringLiteral("halvorn.checkUpdate")}));
    const auto updates = m_machine->journal(QStringLiteral("halvorn.checkUpdate"));
    // The start-up update check is the automatic one, so its manual flag is false.
    QCOMPARE(updates.first().value(QStringLiteral("manual")).toBool(), false);
    // Exact equality: the window may set no flags beyond these.
    QCOMPARE(window->windowFlags(),
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
            | Qt::WindowCloseButtonHint);
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
}

// Checks that the stack holds the pages in kPages order and that each navigation button has its
// label, checkability and exclusivity.
void TestMainWindow::pagesStackInNavigationOrder()
{
    auto window = makeWindow();
    auto* stack = child<QStackedWidget>(window.get(), "stackedWidget");
    QCOMPARE(stack->count(), kPages.size());
    for (int i = 0; i < kPages.size(); ++i)
        QCOMPARE(stack->widget(i)->objectName(), kPages.at(i));
    const QStringList texts
        = {QStringLiteral("自动安装模式"), QStringLiteral("手动安装模式"), QStringLiteral("智能打印修复"),
            QStringLiteral("电脑硬件信息"), QStringLiteral("常见问题"), QStringLiteral("Corvane")};
    for (int i = 0; i < kButtons.size(); ++i) {
        auto* button = window->findChild<QIconButton*>(kButtons.at(i));
        // A missing button fails with its name rather than crashing on a null pointer below.
        QVERIFY2(button, qPrintable(kButtons.at(i)));
        QCOMPARE(button->text(), texts.at(i));
        // True for indexes 0 to 4 and false for the last button, btn_corvane.
        QCOMPARE(button->isCheckable(), i < 5);
        // Auto-exclusive buttons uncheck one another, so at most one navigation button is checked
        // at a time.
        QVERIFY(button->autoExclusive());
    }
}

// One row per checkable button; each row is named after the button it clicks.
void TestMainWindow::navigationSwitchesPages_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < 5; ++i)
        QTest::newRow(qPrintable(kButtons.at(i))) << i;
}

// Clicking button i must show page i and leave only that button checked, including after a
// repeated click.
void TestMainWindow::navigationSwitchesPages()
{
    QFETCH(int, index);
    auto window = makeWindow();
    auto* stack = child<QStackedWidget>(window.get(), "stackedWidget");
    auto* button = window->findChild<QPushButton*>(kButtons.at(index));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(stack->currentWidget()->objectName(), kPages.at(index));
    QCOMPARE(checkedButtons(window.get()), QStringList {kButtons.at(index)});
    // A second click on the checked button changes nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(stack->currentWidget()->objectName(), kPages.at(index));
    QCOMPARE(checkedButtons(window.get()), QStringList {kButtons.at(index)});
}

// The last button starts the companion program instead of switching pages, so the earlier page and
// checked button must survive the click.
void TestMainWindow::companionButtonLeavesPageAndCheckedButton()
{
    auto window = makeWindow();
    auto* stack = child<QStackedWidget>(window.get(), "stackedWidget");
    QTest::mouseClick(child<QPushButton>(window.get(), "btn_systemInfo"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(window.get(), "btn_corvane"), Qt::LeftButton);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("tab_systemInfo"));
    QCOMPARE(checkedButtons(window.get()), QStringList {QStringLiteral("btn_systemInfo")});
}

// The static instance pointer is set while a window exists and cleared when it is destroyed. The
// first check needs every earlier test's window to have been deleted already.
void TestMainWindow::instanceLivesWithTheWindow()
{
    QVERIFY(!MainWidget::instance());
    auto window = makeWindow();
    QCOMPARE(MainWidget::instance(), window.get());
    window.reset();
    QVERIFY(!MainWidget::instance());
}

void TestMainWindow::titleAndVersionFromProgram()
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(m_machine->modify([&](QJsonObject& root) {
        QJsonObject versions = root.value(QStringLiteral("fileVersions")).toObject();
        versions.insert(program, QStringLiteral("1.0.3.7"));
        root.insert(QStringLiteral("fileVersions"), versions);
        return true;
    }));
    auto window = makeWindow();
    const QString appName = InitManager::instance()->appName();
    QCOMPARE(window->windowTitle(), appName);
    QCOMPARE(child<QLabel>(window.get(), "labelTitle")->text(), appName + QStringLiteral(" - 快速修复打印机连接问题"));
    QCOMPARE(child<QLabel>(window.get(), "labelVersion")->text(), QStringLiteral("版本号：V1.0.3"));
    // init leaves the user logged out, so the name label shows the login prompt.
    QCOMPARE(child<QLabel>(window.get(), "labelNickname")->text(), QStringLiteral("登录"));
}

void TestMainWindow::formSizesFollowScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
}

// Every form size is the design size times the scale, rounded to nearest. At 1.5 the window is
// 1524×1074, and the 195×72 label becomes 293×108, because std::lround takes 292.5 up to 293.
void TestMainWindow::formSizesFollowScale()
{
    QFETCH(double, scale);
    QUIScale::m_scale = static_cast<float>(scale);
    auto window = makeWindow();
    const auto px = [scale](int pixels) { return static_cast<int>(std::lround(pixels * scale)); };
    QCOMPARE(window->size(), QSize(px(1016), px(716)));
    QCOMPARE(child(window.get(), "frameTop")->height(), px(140));
    QCOMPARE(child(window.get(), "frameHeader")->height(), px(40));
    QCOMPARE(child(window.get(), "labelIcon")->size(), QSize(px(20), px(20)));
    QCOMPARE(child(window.get(), "labelAvatar")->size(), QSize(px(20), px(20)));
    QCOMPARE(child(window.get(), "btnClose")->size(), QSize(px(24), px(24)));
    QCOMPARE(child(window.get(), "label")->size(), QSize(px(195), px(72)));
    QCOMPARE(child(window.get(), "widget_2")->width(), px(29));
    // px(1) is 1 at scale 1 but 2 at 1.5, since std::lround rounds halves away from zero.
    QCOMPARE(child(window.get(), "line_between")->size(), QSize(1 * px(1), px(16)));
    QCOMPARE(child(window.get(), "btn_autoInstall")->minimumWidth(), px(120));
    // Only a lower bound, because this frame may grow with its contents.
    QVERIFY(child(window.get(), "widgetInfo")->height() >= px(38));
    QCOMPARE(child(window.get(), "btnOfficialWebsite")->height(), px(16));
    // Icons grow with the interface; a navigation button scales its own when it paints.
    QCOMPARE(child<QPushButton>(window.get(), "btnTutorial")->iconSize(), QSize(px(14), px(14)));
    QCOMPARE(child<QPushButton>(window.get(), "btnContact")->iconSize(), QSize(px(16), px(16)));
    // Fixed at 36×36 at every scale.
    QCOMPARE(child<QPushButton>(window.get(), "btn_tutorial")->iconSize(), QSize(36, 36));
    // The body fills the window less the shadow border, which margins keep unscaled.
    QCOMPARE(child(window.get(), "frameMain")->geometry(), QRect(8, 8, window->width() - 16, window->height() - 16));

    // Screenshots are taken only when the variable names a directory. The file name carries the
    // scale, giving for example mainwindow-scale-1.5.png.
    const QByteArray shots = qgetenv("TEVRANO_SHOT_DIR");
    if (!shots.isEmpty()) {
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), TestSupport::waitMs()));
        const QString path = QFile::decodeName(shots) + QStringLiteral("/mainwindow-scale-%1.png").arg(scale);
        QVERIFY(window->grab().save(path));
        qInfo("screenshot %s", qPrintable(path));
    }
}

// Each row gives where the press lands, with which button, and whether the drag should move the
// window.
void TestMainWindow::dragMovesWindowByCursorTravel_data()
{
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moves");
    QTest::newRow("title, left button") << "labelTitle" << int(Qt::LeftButton) << true;
    QTest::newRow("navigation bar, left button") << "frame_2" << int(Qt::LeftButton) << true;
    QTest::newRow("title, right button") << "labelTitle" << int(Qt::RightButton) << false;
    QTest::newRow("settings button takes the press") << "btnSetting" << int(Qt::LeftButton) << false;
    QTest::newRow("content page") << "tab_autoFixed" << int(Qt::LeftButton) << false;
}

// The window must move by the cursor's travel since the press, not by the sum of the steps, and
// must stop following once the button is released.
void TestMainWindow::dragMovesWindowByCursorTravel()
{
    QFETCH(QString, pressed);
    QFETCH(int, button);
    QFETCH(bool, moves);
    auto window = makeWindow();
    // A known starting point, so the expected position can be computed exactly.
    window->move(100, 100);
    QWidget* target = window->findChild<QWidget*>(pressed);
    QVERIFY(target);
    QWidget* title = child(window.get(), "labelTitle");
    const QPoint start = window->pos();
    const QPoint press = centreOf(target);
    const auto mouseButton = static_cast<Qt::MouseButton>(button);

    sendMouse(target, QEvent::MouseButtonPress, press, mouseButton);
    // The moves always go to the title label, so in every row only the press decides whether a
    // drag starts.
    sendMouse(title, QEvent::MouseMove, press + QPoint(30, 20), mouseButton);
    sendMouse(title, QEvent::MouseMove, press + QPoint(45, 5), mouseButton);
    // After steps of (30, 20) and then to (45, 5), a moving window ends 45, 5 from its start: the
    // last cursor offset, not the sum 75, 25.
    QCOMPARE(window->pos(), moves ? start + QPoint(45, 5) : start);

    // After the release further moves leave the window where it is.
    sendMouse(title, QEvent::MouseButtonRelease, press + QPoint(45, 5), Qt::LeftButton);
    const QPoint after = window->pos();
    sendMouse(title, QEvent::MouseMove, press + QPoint(80, 60), Qt::NoButton);
    QCOMPARE(window->pos(), after);
}

// The dimming layer is made only when first shown, is never duplicated, passes mouse events
// through and tracks the body rectangle across resizes.
void TestMainWindow::maskCoversBodyAndFollowsResize()
{
    auto window = makeWindow();
    // The layer is recognised by its exact style sheet among the window's direct children; any
    // change to that string would hide it from this test.
    const auto plainChildren = [&] {
        QList<QWidget*> layers;
        for (QWidget* widget : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (widget->styleSheet() == QLatin1String("background-color:rgba(0,0,0,0.6)"))
                layers.append(widget);
        }
        return layers;
    };
    // Hiding before any show must neither create a layer nor fail.
    window->hideMask(); // nothing to hide yet
    QVERIFY(plainChildren().isEmpty());

    window->showMask();
    // A second show in a row must reuse the existing layer, so the count below stays at one.
    window->showMask();
    QCOMPARE(plainChildren().size(), 1);
    QWidget* layer = plainChildren().first();
    QVERIFY(layer->isVisible());
    QVERIFY(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(layer->geometry(), QRect(8, 8, window->width() - 16, window->height() - 16));
    // On top of everything the window holds.
    QCOMPARE(window->children().last(), layer);

    window->resize(1200, 800);
    // Inset 8 on each side: 1200 − 16 = 1184 and 800 − 16 = 784.
    QCOMPARE(layer->geometry(), QRect(8, 8, 1184, 784));
    window->hideMask();
    QVERIFY(!layer->isVisible());
    window->showMask();
    QVERIFY(layer->isVisible());
    // Hiding and showing again reuses the same layer rather than adding another.
    QCOMPARE(plainChildren().size(), 1);
}

// Renders the window into a transparent image and samples the edge, the inner shadow ring and the
// centre.
void TestMainWindow::paintLeavesShadowBorderAroundWhiteBody()
{
    auto window = makeWindow();
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Background and children are drawn; the image starts fully transparent, so untouched pixels
    // keep alpha 0.
    window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    const int h = image.height();
    const int w = image.width();
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(2, h / 2)), 0); // the outer rings are clear
    // One pixel inside the 8-pixel border, the shadow is faint: its alpha must lie strictly
    // between 0 and 60.
    const int ring = qAlpha(image.pixel(7, h / 2));
    QVERIFY2(ring > 0 && ring < 60, qPrintable(QString::number(ring)));
    // The empty page shows the white body.
    const QRgb body = image.pixel(w / 2, h / 2);
    QCOMPARE(qAlpha(body), 255);
    QCOMPARE(QColor(body).name(), QStringLiteral("#ffffff"));
}

void TestMainWindow::closeButton_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("with a tray the window hides") << true;
    QTest::newRow("without a tray the pages and the window close") << false;
}

// With a tray, close only hides the window and no widget gets a close event. Without one, two
// pages and then the window get close events.
void TestMainWindow::closeButton()
{
    QFETCH(bool, tray);
    MainWidget::systemTrayAvailable = tray ? [] { return true; } : [] { return false; };
    auto window = makeWindow();
    // A tray icon exists exactly when the tray check says one is available.
    auto* icon = window->findChild<QSystemTrayIcon*>();
    QCOMPARE(icon != nullptr, tray);
    if (icon) {
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->toolTip(), InitManager::instance()->appName());
    }
    CloseRecorder recorder;
    window->installEventFilter(&recorder);
    // Each page gets the same recorder, so the order of their close events can be compared with
    // the window's.
    for (const QString& page : kPages)
        window->findChild<QWidget*>(page)->installEventFilter(&recorder);

    QTest::mouseClick(child<QPushButton>(window.get(), "btnClose"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    if (tray) {
        QCOMPARE(recorder.closed, QStringList());
    } else {
        // The manual page closes before the automatic one, both before the window, and no other
        // page receives a close event.
        QCOMPARE(recorder.closed,
            QStringList({QStringLiteral("tab_manualInstall"), QStringLiteral("tab_autoInstall"),
                QStringLiteral("MainWidget")}));
    }
}

// Only Trigger toggles the window. DoubleClick and MiddleClick leave it as it is, hidden after the
// first Trigger and shown after the second.
void TestMainWindow::trayClickTogglesWindow()
{
    MainWidget::systemTrayAvailable = [] { return true; };
    auto window = makeWindow();
    window->onTrayIconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(window->isHidden());
    window->onTrayIconActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window->isHidden());
    window->onTrayIconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(window->isVisible());
    window->onTrayIconActivated(QSystemTrayIcon::MiddleClick);
    QVERIFY(window->isVisible());
}

// With a tray, close hides the window; the tray menu then lists exactly two entries, and choosing
// the open entry shows the window again.
void TestMainWindow::trayMenuShowsWindow()
{
    MainWidget::systemTrayAvailable = [] { return true; };
    auto window = makeWindow();
    QTest::mouseClick(child<QPushButton>(window.get(), "btnClose"), Qt::LeftButton);
    QVERIFY(window->isHidden());
    QStringList entries;
    // The handler is armed before the activation that opens the menu, so it runs while that menu
    // is up, records its entries and then chooses one.
    whenMenuOpens(
        [&](QMenu* menu) {
            for (QAction* action : menu->actions())
                entries.append(action->text());
            choose(menu, QStringLiteral("打开主窗口"));
        },
        QStringLiteral("the chosen entry did not end the tray menu"));
    window->onTrayIconActivated(QSystemTrayIcon::Context);
    QCOMPARE(entries, QStringList({QStringLiteral("打开主窗口"), QStringLiteral("退出")}));
    QVERIFY(window->isVisible());
}

// Each opening of the settings or tray menu must delete the menus, actions and graphics effects it
// creates. The child count is therefore compared with its starting value after every round.
void TestMainWindow::menusLeaveNothingBehind()
{
    auto window = makeWindow();
    const auto count = [&] {
        return window->findChildren<QMenu*>().size() + window->findChildren<QAction*>().size()
            + window->findChildren<QGraphicsEffect*>().size();
    };
    const int before = count();
    for (int i = 0; i < 3; ++i) {
        // Escape dismisses the settings menu without choosing anything.
        whenMenuOpens([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
        QTest::mouseClick(child<QPushButton>(window.get(), "btnSetting"), Qt::LeftButton);
        whenMenuOpens([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
        window->onTrayIconActivated(QSystemTrayIcon::Context);
        // This round also closes a tray menu by choosing an entry, not just by Escape.
        whenMenuOpensChoose(QStringLiteral("打开主窗口"));
        window->onTrayIconActivated(QSystemTrayIcon::Context);
        QCOMPARE(count(), before);
    }
}

// The settings menu is named settingMenu, opens at the cursor position rather than at the button,
// and lists kSettingEntries.
void TestMainWindow::settingMenuOpensAtCursor()
{
    auto window = makeWindow();
    // A cursor point well away from the settings button, so a menu placed at the button could not
    // pass by chance.
    QCursor::setPos(210, 160);
    QPoint shownAt;
    QString name;
    QStringList entries;
    whenMenuOpens([&](QMenu* menu) {
        shownAt = menu->pos();
        name = menu->objectName();
        for (QAction* action : menu->actions())
            entries.append(action->text());
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    QTest::mouseClick(child<QPushButton>(window.get(), "btnSetting"), Qt::LeftButton);
    QCOMPARE(name, QStringLiteral("settingMenu"));
    QCOMPARE(shownAt, QPoint(210, 160));
    QCOMPARE(entries, kSettingEntries);
}

// Each row names a menu entry, the program it should start and the exact arguments.
void TestMainWindow::settingEntriesDoWhatTheySay_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("printer list") << QStringLiteral("显示打印机列表") << "cmd"
                                  << QStringList({"/c", "start", "ms-settings:printers"});
    QTest::newRow("add-printer wizard") << QStringLiteral("打开添加打印机") << "printui" << QStringList({"/im"});
    QTest::newRow("device manager") << QStringLiteral("打开设备管理器") << "cmd" << QStringList({"/c", "devmgmt.msc"});
}

void TestMainWindow::settingEntriesDoWhatTheySay()
{
    QFETCH(QString, entry);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    // The entries run the command interpreter for half a second only (its process ends with the call): a
    // recorder in its place writes down its arguments at once, where the stand-in interpreter might not start
    // in time on a loaded machine. What the interpreter does with them is the interpreter's own test.
    QTemporaryDir recorderDir;
    const QString record = recorderDir.filePath(QStringLiteral("arguments.txt"));
    // The recorder is a shell script named cmd that writes each argument on its own line to the
    // record file.
    const QString recorder = recorderDir.filePath(QStringLiteral("cmd"));
    QVERIFY(
        TestSupport::writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + "'\n"));
    QVERIFY(QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray comspec = qgetenv("COMSPEC");
    // COMSPEC points at the recorder while the window is built and the entry is chosen.
    qputenv("COMSPEC", QFile::encodeName(recorder));
    auto window = makeWindow();
    QVERIFY(m_machine->clearJournal());
    whenMenuOpensChoose(entry);
    QTest::mouseClick(child<QPushButton>(window.get(), "btnSetting"), Qt::LeftButton);
    // Restored right after the click, so the entry must resolve the interpreter during the click
    // itself.
    qputenv("COMSPEC", comspec);

    // Interpreter rows are checked through the record file; the add-printer row is checked through
    // the machine's journal instead.
    if (program == QLatin1String("cmd")) {
        const auto recorded = [&] {
            const QByteArray text = TestSupport::readFile(record);
            // An empty or missing file yields an empty list, so the QTRY keeps polling until the
            // recorder has written.
            return text.isEmpty() ? QStringList()
                                  : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        QTRY_COMPARE_WITH_TIMEOUT(recorded(), arguments, TestSupport::waitMs());
        return;
    }
    // Collects the argument list of every recorded start of this program. The comparison expects
    // exactly one start with the given arguments.
    const auto started = [&] {
        QList<QStringList> runs;
        for (const QJsonObject& start : m_machine->journal(QStringLiteral("program.start"))) {
            if (start.value(QStringLiteral("program")).toString() != program)
                continue;
            QStringList args;
            for (const QJsonValue& value : start.value(QStringLiteral("arguments")).toArray())
                args.append(value.toString());
            runs.append(args);
        }
        return runs;
    };
    QTRY_COMPARE_WITH_TIMEOUT(started(), QList<QStringList> {arguments}, TestSupport::waitMs());
}

// The folder entry opens a top-level SimpleDialog on its first page; its first button must close
// it and delete it.
void TestMainWindow::downloadFolderEntryShowsDialogUntilClosed()
{
    auto window = makeWindow();
    whenMenuOpensChoose(QStringLiteral("下载目录设置"));
    QTest::mouseClick(child<QPushButton>(window.get(), "btnSetting"), Qt::LeftButton);
    QPointer<SimpleDialog> dialog;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<SimpleDialog*>(top))
            dialog = box;
    }
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->parentWidget());
    QCOMPARE(child<QStackedWidget>(dialog, "stackedWidget")->currentIndex(), 0);
    QTest::mouseClick(child<QPushButton>(dialog, "pushButton_1"), Qt::LeftButton);
    // The QPointer becomes null only once the dialog object is deleted, so hiding alone would not
    // pass.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, TestSupport::waitMs());
}

// Printer names full of shell characters must reach the spooler unchanged as one argument.
// defaults is how many printers are marked default; with none, the fallback name is used and the
// test page is not ok.
void TestMainWindow::testPageNameIsOneArgument_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("defaults");
    QTest::addColumn<QString>("expected");
    const QString fallback = QStringLiteral("导出为WPS PDF");
    QTest::newRow("ampersand") << "HP & calc.exe" << 1 << "HP & calc.exe";
    QTest::newRow("pipe") << "HP | del /q C:\\*" << 1 << "HP | del /q C:\\*";
    QTest::newRow("quotes") << "HP \" & echo \"x" << 1 << "HP \" & echo \"x";
    QTest::newRow("percent") << "HP %COMSPEC% 100%" << 1 << "HP %COMSPEC% 100%";
    QTest::newRow("no default printer") << "HP Office" << 0 << fallback;
    QTest::newRow("two defaults, the first wins") << "HP First" << 2 << "HP First";
}

void TestMainWindow::testPageNameIsOneArgument()
{
    QFETCH(QString, name);
    QFETCH(int, defaults);
    QFETCH(QString, expected);
    // The test treats this bit of the printer Attributes value as the default flag.
    constexpr int kDefaultAttribute = 4;
    QVERIFY(m_machine->modify([&](QJsonObject& root) {
        QJsonArray printers = root.value(QStringLiteral("printers")).toArray();
        for (int i = 0; i < printers.size(); ++i) {
            QJsonObject printer = printers.at(i).toObject();
            // The flag is cleared on every printer and then set on the first defaults printers.
            // With defaults 2, printers 0 and 1 are both default and the first printer's name is
            // expected.
            int attributes = printer.value(QStringLiteral("Attributes")).toInt() & ~kDefaultAttribute;
            if (i < defaults)
                attributes |= kDefaultAttribute;
            if (i == 0)
                printer.insert(QStringLiteral("Name"), name);
            printer.insert(QStringLiteral("Attributes"), attributes);
            printers.replace(i, printer);
        }
        root.insert(QStringLiteral("printers"), printers);
        return true;
    }));
    auto window = makeWindow();
    // The window's scan must report the renamed printer first; choosing earlier could act on the
    // previous printer list.
    waitForPrinter(name);
    // Cleared after start-up, so the single program start counted below belongs to the chosen
    // entry.
    QVERIFY(m_machine->clearJournal());
    whenMenuOpensChoose(QStringLiteral("打印测试页"));
    QTest::mouseClick(child<QPushButton>(window.get(), "btnSetting"), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(m_machine->journal(QStringLiteral("printer.testPage")).size(), 1, TestSupport::waitMs());
    const auto starts = m_machine->journal(QStringLiteral("program.start"));
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().value(QStringLiteral("program")).toString(), QStringLiteral("rundll32"));
    // The name is the last separate argument, unquoted and unsplit.
    QCOMPARE(starts.first().value(QStringLiteral("arguments")).toArray(),
        QJsonArray({"printui.dll,PrintUIEntry", "/k", "/n", expected}));
    const QJsonObject page = m_machine->journal(QStringLiteral("printer.testPage")).first();
    QCOMPARE(page.value(QStringLiteral("printer")).toString(), expected);
    // ok is true only when at least one printer was marked default.
    QCOMPARE(page.value(QStringLiteral("ok")).toBool(), defaults > 0);
}

// Rows give the login state, the label pressed, the button and the one service call expected; an
// empty value means none.
void TestMainWindow::userAreaClick_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name, logged out") << false << "labelNickname" << int(Qt::LeftButton) << "halvorn.login";
    QTest::newRow("avatar, logged out") << false << "labelAvatar" << int(Qt::LeftButton) << "halvorn.login";
    QTest::newRow("name, logged in") << true << "labelNickname" << int(Qt::LeftButton) << "halvorn.showUserWidget";
    QTest::newRow("right button") << false << "labelNickname" << int(Qt::RightButton) << QString();
}

void TestMainWindow::userAreaClick()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, where);
    QFETCH(int, button);
    QFETCH(QString, expected);
    QUser::Instance()->setData(QStringLiteral("login"), loggedIn ? QStringLiteral("1") : QString());
    auto window = makeWindow();
    QVERIFY(m_machine->clearJournal());
    // The user panel opens at the cursor, so a fixed cursor point gives a position to check.
    QCursor::setPos(640, 30);
    QWidget* target = window->findChild<QWidget*>(where);
    const auto mouseButton = static_cast<Qt::MouseButton>(button);
    sendMouse(target, QEvent::MouseButtonPress, centreOf(target), mouseButton);
    sendMouse(target, QEvent::MouseButtonRelease, centreOf(target), mouseButton);

    QStringList kinds;
    for (const QJsonObject& entry : m_machine->journal()) {
        const QString kind = entry.value(QStringLiteral("kind")).toString();
        if (kind == QLatin1String("halvorn.login") || kind == QLatin1String("halvorn.showUserWidget"))
            kinds.append(kind);
    }
    // A right click produces neither login nor panel; a left click produces exactly one of them.
    QCOMPARE(kinds, expected.isEmpty() ? QStringList() : QStringList {expected});
    if (expected == QLatin1String("halvorn.showUserWidget")) {
        const QJsonObject panel = m_machine->journal(expected).first();
        // The panel's recorded position is the cursor point, not the label's centre.
        QCOMPARE(QPoint(panel.value(QStringLiteral("x")).toInt(), panel.value(QStringLiteral("y")).toInt()),
            QPoint(640, 30));
    }
}

void TestMainWindow::nicknamesShowAsText_data()
{
    OutsideNames::addRowsAtScales();
}

// Names from OutsideNames at several scales must show as plain text in the name label without
// widening the window.
void TestMainWindow::nicknamesShowAsText()
{
    QFETCH(QString, name);
    QFETCH(double, scale);
    QUIScale::m_scale = float(scale);
    // Resets the scale even when a QVERIFY below returns early, before cleanup runs.
    const auto restoreScale = qScopeGuard([] { QUIScale::m_scale = 1; });
    auto window = makeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Width before the name arrives, so any growth caused by it can be detected.
    const int formWidth = window->width();
    // The user's name as the maker's login service gives it.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onSetUserName", Q_ARG(QString, name)));
    OutsideNames::settle();
    QString problem = OutsideNames::labelProblem(child<QLabel>(window.get(), "labelNickname"), name);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = OutsideNames::widthProblem(window.get(), formWidth);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    OutsideNames::saveShot(window.get(), QStringLiteral("nickname-") + OutsideNames::shotTag());
}

void TestMainWindow::userSignalsShowInUserArea()
{
    auto window = makeWindow();
    auto* avatar = child<QLabel>(window.get(), "labelAvatar");
    auto* name = child<QLabel>(window.get(), "labelNickname");

    // The name slot is called by name, as a queued signal from the login service would call it.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onSetUserName", Q_ARG(QString, QStringLiteral("张伟"))));
    QCOMPARE(name->text(), QStringLiteral("张伟"));

    QPixmap picture(40, 40);
    picture.fill(Qt::red);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onSetAvatar", Q_ARG(QPixmap, picture)));
    // The label scales its contents, so the 40×40 picture fills it and the sampled pixel is red.
    QCOMPARE(avatar->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5), QColor(Qt::red));
    QVERIFY(avatar->hasScaledContents());

    {
        LogCapture& log = *m_log;
    log.clear();
        // A null picture is rejected: it is logged as an error and the previous avatar stays.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "onSetAvatar", Q_ARG(QPixmap, QPixmap())));
        QCOMPARE(log.messages(Zorvik::logger::Error), QStringList {QStringLiteral("avatar is null")});
        QCOMPARE(avatar->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5), QColor(Qt::red));
    }

    // Logging out restores the login prompt and the avatar image from the resources.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onLogout"));
    QCOMPARE(name->text(), QStringLiteral("登录"));
    const QImage standard = QPixmap(QStringLiteral(":/Images/avatar.svg")).toImage();
    QCOMPARE(avatar->pixmap(Qt::ReturnByValue).toImage(), standard);
}

// Each row gives the button clicked and the page key it must ask the service to open.
void TestMainWindow::linksOpenMakerPages_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::newRow("contact in the title bar") << "btnContact_2"
                                              << "chatwithus";
    QTest::newRow("contact in the bottom bar") << "btnContact"
                                               << "chatwithus";
    QTest::newRow("tutorial") << "btnTutorial"
                              << "tutorial";
    QTest::newRow("official website") << "btnOfficialWebsite"
                                      << "home";
}

// Each link button makes exactly one openUrl call with its key and an empty param. The journal is
// read with no wait, so the call is recorded during the click.
void TestMainWindow::linksOpenMakerPages()
{
    QFETCH(QString, button);
    QFETCH(QString, key);
    auto window = makeWindow();
    QVERIFY(m_machine->clearJournal());
    QTest::mouseClick(window->findChild<QPushButton*>(button), Qt::LeftButton);
    const auto opened = m_machine->journal(QStringLiteral("halvorn.openUrl"));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().value(QStringLiteral("key")).toString(), key);
    QCOMPARE(opened.first().value(QStringLiteral("param")).toString(), QString());
}

// The window is created but never shown. A show-window message must show it and log the state; the
// handler returns false, leaving the result to the caller.
void TestMainWindow::nativeShowMessageShowsHiddenWindow()
{
    NativeProbe window;
    WinSim::MSG message = {};
    message.message = WinSim::WM_SHOWWINDOW;
    long result = 0;
    LogCapture& log = *m_log;
    log.clear();
    QVERIFY(!window.nativeEvent("windows_generic_MSG", &message, &result));
    QVERIFY(window.isVisible());
    QCOMPARE(log.messages(Zorvik::logger::Info).filter(QStringLiteral("when hide show")),
        QStringList {QStringLiteral("when hide show 1")});

    // Other messages, and a window already shown, are left to the base handler.
    window.hide();
    // WM_CLOSE on a hidden window must neither show nor close it through this handler.
    message.message = WinSim::WM_CLOSE;
    window.nativeEvent("windows_generic_MSG", &message, &result);
    QVERIFY(window.isHidden());
}

// showDownloaderTest opens a new 800×600 top-level window holding a downloader. Closing that
// window deletes both the window and the downloader.
void TestMainWindow::downloaderTestWindowGoesWithItsDownloader()
{
    auto window = makeWindow();
    // Top-level widgets before the call, so the new test window can be told apart from existing
    // ones.
    const QWidgetList before = QApplication::topLevelWidgets();
    window->showDownloaderTest();
    QWidget* test = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!before.contains(top) && top->isVisible() && top->findChild<DrvskyDownloader*>())
            test = top;
    }
    QVERIFY(test);
    QCOMPARE(test->size(), QSize(800, 600));
    QPointer<DrvskyDownloader> downloader = test->findChild<DrvskyDownloader*>();
    QPointer<QWidget> closed = test;
    test->close();
    QTRY_VERIFY_WITH_TIMEOUT(!closed, TestSupport::waitMs());
    QVERIFY(!downloader);
}

int main(int argc, char* argv[])
{
    // The downloader test window brings up the browser engine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
