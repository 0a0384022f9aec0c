#pragma once

#include "net/DownloadInfo.h"
#include "web/WebControl.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

class QWebEngineDownloadItem;

// Downloads a driver package through the browser engine: loads the row's URL in a hidden view, lets the
// subclass make the page offer the download, accepts it into the download folder and reports progress,
// remaining time, errors and the end. It takes only the download that its own pages offer first (and that
// same download again each time the engine resumes it); once it has been offered the page flow is over.
class BaseDownloader : public WebControl
{
    Q_OBJECT
public:
    BaseDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent = nullptr);
    ~BaseDownloader() override;

    void start(const QString& destDir);
    void pause();
    void resume();
    void stop();
    QString filePath() const { return m_filePath; }
    // Bytes of the package received so far (0 before the engine has taken the download).
    qint64 receivedBytes() const { return received; }

    static QString readFile(const QString& path);

    // Seconds a page may take from start until the engine offers the download (settings "webPageTimeout").
    static double pageTimeoutSeconds();

signals:
    void signalDownloadProgress(int progress, qlonglong leftSec);
    void signalFinished();
    void signalErr(const QString& errReason);
    void signalSpeed(qlonglong speed);
    void signalTotalSize(qlonglong totalSize);
    void signalCostSec(int sec);
    void signalShowSelect();

public slots:
    virtual void onDownloadDriver(QWebEngineDownloadItem* download);
    void onLoadFinished(bool ok) override;
    void onLoadStarted() override;
    virtual void onLoadProcess(int process);
    void onTimeOut();
    void onProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    virtual void onFinished();
    void onStatChange(int stat);

protected:
    // Stops the tick timer, then reports the end unless the item was interrupted or cancelled.
    void finishCommon();
    // Ends a page flow that never brought a download (time-out, no usable link, stop).
    void failPage(const QString& reason);
    bool pageFailed() const { return m_failed; }
    // The page flow is over: it failed, or the engine has offered the download (no more clicks or reloads).
    bool pageFlowEnded() const { return m_failed || m_offered; }

    QUrl url;
    QString destDir;
    // The engine owns the item and may delete it (at exit, or once this downloader dropped it).
    QPointer<QWebEngineDownloadItem> item;
    qint64 totalSize = 0;
    qint64 received = 0;
    qint64 lastTickReceived = 0;
    qint64 speed = 0;
    std::shared_ptr<QTimer> timer;
    int costSec = 1;
    QString m_filePath;
    QStringList choices;
    DownloadInfo info;
    int interruptCount = 0;

private:
    void onPageTimeout();
    // Makes download the followed item (a first offer or the same download resumed) and accepts it.
    void follow(QWebEngineDownloadItem* download);
    // Ends the download in the engine as well: an interrupted item only changes its own state on cancel.
    void dropItem();
    // Deletes the items the engine left behind for this download once it has ended (see follow()).
    void releaseReplaced();
    // The interrupt reason as text; the engine's own text is only asked for the reasons it knows.
    static QString interruptCause(const QWebEngineDownloadItem& download);

    QTimer m_pageTimer;
    bool m_failed = false;
    bool m_offered = false;
    bool m_dropped = false;
    quint32 m_itemId = 0;
    QList<QPointer<QWebEngineDownloadItem>> m_replaced;
};
