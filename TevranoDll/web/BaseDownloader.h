#pragma once

#include "net/DownloadInfo.h"
#include "web/WebControl.h"

#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

class QWebEngineDownloadItem;

// Downloads a driver package through the browser engine: loads the row's URL in a hidden view, lets the
// subclass make the page offer the download, accepts it into the download folder and reports progress,
// remaining time, errors and the end.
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

    QUrl url;
    QString destDir;
    QWebEngineDownloadItem* item = nullptr;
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

    QTimer m_pageTimer;
    bool m_failed = false;
};
