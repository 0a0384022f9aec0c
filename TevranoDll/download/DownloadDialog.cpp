/*
 * Carries one driver through download, install and hand-over, moving between the pages of a
 * stacked widget. prepare() picks a downloader by the URL's host and connects its reports.
 * onStartDownload() starts the transfer together with a stall watchdog. The Transfer state decides
 * which later reports still count, and endTransfer() disconnects the downloader so that nothing
 * arrives after the end. Once the package is whole, onInstall() runs a DriverInstallTask on the
 * thread pool, which may ask whether an unsigned installer may run. On success the dialog hides,
 * shows InstallFinshDialog over the main window and, when that closes, launches Tandrel.exe
 * elevated.
 */
#include "download/DownloadDialog.h"

#include "core/AppConfig.h"
#include "dialog/UiScale.h"
#include "download/DownloadPacing.h"
#include "download/InstallFinshDialog.h"
#include "FileInfoHelper.h"
#include "http/HttpRequest.h"
#include "install/DriverInstallTask.h"
#include "install/ZipArchiveExtracter.h"
#include "log/ZorvikLogger.h"
#include "QUIScale.h"
#include "settings/InitManager.h"
#include "settings/PathSettings.h"
#include "Shell.h"
#include "system/Tool.h"
#include "SystemInfo.h"
#include "tasks/ThreadPool.h"
#include "ui_DownloadDialog.h"
#include "web/DrvskyDownloader.h"
#include "web/FastDownloader.h"
#include "web/OwnResourceDownloader.h"
#include "widgets/GMsgBox.h"
#include "widgets/QToolTipWidget.h"
#include "Windows.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLayout>
#include <QProcess>
#include <QUrl>

namespace {
// Pages of the stacked widget.
constexpr int kPageStart = 0;
constexpr int kPageProgress = 1;
constexpr int kPageDownloaded = 2;
constexpr int kPageInstalling = 3;
constexpr int kPageInstalled = 4;
constexpr int kPageSelect = 5;
constexpr int kPageArchiver = 6;

// Width in unscaled pixels beyond which the driver name is elided; elidedName() scales it before
// use.
constexpr int kNameWidth = 200;
// The unsigned-installer question takes at most two lines of the message box.
constexpr int kQuestionLines = 2;
// 356400 seconds is the longest time formatTime() prints, which keeps the hours at two digits.
constexpr qint64 kMaxShownSeconds = 99 * 3600;
constexpr qint64 kKilo = 1024;
constexpr qint64 kMega = 1024 * 1024;
constexpr qint64 kGiga = 1024 * 1024 * 1024;
constexpr int kProgressDone = 100;
// The finished page is shown from the event loop, after onInstallFinished() has returned and its
// signal has been emitted.
constexpr int kShowFinishedDelayMs = 1;

// What the downloaders report for a cancelled transfer.
const QString kCancelledReason = QStringLiteral("下载被取消");
// Appended to the configured archiver host in downloadArchiver().
const QString kArchiverPath = QStringLiteral("/Parrock/Parrock.zip");

// Gives the wide strings that the logger's %s and the WinSim calls take.
std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// The main window, parent of the post-install checks.
QWidget* mainWindow()
{
    const WId id = InitManager::instance()->mainWindowId();
    // An id of zero means no main window is known; the finish dialog then has no parent.
    return id ? QWidget::find(id) : nullptr;
}
} // namespace

DownloadDialog::DownloadDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DownloadDialog)
{
    ui->setupUi(this);
    UiScale::apply(this);
    initConnections();
    initOthers();
}

DownloadDialog::~DownloadDialog()
{
    qDebug() << "download dialog destroy";
    // Stopping the watchdog and answering a waiting installer come before ui is deleted, because
    // both can reach the dialog's state.
    stallTimer.stop();
    // An installer that still waits for the user's answer runs no more.
    if (const std::shared_ptr<DriverInstallTask> task = installTask.lock())
        task->onConfirmUnsigned(false);
    // The QPointer is null once the dialog has already gone, so the delete then does nothing.
    delete installFinshDialog.data();
    // Disconnecting first keeps reports sent while the downloader is released from reaching a
    // dialog that is being destroyed.
    if (downloader)
        disconnect(downloader.get(), nullptr, this, nullptr);
    downloader.reset();
    delete ui;
}

void DownloadDialog::initConnections()
{
    // The header frame is the drag handle of the frameless window; see eventFilter().
    ui->frameHeader->installEventFilter(this);
    connectButtons();
    connect(&stallTimer, &QTimer::timeout, this, &DownloadDialog::checkStall);
}

void DownloadDialog::initOthers()
{
    // The frame of the printer picture is never narrower than the picture, and the form leaves both the picture
    // and the pages beside it their room within its own size at every scale.
    ui->horizontalLayout_3->setSizeConstraint(QLayout::SetMinimumSize);
    ui->labelFileSize->hide();
    setAttribute(Qt::WA_TranslucentBackground);
    // The window has no system title bar; the header frame stands in for it.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/DownloadDialog.css")));
    installEventFilter(this);
    ui->btnClearDisk->hide();
    ui->labelTip->hide();
    setWindowTitle(QStringLiteral("下载与安装"));
    setWindowIcon(QIcon(QStringLiteral(":/Images/printerIco2.ico")));
}

void DownloadDialog::connectButtons()
{
    connect(ui->btnClose, &QPushButton::clicked, this, &DownloadDialog::onBtnClose);
    connect(ui->btnSelect, &QPushButton::clicked, this, &DownloadDialog::onSelectDir);
    connect(ui->btnStartDownload, &QPushButton::clicked, this, &DownloadDialog::onStartDownload);
    connect(ui->btnClearDisk, &QPushButton::clicked, this, &DownloadDialog::onClearDisk);
    connect(ui->btnPause, &QPushButton::clicked, this, &DownloadDialog::onDownloadCtrl);
    connect(ui->btnOpenDir, &QPushButton::clicked, this, &DownloadDialog::onOpenDownloadDir);
    connect(ui->btnStartInstall, &QPushButton::clicked, this, &DownloadDialog::onInstall);
    connect(ui->btnOpenDir_2, &QPushButton::clicked, this, &DownloadDialog::onOpenInstallDir);
    connect(ui->btnSelectPrinter, &QPushButton::clicked, this, [this] { selectDevice(false); });
    connect(ui->btnSelectScaner, &QPushButton::clicked, this, [this] { selectDevice(true); });
    connect(ui->btnTandrel, &QPushButton::clicked, this, [] { Tool::openPrinterWizard(); });
}

void DownloadDialog::connectDownloader()
{
    // Every report from the downloader lands in this dialog; endTransfer() and prepare() cut all
    // of them at once with one disconnect.
    BaseDownloader* source = downloader.get();
    connect(source, &BaseDownloader::signalDownloadProgress, this, &DownloadDialog::onDownloadProgress);
    connect(source, &BaseDownloader::signalSpeed, this, &DownloadDialog::onSpeed);
    connect(source, &BaseDownloader::signalErr, this, &DownloadDialog::onDownloadFail);
    connect(source, &BaseDownloader::signalFinished, this, &DownloadDialog::onDownloadFinished);
    connect(source, &BaseDownloader::signalShowSelect, this, &DownloadDialog::onSwitchDevSelect);
    // totalSize feeds diskFull() and the completeness check in onDownloadFinished(); costSec feeds
    // the average speed.
    connect(source, &BaseDownloader::signalTotalSize, this, [this](qlonglong size) { totalSize = size; });
    connect(source, &BaseDownloader::signalCostSec, this, [this](int sec) { costSec = sec; });
}

void DownloadDialog::start(DownloadInfo info)
{
    prepare(std::move(info));
    qDebug() << "start download:" << this->info.url.toString();
    // Blocks until the dialog hides, which happens on failure, on close or after a successful
    // install.
    exec();
    qDebug() << "close";
}

void DownloadDialog::prepare(DownloadInfo info)
{
    this->info = std::move(info);
    downloadDir = PathSettings::instance()->downloadDir();

    // Hosts are compared decoded and in lower case. The !host.isEmpty() tests keep a URL without a
    // host from matching an empty configured host; such a URL gets the FastDownloader.
    const QString host = this->info.url.host(QUrl::FullyDecoded).toLower();
    const QString fileHost = AppConfig::getString(QStringLiteral("fileHost")).toLower();
    const QString siteHost = QUrl(AppConfig::getString(QStringLiteral("drvskySite"))).host(QUrl::FullyDecoded).toLower();
    // A second prepare() replaces the downloader; disconnecting the old one first leaves only the
    // new one's reports.
    if (downloader)
        disconnect(downloader.get(), nullptr, this, nullptr);
    if (!host.isEmpty() && host == fileHost) {
        Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"use OwnResourceDownloader");
        downloader = std::make_shared<OwnResourceDownloader>(this->info, downloadDir, this);
    } else if (!host.isEmpty() && host == siteHost) {
        Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"use DrvskyDownloader");
        downloader = std::make_shared<DrvskyDownloader>(this->info, downloadDir, this);
    } else {
        Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"use FastDownloader");
        downloader = std::make_shared<FastDownloader>(this->info, downloadDir, this);
    }
    connectDownloader();
    updateSpaceTip();

    ui->lineEditPath->setText(downloadDir);
    ui->labelTitle->setText(elidedName(), this->info.name);
    showTimeLeft(QStringLiteral("00:00:00"));
}

QString DownloadDialog::elidedName() const
{
    // Polishing first applies the stylesheet font, so the width is measured with the font that
    // will be shown.
    ui->labelTip->ensurePolished();
    const QFontMetrics metrics(ui->labelTip->font());
    const int width = UiScale::scaled(kNameWidth);
    if (metrics.horizontalAdvance(info.name) > width)
        return metrics.elidedText(info.name, Qt::ElideRight, width);
    return info.name;
}

void DownloadDialog::updateSpaceTip()
{
    // The tip is shown only while the space check fails; onStartDownload() asks again before
    // starting.
    if (InitManager::instance()->isDiskSpaceEnough()) {
        ui->labelTip->hide();
    } else {
        ui->labelTip->setText(tr("磁盘空间小于500MB，请清理空间后重新开始!"));
        ui->labelTip->show();
    }
}

bool DownloadDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A header event used by the drag is consumed; all other events take the normal path.
    if (watched == ui->frameHeader && drag.handle(this, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void DownloadDialog::onStartDownload()
{
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"download dialog start download");
    // One dialog downloads one package once.
    if (transfer != Transfer::Idle || !downloader)
        return;
    lastProgress = 0;
    lastReceived = 0;
    // The folder is taken from the line edit, which the user may have typed into, and is saved as
    // the new default.
    downloadDir = ui->lineEditPath->text();
    FileInfoHelper::createDir(downloadDir);
    PathSettings::instance()->setDownloadDir(downloadDir);
    // On this early return transfer is still Idle, so the user can free space and press the button
    // again.
    if (!InitManager::instance()->isDiskSpaceEnough()) {
        GMsgBox::showError(tr("磁盘空间小于500MB, 请清理空间后重新开始!"), 1);
        return;
    }
    running = true;
    transfer = Transfer::Running;
    ui->btnSelect->setEnabled(false);
    ui->labelSpeed->setText(tr("%1/s").arg(formatSize(0)));
    ui->stackedWidget->setCurrentIndex(kPageProgress);
    // The first stall check comes one whole period after the start.
    stallTimer.start(DownloadPacing::stallCheckMs());
    startDownloader();
}

void DownloadDialog::startDownloader()
{
    FileInfoHelper::createDir(downloadDir);
    ui->labelFileSize->setToolTip(downloadDir);
    ui->progressBar->setToolTip(downloadDir);
    // The folder is passed again because the user may have changed it after prepare() built the
    // downloader.
    downloader->start(downloadDir);
}

qint64 DownloadDialog::receivedBytes() const
{
    return downloader ? downloader->receivedBytes() : 0;
}

bool DownloadDialog::diskFull() const
{
    const std::wstring folder = wide(downloadDir);
    WinSim::ULARGE_INTEGER available;
    // A volume that cannot be asked is left to the transfer itself.
    if (!WinSim::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return false;
    // With a total of 100 MB and 60 MB received, 40 MB must be free. An unknown total, or one
    // already reached, asks for a single byte, so only a volume with no free bytes counts as full.
    const qint64 rest = totalSize > 0 ? qMax<qint64>(totalSize - receivedBytes(), 1) : 1;
    return static_cast<qint64>(available.QuadPart) < rest;
}

void DownloadDialog::checkStall()
{
    // Pausing, finishing or ending the transfer makes the next tick stop the timer here.
    if (transfer != Transfer::Running) {
        stallTimer.stop();
        return;
    }
    // Until the engine has taken the download, the page flow is bounded by the downloader itself.
    if (!downloader || downloader->filePath().isEmpty())
        return;
    if (!QFileInfo(downloadDir).isDir()) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"download folder is gone: %s",
            wide(downloadDir).c_str());
        cancelTransfer();
        // An empty message makes onDownloadFail() show the generic network-or-disk text.
        onDownloadFail(QString());
        return;
    }
    if (diskFull()) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"download folder's volume is full");
        cancelTransfer();
        onDownloadFail(QString());
        return;
    }
    const qint64 received = receivedBytes();
    // No new byte arrived during a whole watchdog period, so the transfer counts as stalled.
    if (received == lastReceived) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"download timeout");
        cancelTransfer();
        onDownloadFail(QString());
        return;
    }
    lastReceived = received;
    lastProgress = ui->progressBar->value();
}

void DownloadDialog::endTransfer()
{
    stallTimer.stop();
    // Finished is kept so that onInstall() still accepts the package; every other state becomes
    // Ended.
    if (transfer != Transfer::Finished)
        transfer = Transfer::Ended;
    if (downloader)
        disconnect(downloader.get(), nullptr, this, nullptr);
}

void DownloadDialog::cancelTransfer()
{
    // This is read before endTransfer() changes the state: a finished download is not stopped, so
    // its file stays.
    const bool underway = transfer != Transfer::Finished;
    endTransfer();
    if (underway && downloader)
        downloader->stop();
}

void DownloadDialog::onDownloadProgress(int progress, qlonglong leftSec)
{
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"download dialog progress=%d", progress);
    // A pause asked for before the engine had taken the download holds from its first report on.
    if (transfer == Transfer::Paused)
        downloader->pause();
    ui->progressBar->setValue(progress);
    // A negative or too large time left shows as "未知".
    showTimeLeft(formatTime(leftSec));
}

void DownloadDialog::showTimeLeft(const QString& time)
{
    const QString line = tr("%1 - 预计下载时间: %2");
    // The same line is built twice, once with the elided name and once with the full name.
    ui->labelTitle_2->setText(line.arg(elidedName(), time), line.arg(info.name, time));
}

QString DownloadDialog::formatTime(qint64 seconds)
{
    // 3725 seconds gives 1 hour, 125 % 3600 / 60 = 2 minutes and 3725 % 60 = 5 seconds, shown as
    // "01:02:05".
    if (seconds < 0 || seconds > kMaxShownSeconds)
        return tr("未知");
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

QString DownloadDialog::formatSize(qint64 bytes)
{
    const double value = static_cast<double>(bytes);
    // The comparisons are strict, so exactly 1024 bytes gives "0KB", 1536 gives "1.50KB" and
    // 1048576 gives "1024.00KB".
    if (bytes > kGiga)
        return QStringLiteral("%1GB").arg(QString::number(value / kGiga, 'f', 2));
    if (bytes > kMega)
        return QStringLiteral("%1MB").arg(QString::number(value / kMega, 'f', 2));
    if (bytes > kKilo)
        return QStringLiteral("%1KB").arg(QString::number(value / kKilo, 'f', 2));
    return QStringLiteral("0KB");
}

void DownloadDialog::onSpeed(qlonglong speed)
{
    qDebug() << speed;
    // Speed reports that arrive while paused or after the end do not overwrite the "0KB/s" or the
    // last value.
    if (transfer != Transfer::Running)
        return;
    // The speed the transfer really has, measured over the last second.
    ui->labelSpeed->setText(tr("%1/s").arg(formatSize(speed)));
}

void DownloadDialog::onDownloadFinished()
{
    // A second finished report, or one after the end, is ignored.
    if (transfer != Transfer::Running && transfer != Transfer::Paused)
        return;
    // Only a whole package counts as downloaded.
    const QFileInfo file(downloader->filePath());
    // With a known total of 5000000 bytes, a file of 4999000 bytes fails. If no total was ever
    // reported, only the file's existence is checked.
    if (!file.isFile() || (totalSize > 0 && file.size() != totalSize)) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"downloaded file missing or incomplete: %s",
            wide(file.filePath()).c_str());
        onDownloadFail(QString());
        return;
    }
    stallTimer.stop();
    transfer = Transfer::Finished;
    // Setting costSec to at least 1 keeps the division below from dividing by zero; 10 MB in 4
    // seconds shows "2.50MB/s".
    if (costSec < 1)
        costSec = 1;
    const qint64 bytes = totalSize > 0 ? totalSize : file.size();
    const qint64 average = bytes / costSec;
    ui->label_8->setText(tr("平均速度%1/s").arg(formatSize(average)));
    ui->label_7->hide();
    ui->stackedWidget->setCurrentIndex(kPageDownloaded);
}

void DownloadDialog::onDownloadFail(QString errMsg)
{
    Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"download fail: %s", wide(errMsg).c_str());
    // The transfer is ended first, so no report can arrive while the message box is open.
    endTransfer();
    if (errMsg == kCancelledReason)
        GMsgBox::showInfo(nullptr, tr("下载已取消"), QString());
    else if (errMsg.isEmpty())
        GMsgBox::showError(tr("对不起，下载失败，请检查网络或者磁盘空间是否足够!"), 1);
    else
        GMsgBox::showError(QStringLiteral("对不起，下载失败，") + errMsg, 1);
    // Hiding ends exec() in start(). The transfer is now Ended, so the start page cannot begin
    // another download.
    hide();
    ui->stackedWidget->setCurrentIndex(kPageStart);
}

void DownloadDialog::onDownloadCtrl()
{
    if (transfer != Transfer::Running && transfer != Transfer::Paused)
        return;
    // The state changes first: the engine may report progress from inside pause() or resume().
    if (running) {
        transfer = Transfer::Paused;
        stallTimer.stop();
        downloader->pause();
        ui->btnPause->setText(tr("继续"));
        // A paused download receives nothing.
        ui->labelSpeed->setText(tr("%1/s").arg(formatSize(0)));
    } else {
        transfer = Transfer::Running;
        // A paused download received nothing; the watchdog starts counting afresh.
        lastReceived = receivedBytes();
        downloader->resume();
        ui->btnPause->setText(tr("暂停"));
        stallTimer.start(DownloadPacing::stallCheckMs());
    }
    running = !running;
    // The folder can be changed only while paused.
    ui->btnSelect->setEnabled(!running);
}

void DownloadDialog::onSelectDir()
{
    if (running)
        return;
    QString folder = QFileDialog::getExistingDirectory(nullptr, tr("选择下载目录"), downloadDir,
        QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    // The trailing slash is dropped so that the "%1/%2" joins used later do not double it.
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    ui->lineEditPath->setText(folder);
    downloadDir = folder;
    PathSettings::instance()->setDownloadDir(downloadDir);
    updateSpaceTip();
    FileInfoHelper::createDir(downloadDir);
}

void DownloadDialog::onSwitchDevSelect()
{
    ui->stackedWidget->setCurrentIndex(kPageSelect);
}

void DownloadDialog::selectDevice(bool isScan)
{
    // Only a FastDownloader takes the device choice; with any other downloader the dialog just
    // returns to the progress page.
    if (auto* fast = qobject_cast<FastDownloader*>(downloader.get()))
        fast->onSelectDev(isScan);
    ui->stackedWidget->setCurrentIndex(kPageProgress);
}

void DownloadDialog::onInstall()
{
    // Only a package that arrived whole is installed, and only once.
    if (transfer != Transfer::Finished || installing)
        return;
    installing = true;
    ui->labelTitle_3->setText(tr("%1安装中").arg(info.name));
    ui->stackedWidget->setCurrentIndex(kPageInstalling);
    const QString packagePath = downloader->filePath();
    // The task has no parent and is shared with the pool. The dialog keeps only a weak_ptr, so it
    // never keeps the task alive, and lock() returns null once the pool has released it.
    auto task = std::make_shared<DriverInstallTask>(packagePath, downloadDir, nullptr);
    // The task object lives in the dialog's thread, so signals it emits from a pool thread are
    // queued to the dialog's thread.
    connect(task.get(), &QBaseTask::signalFailed, this, &DownloadDialog::onInstallFail);
    connect(task.get(), &QBaseTask::signalFinished, this, &DownloadDialog::onInstallFinished);
    connect(task.get(), &QBaseTask::signalProgress, this, &DownloadDialog::onInstallProgress);
    connect(task.get(), &DriverInstallTask::signalConfirmUnsigned, this, &DownloadDialog::onConfirmUnsigned);
    installTask = task;
    ThreadPool::instance()->enqueue(task);
}

void DownloadDialog::onConfirmUnsigned(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // However long the package names its installer, the question fits the box: the box cuts the name in its
    // middle, so that it keeps its beginning and its extension.
    const bool run
        = GMsgBox::showQuestion(this, tr("安装程序“%1”没有可信的数字签名，确定要运行它吗？"), name, kQuestionLines)
        == 1;
    // This is remembered so that onInstallFail() can tell a refusal apart from an ordinary
    // failure.
    unsignedRefused = !run;
    Zorvik::logger::write(run ? Zorvik::logger::Info : Zorvik::logger::Error, __FILE__, __LINE__,
        run ? L"user allowed the unsigned installer %s" : L"user refused the unsigned installer %s",
        wide(name).c_str());
    // The task may already have been released; then there is nobody left to answer.
    if (const std::shared_ptr<DriverInstallTask> task = installTask.lock())
        task->onConfirmUnsigned(run);
}

void DownloadDialog::onInstallProgress(int progress)
{
    ui->progressBarInstall->setValue(progress);
}

void DownloadDialog::onInstallFail(FailFlags failFlag)
{
    // Both kinds of failure end the same way; only the message depends on unsignedRefused.
    Q_UNUSED(failFlag)
    installing = false;
    if (unsignedRefused)
        GMsgBox::showError(tr("已取消安装：安装程序没有可信的数字签名。"), 1);
    else
        GMsgBox::showError(tr("对不起，安装失败!"), 1);
    onClose();
}

void DownloadDialog::onInstallFinished()
{
    installing = false;
    ui->progressBarInstall->setValue(kProgressDone);
    // signalInstallFinished is emitted before the finished page and the finish dialog appear.
    QTimer::singleShot(kShowFinishedDelayMs, this, [this] { showInstallFinished(); });
    emit signalInstallFinished();
}

void DownloadDialog::showInstallFinished()
{
    // The main window is brought forward before the finish dialog opens over it.
    WinSim::SetForegroundWindow(reinterpret_cast<WinSim::HWND>(InitManager::instance()->mainWindowId()));
    ui->stackedWidget->setCurrentIndex(kPageInstalled);
    // Hiding ends the modal run in start() while the finish dialog stays up.
    setVisible(false);
    // Any earlier finish dialog that is still open is deleted, so only one exists.
    delete installFinshDialog.data();
    installFinshDialog = new InstallFinshDialog(mainWindow());
    // Closing the finish dialog launches Tandrel and then closes this dialog.
    connect(installFinshDialog.data(), &InstallFinshDialog::windowClosed, this, &DownloadDialog::startTandrel);
    installFinshDialog->show();
}

void DownloadDialog::startTandrel()
{
    const std::wstring path = wide(QCoreApplication::applicationDirPath() + QStringLiteral("/Tandrel.exe"));
    // The result is not looked at: a refused elevation or a missing helper changes nothing here.
    WinSim::ShellExecuteW(nullptr, L"runas", path.c_str(), nullptr, nullptr, WinSim::SW_HIDE);
    onClose();
}

void DownloadDialog::onClose()
{
    // A running or paused download is stopped; a finished one keeps its file.
    cancelTransfer();
    ui->stackedWidget->setCurrentIndex(kPageStart);
    ui->progressBar->setValue(0);
    ui->progressBarInstall->setValue(0);
    hide();
}

void DownloadDialog::onBtnClose()
{
    // The box is deleted when this method returns, and its connections go with it.
    std::unique_ptr<QToolTipWidget> box(new QToolTipWidget(nullptr));
    box->setBtnOpera1(tr("确定"), true);
    box->setBtnOpera2(tr("取消"), true);
    box->hideDetailText();
    box->setTipText(tr("确定要退出下载吗？"));
    QToolTipWidget* shown = box.get();
    connect(shown, &QToolTipWidget::signal_opera1, this, [this] { onClose(); });
    // "取消" closes only the box; the download goes on.
    connect(shown, &QToolTipWidget::signal_opera2, shown, &QBaseDialog::onClose);
    box->execActivated();
}

void DownloadDialog::onOpenDownloadDir()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(downloadDir));
}

void DownloadDialog::onOpenInstallDir()
{
    // For the name "HP123.zip", "downloadDir/HP123" is opened if it exists; baseName() cuts at the
    // first dot, so "a.b.zip" looks for "a". Otherwise the download folder is opened.
    const QString folder = QStringLiteral("%1/%2").arg(downloadDir, QFileInfo(info.name).baseName());
    if (QDir(folder).exists())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(downloadDir));
}

void DownloadDialog::onClearDisk()
{
    // The folder goes to the program as an argument of its own, never through a command line.
    QProcess::startDetached(QStringLiteral("explorer"), {QDir::toNativeSeparators(downloadDir)});
}

void DownloadDialog::downloadArchiver()
{
    archiverPackagePath = InitManager::instance()->unzipDir() + QStringLiteral("/Parrock.zip");
    // Removing an earlier package first means the zip that is extracted always comes from this
    // request.
    QFile::remove(archiverPackagePath);
    HttpRequest request;
    request.setUrl(QStringLiteral("http://%1%2")
                       .arg(AppConfig::getString(QStringLiteral("archiverDownloadHost")), kArchiverPath));
    request.setDownloadFile(archiverPackagePath);
    const ReplyPtr reply = request.send(2, 1);
    connect(reply.get(), &HttpReply::finished, this, &DownloadDialog::onParrockDownloadFinished);
    connect(reply.get(), &HttpReply::progress, this, &DownloadDialog::onParrockDownloadProgress);
}

void DownloadDialog::onParrockDownloadProgress(qlonglong cur, qlonglong total)
{
    // The download fills the first half of the bar: 30 of 60 bytes gives 25.
    ui->stackedWidget->setCurrentIndex(kPageArchiver);
    ui->labelTitle_4->setText(QStringLiteral("安装Parrock中..."));
    if (total <= 0)
        return;
    const int value = static_cast<int>(static_cast<double>(cur) / total * 50);
    // setValue() is called only when the value changes.
    if (ui->progressBarParrock->value() != value)
        ui->progressBarParrock->setValue(value);
}

void DownloadDialog::onParrockDownloadFinished(ReplyPtr reply)
{
    // A missing reply shows the code 0 in the message.
    if (!reply || reply->httpCode() != 200 || reply->resultCode() != 0) {
        GMsgBox::showError(QStringLiteral("对不起，下载失败：") + QString::number(reply ? reply->httpCode() : 0), 1);
        onClose();
        return;
    }
    // Both paths are given to the extractor with backslashes.
    const QString unzipDir = QString(InitManager::instance()->unzipDir()).replace(QLatin1Char('/'), QLatin1Char('\\'));
    archiverPackagePath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    auto task = std::make_shared<ZipArchiveExtracter>(archiverPackagePath, unzipDir, nullptr);
    connect(task.get(), &ZipArchiveExtracter::signalProgress, this, &DownloadDialog::onUnpackParrockProgress);
    // A successful unpack changes nothing here; the archiver page stays shown.
    connect(task.get(), &ZipArchiveExtracter::signalSuccess, this, [] {});
    connect(task.get(), &ZipArchiveExtracter::signalFail, this, &DownloadDialog::onUnpackParrockFailed);
    ThreadPool::instance()->enqueue(task);
}

void DownloadDialog::onUnpackParrockProgress(qlonglong cur, qlonglong total)
{
    ui->labelTitle_4->setText(QStringLiteral("安装Parrock中..."));
    if (total <= 0)
        return;
    // Unpacking fills the second half of the bar: 30 of 60 gives 75, and the end gives 100.
    const int value = static_cast<int>(static_cast<double>(cur) / total * 50 + 50);
    if (ui->progressBarParrock->value() != value)
        ui->progressBarParrock->setValue(value);
}

void DownloadDialog::onUnpackParrockFailed(QString errMsg)
{
    GMsgBox::showError(QStringLiteral("对不起，安装失败:") + errMsg, 1);
    onClose();
}
