// The main program's start-up and exit around a main window whose browser pages are in use, for the test of its
// ways out: the same start-up and release routines in the same order, the real main window and a scan of its
// automatic install page against the stand-in services (its site scanners' hidden pages). Once the scan shows its
// result page the program leaves as the user makes it: the window's close button (no tray), or the tray menu's
// quit entry (the window still open).
//   exit_with_pages close|tray
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "app/AppStartup.h"
#include "autoinstall/AutoInstallWidget.h"
#include "mainwindow/MainWidget.h"

namespace {
constexpr int kMenuPollMs = 5;

bool g_tray = false;

// Picks the quit entry of the tray menu as a user does with the keyboard, once the menu shows.
void chooseQuitWhenMenuOpens()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->deleteLater();
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("退出")) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        std::printf("no quit entry\n");
        menu->close();
    });
    timer->start(kMenuPollMs);
}

void leave(MainWidget& window)
{
    std::printf("scanned\n");
    std::fflush(stdout);
    if (g_tray) {
        chooseQuitWhenMenuOpens();
        window.onTrayIconActivated(QSystemTrayIcon::Context);
    } else {
        window.findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    }
}

void scanThenLeave(MainWidget& window)
{
    window.findChild<QPushButton*>(QStringLiteral("btn_autoInstall"))->click();
    auto* page = window.findChild<AutoInstallWidget*>();
    auto* pages = page->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QObject::connect(pages, &QStackedWidget::currentChanged, &window, [&window, pages] {
        if (pages->currentWidget()->objectName() == QLatin1String("pageScanFinsh"))
            QTimer::singleShot(0, &window, [&window] { leave(window); });
    });
    page->findChild<QPushButton*>(QStringLiteral("btnScan"))->click();
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    g_tray = qstrcmp(argv[1], "tray") == 0;
    MainWidget::systemTrayAvailable = g_tray ? [] { return true; } : [] { return false; };
    registerMetaTypes();
    initLibraries();
    initProductIdentity();

    int exitCode = 0;
    {
        MainWidget mainWindow;
        mainWindow.show();
        startBrowserEngineAfterFirstPaint(&mainWindow);
        QTimer::singleShot(0, &mainWindow, [&mainWindow] { scanThenLeave(mainWindow); });
        exitCode = app.exec();
        releaseLibraries();
    }
    releasePages();
    return exitCode;
}
