#pragma once

#include "dialog/WindowDrag.h"
#include "http/HttpReply.h"
#include "net/DownloadInfo.h"
#include "tasks/FailFlags.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class BaseDownloader;
class DriverInstallTask;
class InstallFinshDialog;
class QEvent;

namespace Ui {
class DownloadDialog;
}

// The modal window that downloads one found driver into the download folder through a page-driven
// downloader, installs it on the task pool and hands over to the post-install checks. Made without parent by
// an install page for one driver; start() returns once the dialog is hidden.
class DownloadDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DownloadDialog(QWidget* parent = nullptr);
    ~DownloadDialog() override;

    // Fills the dialog for the driver, makes its downloader and runs the dialog modally; returns once the
    // dialog has been hidden. The download begins when the user presses "开始下载".
    void start(DownloadInfo info);
    // start() without the modal run, for a caller that shows the dialog itself.
    void prepare(DownloadInfo info);

    // "1.50KB", "5.00GB"; 1024 bytes or fewer (and negative counts) give "0KB".
    static QString formatSize(qint64 bytes);
    // "hh:mm:ss" up to 99 hours; more, or a negative (unknown) time, gives "未知".
    static QString formatTime(qint64 seconds);

signals:
    // The driver installation finished successfully; the post-install checks follow 1 ms later.
    void signalInstallFinished();

public slots:
    void onSelectDir();
    void onStartDownload();
    void onDownloadProgress(int progress, qlonglong leftSec);
    void onSpeed(qlonglong speed);
    void onDownloadFinished();
    void onDownloadFail(QString errMsg);
    void onDownloadCtrl();
    void onSwitchDevSelect();

    void onInstall();
    void onInstallProgress(int progress);
    void onInstallFinished();
    void onInstallFail(FailFlags failFlag);
    void onClose();
    void onBtnClose();
    void onOpenDownloadDir();
    void onOpenInstallDir();
    void onClearDisk();

    void onParrockDownloadFinished(ReplyPtr reply);
    void onParrockDownloadProgress(qlonglong cur, qlonglong total);
    void onUnpackParrockProgress(qlonglong cur, qlonglong total);
    void onUnpackParrockFailed(QString errMsg);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // The install task found an installer without a trusted signature: the user decides whether it runs.
    void onConfirmUnsigned(const QString& path);

private:
    // Where the transfer stands; reports that come after its end are not the dialog's business any more.
    enum class Transfer { Idle, Running, Paused, Finished, Ended };

    void initConnections();
    // The stall watchdog's look at the transfer, at every period of its timer.
    void checkStall();
    void initOthers();
    void connectButtons();
    void connectDownloader();
    void startDownloader();
    void updateSpaceTip();
    void showInstallFinished();
    void startTandrel();
    void downloadArchiver();

    // Ends the transfer as far as the dialog is concerned: no more watchdog, no more reports.
    void endTransfer();
    // endTransfer() and the downloader's transfer cancelled.
    void cancelTransfer();
    // The volume of the download folder cannot take the rest of the package.
    bool diskFull() const;
    qint64 receivedBytes() const;
    QString elidedName() const;
    // The name and the time left in the progress page's title.
    void showTimeLeft(const QString& time);
    void selectDevice(bool isScan);

    Ui::DownloadDialog* ui = nullptr;
    DownloadInfo info;
    WindowDrag drag;
    QString downloadDir;
    bool running = false;
    std::shared_ptr<BaseDownloader> downloader;
    qint64 totalSize = 0;
    int costSec = 0;
    QString archiverPackagePath;
    QPointer<InstallFinshDialog> installFinshDialog;
    QTimer stallTimer;
    int lastProgress = 0;

    Transfer transfer = Transfer::Idle;
    qint64 lastReceived = 0;
    bool installing = false;
    bool unsignedRefused = false;
    std::weak_ptr<DriverInstallTask> installTask;
};
