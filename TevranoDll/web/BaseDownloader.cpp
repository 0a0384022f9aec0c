#include "web/BaseDownloader.h"

#include "core/AppConfig.h"
#include "log/ZorvikLogger.h"
#include "web/MWebView.h"

#include <QDebug>
#include <QFile>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cmath>

namespace {
constexpr int kTickMs = 1000;
constexpr int kAutoResumes = 3;
constexpr double kDefaultPageTimeoutSeconds = 60.0;
constexpr int kStateCancelled = QWebEngineDownloadItem::DownloadCancelled;
constexpr int kStateInterrupted = QWebEngineDownloadItem::DownloadInterrupted;
} // namespace

BaseDownloader::BaseDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent)
    : WebControl(parent)
    , url(info.url)
    , destDir(destDir)
    , info(info)
{
    Zorvik::logger::write(
        Zorvik::logger::Info, __FILE__, __LINE__, L"init dest dir %s", destDir.toStdWString().c_str());
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    profile->setDownloadPath(destDir);
    connect(profile, SIGNAL(downloadRequested(QWebEngineDownloadItem*)), this,
        SLOT(onDownloadDriver(QWebEngineDownloadItem*)));
    m_pageTimer.setSingleShot(true);
    connect(&m_pageTimer, &QTimer::timeout, this, &BaseDownloader::onPageTimeout);
}

BaseDownloader::~BaseDownloader() = default;

double BaseDownloader::pageTimeoutSeconds()
{
    const double seconds = AppConfig::getDouble(QStringLiteral("webPageTimeout"), kDefaultPageTimeoutSeconds);
    return seconds > 0 ? seconds : kDefaultPageTimeoutSeconds;
}

void BaseDownloader::start(const QString& destDir)
{
    this->destDir = destDir;
    QWebEngineProfile::defaultProfile()->setDownloadPath(destDir);
    Zorvik::logger::write(
        Zorvik::logger::Info, __FILE__, __LINE__, L"update dest dir %s", destDir.toStdWString().c_str());
    createWebView();
    qDebug() << QStringLiteral("downloader start download:%1").arg(url.toString());
    Zorvik::logger::write(
        Zorvik::logger::Info, __FILE__, __LINE__, L"download url is: %s", url.toString().toStdWString().c_str());
    view->page()->load(url);
    pageState = 0;
    // Reloads do not extend the time the page flow may take to bring the download.
    if (!item && !m_pageTimer.isActive() && !m_failed) {
        m_pageTimer.start(static_cast<int>(std::lround(pageTimeoutSeconds() * 1000.0)));
    }
}

void BaseDownloader::onPageTimeout()
{
    if (item)
        return;
    qDebug() << "download page timed out";
    if (view)
        view->page()->triggerAction(QWebEnginePage::Stop);
    failPage(QStringLiteral("源文件无法下载！"));
}

void BaseDownloader::failPage(const QString& reason)
{
    if (m_failed)
        return;
    m_failed = true;
    m_pageTimer.stop();
    emit signalErr(reason);
}

void BaseDownloader::pause()
{
    qDebug() << "pause download";
    if (item)
        item->pause();
}

void BaseDownloader::resume()
{
    qDebug() << "resume download";
    if (item)
        item->resume();
}

void BaseDownloader::stop()
{
    qDebug() << "stop download";
    if (item) {
        item->cancel();
        return;
    }
    if (!view)
        return;
    // A stop before the engine offers the download ends the page flow: no more clicks or reloads, and a
    // later offer is refused. The view is kept alive here in case a receiver of the report drops us.
    const std::shared_ptr<MWebView> current = view;
    failPage(QStringLiteral("下载被取消"));
    current->page()->triggerAction(QWebEnginePage::Stop);
}

QString BaseDownloader::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void BaseDownloader::onDownloadDriver(QWebEngineDownloadItem* download)
{
    // A page flow that already failed takes no late download.
    if (!download || m_failed)
        return;
    m_pageTimer.stop();
    m_filePath = download->downloadDirectory() + QLatin1Char('/') + download->downloadFileName();
    qDebug() << QStringLiteral("download driver destination path:%1").arg(m_filePath);
    timer = std::make_shared<QTimer>();
    connect(download, &QWebEngineDownloadItem::downloadProgress, this, &BaseDownloader::onProgress);
    connect(download, &QWebEngineDownloadItem::stateChanged, this,
        [this](QWebEngineDownloadItem::DownloadState state) { onStatChange(state); });
    connect(download, SIGNAL(finished()), this, SLOT(onFinished()));
    connect(timer.get(), &QTimer::timeout, this, &BaseDownloader::onTimeOut);
    item = download;
    item->setDownloadDirectory(destDir);
    item->accept();
    timer->start(kTickMs);
}

void BaseDownloader::onTimeOut()
{
    costSec += 1;
    speed = received - lastTickReceived;
    lastTickReceived = received;
    emit signalSpeed(speed);
}

void BaseDownloader::onProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    if (totalSize == 0) {
        totalSize = bytesTotal;
        emit signalTotalSize(totalSize);
    }
    // Only a known, positive total gives a percentage; the count of the previous report is used.
    const int progress = totalSize > 0 ? static_cast<int>(static_cast<double>(received) / totalSize * 100.0) : 0;
    received = bytesReceived;
    qDebug() << "downloadSize " << received << "-"
             << "totalSize " << totalSize;
    const qint64 leftSec = speed > 0 ? (totalSize - received) / speed : -1;
    emit signalDownloadProgress(progress, leftSec);
}

void BaseDownloader::onStatChange(int stat)
{
    if (stat == kStateInterrupted) {
        if (interruptCount < kAutoResumes) {
            interruptCount += 1;
            resume();
        } else {
            emit signalErr(item ? item->interruptReasonString() : QStringLiteral("interrupted"));
        }
    } else if (stat == kStateCancelled) {
        emit signalErr(QStringLiteral("下载被取消"));
    }
}

void BaseDownloader::onLoadStarted()
{
    qDebug() << "load started";
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"download url load started");
}

void BaseDownloader::onLoadFinished(bool ok)
{
    Q_UNUSED(ok)
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"download url load Finished");
}

void BaseDownloader::onLoadProcess(int process)
{
    qDebug() << "load process " << process;
}

void BaseDownloader::onFinished()
{
    emit signalFinished();
}

void BaseDownloader::finishCommon()
{
    if (timer)
        timer->stop();
    // A cancelled download is reported as cancelled only (signalErr), never as finished.
    if (item
        && (item->state() == QWebEngineDownloadItem::DownloadInterrupted
            || item->state() == QWebEngineDownloadItem::DownloadCancelled))
        return;
    emit signalCostSec(costSec);
    emit signalFinished();
}
