#pragma once

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include "QUserHelp.h"

class QProcess;
class QTimer;
class SimpleDialog;

namespace Ui {
class MainWidget;
}

// The program's one top-level window: a frameless, shadowed body with a title bar (user area, links,
// settings, minimise, close), six navigation buttons over a stack of pages, and a bottom bar. It also
// owns the tray icon, the settings menu and the launch of the companion program Vistrel.
class MainWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MainWidget(QWidget* parent = nullptr);
    ~MainWidget() override;

    // The window while it exists (set before its pages are built, so they can reach it); null otherwise.
    static QWidget* instance();

    // Dims the body while a page runs a modal dialog; hideMask() takes it away again.
    void showMask();
    void hideMask();

    void showSettingMenu(QPoint pos);
    // A window that runs one download from the first driver site, for trying the downloader by hand.
    void showDownloaderTest();

    // Whether the desktop has a system tray; replaceable so that both closing roads can be tried.
    static bool (*systemTrayAvailable)();
    // Period of the companion's marker polls (200 ms).
    void setCorvanePollInterval(int ms);

public slots:
    void onClose();
    void reallyClose();
    void onMinimize();
    void onLogin();
    void onSetAvatar(QPixmap avatar);
    void onSetUserName(QString nickname);
    void onLogout();
    void onShowCorvane();
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private slots:
    void showManualInstallPage();
    void showAutoFixedPage();

private:
    void initPages();
    void initConnections();
    void initOthers();
    void initTrayIcon();
    QWidget* addPage(QWidget* page, const QString& objectName);
    void followPageRequest(QWidget* page, const char* signal, const char* slot);

    void showDownloadFolderDialog();
    void printTestPage();

    void launchCorvane();
    void pollCorvane();
    void releaseLoadingBox();
    void endCorvaneChildren();

    Ui::MainWidget* ui;
    QWidget* tab_autoInstall = nullptr;
    QWidget* tab_manualInstall = nullptr;
    QWidget* tab_autoFixed = nullptr;
    QWidget* tab_systemInfo = nullptr;
    QWidget* tab_tutorial = nullptr;
    QWidget* tab_corvane = nullptr;

    bool dragging = false;
    QPoint lastDragPos;
    QUserHelp userHelp;
    QSystemTrayIcon* trayIcon = nullptr;
    QWidget* maskWidget = nullptr;
    QPointer<QProcess> corvaneProcess;
    QPointer<SimpleDialog> loadingBox;
    QPointer<QTimer> pollTimer;

    int pollCount = 0;
    bool userPressed = false;
    int corvanePollIntervalMs;
    // Every companion started and not yet ended: all of them are ended with the window.
    QList<QPointer<QProcess>> corvaneChildren;
    // The end of the latest output that may hold the start of a marker the next read completes.
    QByteArray corvaneOutputTail;
};
