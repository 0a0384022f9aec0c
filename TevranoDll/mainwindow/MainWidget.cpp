#include "mainwindow/MainWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include <utility>

#include "app/AppStartup.h"
#include "autoinstall/AutoInstallWidget.h"
#include "dialog/ShadowedBody.h"
#include "dialog/UiScale.h"
#include "hardware/HardwareInfoWidget.h"
#include "help/ManualGuideDialog.h"
#include "log/ZorvikLogger.h"
#include "manualinstall/ManualInstallWidget.h"
#include "net/DownloadInfo.h"
#include "printer/PrinterInfoManager.h"
#include "QCommonMethod.h"
#include "QCustomUI.h"
#include "QDtaProduct.h"
#include "QUIScale.h"
#include "QUser.h"
#include "repair/AutoFixedWidget.h"
#include "settings/InitManager.h"
#include "settings/PathSettings.h"
#include "system/SystemFolder.h"
#include "system/Tool.h"
#include "tutorial/TutorialWidget.h"
#include "ui_MainWidget.h"
#include "web/DrvskyDownloader.h"
#include "web/DrvskyScanner.h"
#include "web/MWebView.h"
#include "widgets/QIconButton.h"
#include "widgets/SimpleDialog.h"
#include "Windows.h"

namespace {
MainWidget* g_instance = nullptr;

// The painted body leaves this border for the outline shadow.
constexpr int kShadowWidth = ShadowedBody::Band;

const char* const kSettingMenuStyle = "QMenu { background-color: white; padding: 4px; margin: 10px; "
                                      "border-radius: 8px; }"
                                      "QMenu::item { padding: 6px 24px; margin: 2px; }"
                                      "QMenu::item:selected { background-color: #f0f0f0; border-radius: 4px; }";
const char* const kTrayMenuStyle = "QMenu { padding: 4px; margin: 10px; border-radius: 8px; "
                                   "background-color: #f0f0f0; }"
                                   "QMenu::item { padding: 5px 20px; margin: 2px; }"
                                   "QMenu::item:selected { background-color: #90c8f6; border-radius: 4px; }";
constexpr int kSettingMenuBlur = 10;
constexpr int kTrayMenuBlur = 3;

const QSize kDownloaderTestSize(800, 600);

// With no default printer the test page goes to this one.
const char* const kFallbackPrinter = "导出为WPS PDF";

const char* const kCorvaneProgram = "/Vistrel.exe";
const char kCorvaneMarker[] = "corvane_show_{617F7BE8-2E28-47A4-A7A6-250B93280ACC}";
constexpr int kCorvaneLaunchDelayMs = 100;
constexpr int kCorvaneStartTimeoutMs = 30000;
constexpr int kCorvanePollMs = 200;
// The wait ends at the poll after this many polls since the launch.
constexpr int kCorvanePollLimit = 100;
// How long an ended companion may take to go after it was killed.
constexpr int kChildKillWaitMs = 3000;

void logInfo(int line, const std::wstring& text)
{
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, line, text);
}

void logError(int line, const std::wstring& text)
{
    Zorvik::logger::write(Zorvik::logger::Error, __FILE__, line, text);
}

void styleMenu(QMenu* menu, int blurRadius, const char* styleSheet)
{
    auto* shadow = new QGraphicsDropShadowEffect(menu);
    shadow->setBlurRadius(blurRadius);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::gray);
    menu->setGraphicsEffect(shadow);
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setStyleSheet(QString::fromLatin1(styleSheet));
}

// Keeps a menu open through the late focus loss of a window that is already hidden. On X11, Qt learns that the
// window just hidden to the tray lost the focus only some 100 ms after the hide; when that comes after the menu has
// shown but before the menu's own focus, the application counts as deactivated and Qt closes every popup: the menu
// would shut as it opens.
class HiddenFocusLossGuard : public QObject
{
public:
    explicit HiddenFocusLossGuard(QMenu* menu)
        : menu(menu)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusOut:
            // The application's focus leaves a window; a deactivation that follows belongs to this loss.
            if (const auto* window = qobject_cast<QWindow*>(watched))
                lossOfHiddenWindow = !window->isVisible();
            break;
        case QEvent::FocusIn:
        case QEvent::ApplicationDeactivate:
            // Filters see the deactivation only after Qt has closed its popups.
            lossOfHiddenWindow = false;
            break;
        case QEvent::Close:
            if (watched == menu && lossOfHiddenWindow) {
                event->ignore();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QMenu* menu;
    bool lossOfHiddenWindow = false;
};
} // namespace

bool (*MainWidget::systemTrayAvailable)() = &QSystemTrayIcon::isSystemTrayAvailable;

MainWidget::MainWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MainWidget)
    , userHelp(this, nullptr)
    , corvanePollIntervalMs(kCorvanePollMs)
{
    // Before the pages are built: the repair page reaches the window while it is built.
    g_instance = this;
    ui->setupUi(this);
    initPages();
    UiScale::apply(this);
    // Plain buttons draw their icons at the size they are given (the navigation buttons scale their own).
    for (QPushButton* button : {ui->btnContact_2, ui->btnTutorial, ui->btnOfficialWebsite, ui->btnContact})
        button->setIconSize(UiScale::scaled(button->iconSize(), QUIScale::m_scale));
    initConnections();
    initOthers();
}

MainWidget::~MainWidget()
{
    endCorvaneChildren();
    if (loadingBox) {
        loadingBox->deleteLater();
        loadingBox = nullptr;
    }
    g_instance = nullptr;
    delete ui;
}

QWidget* MainWidget::instance()
{
    return g_instance;
}

// ---- form

QWidget* MainWidget::addPage(QWidget* page, const QString& objectName)
{
    page->setObjectName(objectName);
    ui->stackedWidget->addWidget(page);
    return page;
}

void MainWidget::initPages()
{
    // Pages that have not landed yet are plain placeholders: put the page's class in place of `new QWidget`
    // on its line (the page then scales its own form; see UiScale).
    tab_autoInstall = addPage(new AutoInstallWidget, QStringLiteral("tab_autoInstall"));
    tab_manualInstall = addPage(new ManualInstallWidget, QStringLiteral("tab_manualInstall"));
    tab_autoFixed = addPage(new AutoFixedWidget, QStringLiteral("tab_autoFixed"));
    tab_systemInfo = addPage(new HardwareInfoWidget, QStringLiteral("tab_systemInfo"));
    tab_tutorial = addPage(new TutorialWidget, QStringLiteral("tab_tutorial"));
    tab_corvane = addPage(new QWidget, QStringLiteral("tab_corvane")); // stays an empty page
    ui->stackedWidget->setCurrentIndex(0);
}

void MainWidget::followPageRequest(QWidget* page, const char* signal, const char* slot)
{
    // SIGNAL() puts a code character before the signature.
    if (page->metaObject()->indexOfSignal(signal + 1) < 0)
        return; // a placeholder page asks for nothing
    connect(page, signal, this, slot);
}

void MainWidget::initConnections()
{
    InitManager::instance()->setUserHelp(&userHelp);
    InitManager::instance()->setMainWidget(this);
    QUser::Instance()->online();
    PrinterInfoManager::instance()->update();

    connect(&userHelp, &QUserHelp::signal_avatar, this, &MainWidget::onSetAvatar);
    connect(&userHelp, &QUserHelp::signal_login, this, &MainWidget::onSetUserName);
    connect(&userHelp, &QUserHelp::signal_logout, this, &MainWidget::onLogout);

    connect(ui->btnClose, &QPushButton::clicked, this, &MainWidget::onClose);
    connect(ui->btnMin, &QPushButton::clicked, this, &MainWidget::onMinimize);

    followPageRequest(tab_autoInstall, SIGNAL(signalToManualMode()), SLOT(showManualInstallPage()));
    followPageRequest(tab_autoInstall, SIGNAL(signalToFixedMode()), SLOT(showAutoFixedPage()));

    connect(ui->btnContact, &QPushButton::clicked, this,
        [] { QCommonMethod::openUrl(QStringLiteral("chatwithus"), QString()); });
    connect(ui->btnContact_2, &QPushButton::clicked, this,
        [] { QCommonMethod::openUrl(QStringLiteral("chatwithus"), QString()); });
    connect(ui->btnTutorial, &QPushButton::clicked, this,
        [] { QCommonMethod::openUrl(QStringLiteral("tutorial"), QString()); });
    connect(ui->btnOfficialWebsite, &QPushButton::clicked, this,
        [] { QCommonMethod::openUrl(QStringLiteral("home"), QString()); });

    connect(ui->btnSetting, &QPushButton::clicked, this, [this] { showSettingMenu(QCursor::pos()); });

    const QList<QPushButton*> navigation = {ui->btn_autoInstall, ui->btn_manualInstall, ui->btn_autoFixed,
        ui->btn_systemInfo, ui->btn_tutorial, ui->btn_corvane};
    // The checked button follows the current page.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [navigation](int index) {
        if (index < 0 || index >= navigation.size())
            return;
        if (!navigation.at(index)->isChecked())
            navigation.at(index)->setChecked(true);
    });
    const QList<QWidget*> pages = {tab_autoInstall, tab_manualInstall, tab_autoFixed, tab_systemInfo, tab_tutorial};
    for (int i = 0; i < pages.size(); ++i) {
        QWidget* page = pages.at(i);
        connect(
            navigation.at(i), &QPushButton::clicked, this, [this, page] { ui->stackedWidget->setCurrentWidget(page); });
    }
    connect(ui->btn_corvane, &QPushButton::clicked, this, &MainWidget::onShowCorvane);

    logInfo(__LINE__, L"dev code:");
    logInfo(__LINE__, QUser::Instance()->getDeviceCode().toStdWString());

    userHelp.preLogin();
    userHelp.checkUpdate(false);
}

void MainWidget::initOthers()
{
    trayIcon = nullptr;
    initTrayIcon();
    QCustomUI::setAboutImage(QStringLiteral(":/Images/printerIcon.png"));

    const QPixmap force(QStringLiteral(":/Images/btn_force.svg"));
    for (QObject* child : ui->frame_2->children()) {
        if (!child->inherits("QPushButton"))
            continue;
        if (auto* button = qobject_cast<QIconButton*>(child))
            button->setPixmap(force);
    }

    ui->frameTop->installEventFilter(this);
    ui->frameUser->installEventFilter(this);
    setWindowIcon(QIcon(QStringLiteral(":/Images/printerIcon.png")));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
        | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/MainWidget.css")));

    const QString appName = InitManager::instance()->appName();
    // A second start of the program finds this window by its title.
    setWindowTitle(appName);
    ui->labelTitle->setText(appName + QStringLiteral(" - 快速修复打印机连接问题"));
    ui->labelVersion->setText(QStringLiteral("版本号：V") + Tool::appVersion(3));

    ui->btn_autoFixed->click();
}

void MainWidget::showManualInstallPage()
{
    ui->stackedWidget->setCurrentWidget(tab_manualInstall);
}

void MainWidget::showAutoFixedPage()
{
    ui->stackedWidget->setCurrentWidget(tab_autoFixed);
}

// ---- dragging, painting, the dimming layer

bool MainWidget::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse
        = type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (!mouse)
        return false;
    auto* mouseEvent = static_cast<QMouseEvent*>(event);

    if (watched == ui->frameUser) {
        if (mouseEvent->button() != Qt::LeftButton)
            return false;
        if (type == QEvent::MouseButtonPress) {
            userPressed = true;
        } else if (type == QEvent::MouseButtonRelease && userPressed) {
            userPressed = false;
            onLogin();
        }
        return false;
    }

    if (watched == ui->frameTop) {
        if (type == QEvent::MouseButtonPress && mouseEvent->button() == Qt::LeftButton) {
            dragging = true;
            lastDragPos = mouseEvent->globalPos();
        } else if (type == QEvent::MouseMove && dragging) {
            move(geometry().topLeft() + (mouseEvent->globalPos() - lastDragPos));
            lastDragPos = mouseEvent->globalPos();
        } else if (type == QEvent::MouseButtonRelease && mouseEvent->button() == Qt::LeftButton) {
            dragging = false;
        }
    }
    return false;
}

void MainWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    ShadowedBody::paint(this);
}

void MainWidget::showMask()
{
    if (!maskWidget) {
        maskWidget = new QWidget(this);
        maskWidget->setStyleSheet(QStringLiteral("background-color:rgba(0,0,0,0.6)"));
        maskWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
        maskWidget->resize(width() - 2 * kShadowWidth, height() - 2 * kShadowWidth);
        maskWidget->move(kShadowWidth, kShadowWidth);
    }
    maskWidget->raise();
    maskWidget->show();
}

void MainWidget::hideMask()
{
    if (maskWidget)
        maskWidget->hide();
}

void MainWidget::resizeEvent(QResizeEvent* event)
{
    Q_UNUSED(event)
    if (maskWidget)
        maskWidget->resize(width() - 2 * kShadowWidth, height() - 2 * kShadowWidth);
}

bool MainWidget::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    // A window hidden to the tray comes back when the system is asked to show it.
    if (eventType == "windows_generic_MSG" && message) {
        const auto* msg = static_cast<const WinSim::MSG*>(message);
        if (msg->message == WinSim::WM_SHOWWINDOW && !isVisible()) {
            show();
            Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"when hide show %d", isVisible() ? 1 : 0);
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

// ---- downloader test window

void MainWidget::showDownloaderTest()
{
    DownloadInfo info;
    info.name = QStringLiteral("HP LaserJet M1136");
    info.size = QStringLiteral("20MB");
    info.url = DrvskyScanner::homeUrl().resolved(QUrl(QStringLiteral("driver/m1136.html")));
    // The window owns the downloader and goes when it is closed; the package lands in the download folder.
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(kDownloaderTestSize);
    auto* layout = new QHBoxLayout(window);
    const QString folder = PathSettings::instance()->downloadDir();
    auto* downloader = new DrvskyDownloader(info, folder, window);
    connect(
        downloader, &DrvskyDownloader::signalWebView, window, [layout](MWebView* view) { layout->addWidget(view); });
    window->show();
    downloader->start(folder);
}

// ---- closing

void MainWidget::onMinimize()
{
    showMinimized();
}

void MainWidget::onClose()
{
    reallyClose();
}

void MainWidget::reallyClose()
{
    if (trayIcon && trayIcon->isVisible()) {
        hide();
        return;
    }
    // Each install page closes its open download dialog.
    tab_manualInstall->close();
    tab_autoInstall->close();
    ManualGuideDialog::releaseGuide();
    close();
}

// ---- settings menu

void MainWidget::showSettingMenu(QPoint pos)
{
    // Released after its run, with its actions and shadow: nothing piles up per opening.
    QMenu menu(this);
    styleMenu(&menu, kSettingMenuBlur, kSettingMenuStyle);
    menu.setObjectName(QStringLiteral("settingMenu"));
    menu.addAction(tr("下载目录设置"), this, &MainWidget::showDownloadFolderDialog);
    menu.addAction(tr("显示打印机列表"), this, [] {
        Tool::runCmd({QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("ms-settings:printers")});
    });
    menu.addAction(tr("打开添加打印机"), this, [] { Tool::openPrinterWizard(); });
    menu.addAction(tr("打印测试页"), this, &MainWidget::printTestPage);
    menu.addAction(tr("打开设备管理器"), this, [] {
        Tool::runCmd({QStringLiteral("/c"), QStringLiteral("devmgmt.msc")});
    });
    menu.exec(pos);
}

void MainWidget::showDownloadFolderDialog()
{
    auto* dialog = new SimpleDialog(0, nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->showInParentCenter();
}

void MainWidget::printTestPage()
{
    QString printer = QString::fromUtf8(kFallbackPrinter);
    const QVector<PrinterInfo> printers = PrinterInfoManager::instance()->printerInfos();
    for (const PrinterInfo& info : printers) {
        if (info.isDefault) {
            printer = info.name;
            break;
        }
    }
    // The printer's name is one argument of the program itself: no command interpreter reads it, so
    // "&", "|", quotes or "%" in it are only characters of the name.
    auto* process = new QProcess(this);
    connect(process, &QProcess::errorOccurred, this, [process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        logError(__LINE__, process->errorString().toStdWString());
        process->deleteLater();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [process](int exitCode) {
        Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"print test page exit code: %d", exitCode);
        process->deleteLater();
    });
    process->start(SystemFolder::systemProgram(QStringLiteral("rundll32.exe")),
        {QStringLiteral("printui.dll,PrintUIEntry"), QStringLiteral("/k"), QStringLiteral("/n"), printer});
}

// ---- tray

void MainWidget::initTrayIcon()
{
    if (!systemTrayAvailable())
        return;
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(QIcon(QStringLiteral(":/Images/printerIcon.png")));
    trayIcon->setToolTip(InitManager::instance()->appName());
    trayIcon->show();
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWidget::onTrayIconActivated);
}

void MainWidget::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Context) {
        const QPoint pos = QCursor::pos();
        // Released after its run, with its actions: nothing piles up per opening.
        QMenu menu(this);
        styleMenu(&menu, kTrayMenuBlur, kTrayMenuStyle);
        menu.addAction(tr("打开主窗口"), this, &QWidget::showNormal);
        menu.addAction(tr("退出"), this, [] { quitProgram(); });
        // The window may have gone to the tray just before this click.
        const HiddenFocusLossGuard guard(&menu);
        menu.exec(pos);
    } else if (reason == QSystemTrayIcon::Trigger) {
        if (isHidden()) {
            show();
            activateWindow();
        } else {
            hide();
        }
    }
}

// ---- user area

void MainWidget::onLogin()
{
    if (!QUser::Instance()->isLogin())
        InitManager::instance()->login();
    else
        userHelp.showUserWidget(QCursor::pos());
}

void MainWidget::onSetAvatar(QPixmap avatar)
{
    avatar.save(QStringLiteral("avatar.svg"), nullptr, 100);
    if (avatar.isNull()) {
        logError(__LINE__, L"avatar is null");
        return;
    }
    ui->labelAvatar->setPixmap(avatar);
    ui->labelAvatar->setScaledContents(true);
}

void MainWidget::onSetUserName(QString nickname)
{
    ui->labelNickname->setText(nickname);
}

void MainWidget::onLogout()
{
    ui->labelAvatar->setPixmap(QPixmap(QStringLiteral(":/Images/avatar.svg")));
    ui->labelAvatar->setScaledContents(true);
    ui->labelNickname->setText(tr("登录"));
}

// ---- the companion program

void MainWidget::setCorvanePollInterval(int ms)
{
    corvanePollIntervalMs = ms;
}

void MainWidget::onShowCorvane()
{
    if (!loadingBox) {
        auto* box = new SimpleDialog(1, nullptr);
        loadingBox = box;
        // A child widget from now on, shown inside the window.
        box->setParent(this);
    }
    loadingBox->showInParentCenter();
    if (!pollTimer) {
        pollTimer = new QTimer(this);
        connect(pollTimer, &QTimer::timeout, this, &MainWidget::pollCorvane);
    }
    QTimer::singleShot(kCorvaneLaunchDelayMs, this, &MainWidget::launchCorvane);
}

void MainWidget::launchCorvane()
{
    // An earlier child that has ended is let go; one that still runs is kept until it ends.
    if (corvaneProcess && corvaneProcess->state() == QProcess::NotRunning) {
        corvaneChildren.removeAll(corvaneProcess);
        corvaneProcess->deleteLater();
    }
    auto* process = new QProcess;
    corvaneProcess = process;
    corvaneChildren.append(process);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, process] {
        if (process == corvaneProcess)
            return; // the polls still read what it wrote last
        corvaneChildren.removeAll(process);
        process->deleteLater();
    });

    const QDtaProduct product = QUser::Instance()->getProduct();
    process->setWorkingDirectory(QDir::currentPath());
    process->start(QCoreApplication::applicationDirPath() + QLatin1String(kCorvaneProgram), {product.getId()},
        QIODevice::ReadWrite);
    if (!process->waitForStarted(kCorvaneStartTimeoutMs)) {
        qDebug() << "corvane exe error:" << process->errorString();
        logError(__LINE__, process->errorString().toStdWString());
    }
    pollCount = 0;
    corvaneOutputTail.clear();
    pollTimer->start(corvanePollIntervalMs);
}

void MainWidget::pollCorvane()
{
    const int polls = pollCount++;
    QProcess* process = corvaneProcess;
    const QByteArray marker(kCorvaneMarker);
    bool shown = false;
    if (process) {
        // What a child wrote just before it ended is still read; a marker may be split over two reads.
        const QByteArray output = corvaneOutputTail + process->readAllStandardOutput();
        shown = output.contains(marker);
        corvaneOutputTail = shown ? QByteArray() : output.right(marker.size() - 1);
    }
    if (shown) {
        releaseLoadingBox();
        pollTimer->stop();
        qDebug() << "loading dialog hide";
        logInfo(__LINE__, L"loading dialog hide");
        return;
    }
    if (!process || process->state() != QProcess::Running) {
        pollTimer->stop();
        releaseLoadingBox();
        if (!process || process->error() == QProcess::FailedToStart) {
            logError(__LINE__, L"corvane did not start");
        } else {
            Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
                L"corvane ended before its window showed, exit code %d", process->exitCode());
        }
        return;
    }
    if (polls > kCorvanePollLimit) {
        pollTimer->stop();
        releaseLoadingBox();
        logError(__LINE__, L"corvane start time out");
    }
}

void MainWidget::releaseLoadingBox()
{
    if (!loadingBox)
        return;
    loadingBox->hide();
    loadingBox->deleteLater();
    loadingBox = nullptr;
}

void MainWidget::endCorvaneChildren()
{
    corvaneProcess = nullptr;
    // Taken out first: a child that ends below would otherwise take itself out of the list being walked.
    const QList<QPointer<QProcess>> children = std::exchange(corvaneChildren, {});
    for (const QPointer<QProcess>& child : children) {
        if (!child)
            continue;
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(kChildKillWaitMs);
        }
        delete child.data();
    }
}
