/*
 * Checks two things in the main window. The manual-install page must sit as a child of the
 * window's stacked widget. The shared add-printer guide dialog must survive a close that only
 * hides the window to the tray, and be destroyed by a real close. initTestCase builds a temporary
 * home and a config path to a file that does not exist, then a TestMachine. cleanup puts back the
 * real tray check, releases the guide and runs pending deferred deletes, so each test starts
 * without a guide.
 */
#include <QtTest>

#include <QPushButton>
#include <QStackedWidget>

#include "help/ManualGuideDialog.h"
#include "MainWindowFixture.h"
#include "manualinstall/ManualInstallWidget.h"

using namespace MainWindowTest;

// The manual install page in the main window, and the add-printer guide released when the window really closes.
class TestManualWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void pageSitsInTheManualInstallSlot();
    void realCloseReleasesTheGuide_data();
    void realCloseReleasesTheGuide();

private:
    QTemporaryDir m_home;
    std::unique_ptr<TestMachine> m_machine;
};

void TestManualWiring::initTestCase()
{
    QVERIFY(m_home.isValid());
    initProgram(m_home);
    // No documentation site: the guide loads nothing.
    qputenv("TEVRANO_CONFIG", QFile::encodeName(m_home.filePath(QStringLiteral("no-config.json"))));
    // Without this, closing the only window in realCloseReleasesTheGuide would quit the
    // application in the middle of the test.
    QApplication::setQuitOnLastWindowClosed(false);
    m_machine = std::make_unique<TestMachine>();
    QVERIFY(m_machine->isValid());
}

void TestManualWiring::cleanup()
{
    // realCloseReleasesTheGuide swaps this hook for a lambda, so the real tray check is restored
    // after every test.
    MainWidget::systemTrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    ManualGuideDialog::releaseGuide();
    // Destroys every object scheduled for deferred deletion, so no released guide outlives the
    // test that made it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestManualWiring::cleanupTestCase()
{
    ThreadPool::instance()->stop();
}

void TestManualWiring::pageSitsInTheManualInstallSlot()
{
    MainWidget window;
    auto* page = window.findChild<QWidget*>(QStringLiteral("tab_manualInstall"));
    QVERIFY(qobject_cast<ManualInstallWidget*>(page));
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    QVERIFY(stack);
    QCOMPARE(stack->objectName(), QStringLiteral("stackedWidget"));
    QCOMPARE(page->window(), &window);
}

void TestManualWiring::realCloseReleasesTheGuide_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("hidden to the tray: the guide stays") << true;
    QTest::newRow("really closed: the guide goes") << false;
}

void TestManualWiring::realCloseReleasesTheGuide()
{
    QFETCH(bool, tray);
    // The fake hook decides which close path the button takes: with a tray the window is hidden,
    // without one it really closes.
    MainWidget::systemTrayAvailable = tray ? [] { return true; } : [] { return false; };
    auto window = std::make_unique<MainWidget>();
    window->show();
    ManualGuideDialog::showGuide();
    QPointer<ManualGuideDialog> guide = ManualGuideDialog::guide();
    QVERIFY(guide);
    QTest::mouseClick(child<QPushButton>(window.get(), "btnClose"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    // The close may only schedule deletions, so they are run before anything is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(ManualGuideDialog::guide() != nullptr, tray);
    // The QPointer follows the dialog object itself, so this checks that it was destroyed and not
    // just unregistered.
    QCOMPARE(!guide.isNull(), tray);
}

QTEST_MAIN(TestManualWiring)
#include "tst_manualwiring.moc"
