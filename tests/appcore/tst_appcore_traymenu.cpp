// The tray menu of the real main window on an X server, against X11's own timing: the window hidden to the tray
// loses the application's focus only when the server's report of it comes, a little after the hide.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

#include "app/AppStartup.h"
#include "mainwindow/MainWidget.h"
#include "ModalAnswer.h"
#include "QDtaProduct.h"
#include "QUIScale.h"
#include "QUser.h"
#include "settings/InitManager.h"
#include "tasks/ThreadPool.h"
#include "TestMachine.h"
#include "TestSupport.h"

namespace {
const int kWaitMs = TestSupport::waitMs();

// Holds back the server's focus reports for menus: on a busy desktop the menu's own focus may be read only after the
// late focus loss of the window hidden just before.
class MenuFocusHeldBack : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override
    {
        Q_UNUSED(result)
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_FOCUS_IN)
            return false;
        const auto* focusIn = static_cast<const xcb_focus_in_event_t*>(message);
        return qobject_cast<QMenu*>(QWidget::find(focusIn->event)) != nullptr;
    }
};

// Runs action on the next menu that opens (a menu's run is modal: the test can only reach it from inside).
void whenMenuOpens(const std::function<void(QMenu*)>& action)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(menu);
    });
    timer->start();
}
} // namespace

class TestTrayMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void menuOutlastsTheHiddenWindowsLateFocusLoss();

private:
    // For the whole run: the window's scans on the pool's workers read it.
    std::unique_ptr<TestMachine> m_machine;
};

void TestTrayMenu::initTestCase()
{
    m_machine = std::make_unique<TestMachine>();
    QVERIFY(m_machine->isValid());
    QUIScale::m_scale = 1;
    registerMetaTypes();
    ThreadPool::instance()->start(3);
    InitManager* manager = InitManager::instance();
    QUser::Instance()->setProduct(QDtaProduct(32, manager->softId(), manager->appName(), manager->version()));
    // Hiding the window to the tray must not end the test program.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestTrayMenu::cleanup()
{
    MainWidget::systemTrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
}

void TestTrayMenu::cleanupTestCase()
{
    ThreadPool::instance()->stop();
    m_machine.reset();
}

// The user closes the window to the tray and at once right-clicks the icon: the menu shows before the server has
// reported that the hidden window lost the focus. That report deactivates the application, which closes popups; the
// menu must stay and serve its entries.
void TestTrayMenu::menuOutlastsTheHiddenWindowsLateFocusLoss()
{
    // An icon that counts as shown, so that closing hides the window; no tray host is needed for that.
    MainWidget::systemTrayAvailable = [] { return true; };
    MainWidget window;
    window.show();
    window.activateWindow();
    QVERIFY2(QTest::qWaitForWindowActive(&window, kWaitMs), "the window never got the focus");

    MenuFocusHeldBack heldBack;
    qApp->installNativeEventFilter(&heldBack);
    const auto release = qScopeGuard([&] { qApp->removeNativeEventFilter(&heldBack); });

    bool focusLost = false;
    bool shownAfterLoss = false;
    whenMenuOpens([&](QMenu* menu) {
        focusLost = QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, kWaitMs);
        shownAfterLoss = menu->isVisible();
        if (!shownAfterLoss)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("打开主窗口"))
                menu->setActiveAction(action);
        }
        const auto chooseEntry = [menu] { QTest::keyClick(menu, Qt::Key_Return); };
        TestSupport::answerModal(menu, chooseEntry, QStringLiteral("the chosen entry did not end the tray menu"));
    });
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    QVERIFY(window.isHidden());
    // No event is read between the hide and the click on the icon: the server's report comes while the menu runs.
    window.onTrayIconActivated(QSystemTrayIcon::Context);

    QVERIFY2(focusLost, "the hidden window kept the application's focus");
    QVERIFY2(shownAfterLoss, "the tray menu closed when the hidden window's focus loss was reported");
    QVERIFY2(window.isVisible(), "the menu's entry did not show the window again");
}

int main(int argc, char* argv[])
{
    // On the test's own X server: the focus reports are the server's.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestTrayMenu test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appcore_traymenu.moc"
