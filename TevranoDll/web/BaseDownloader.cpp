#include "web/BaseDownloader.h"

#include "core/AppConfig.h"
#include "log/ZorvikLogger.h"
#include "web/MWebView.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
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

BaseDownloader::~BaseDownloader()
{
    // Nobody follows the download once its downloader goes, so a download still running ends here, while the
    // engine lives. Its items are not left to the profile: one that never finished (replaced by a resume, or
    // the current one once a replaced one has gone) would be deleted after the profile at exit and reach it.
    if (item)
        disconnect(item, nullptr, this, nullptr);
    for (const QPointer<QWebEngineDownloadItem>& replaced : qAsConst(m_replaced))
        delete replaced.data();
    if (item && !item->isFinished())
        delete item.data();
}

double BaseDownloader::pageTimeoutSeconds()
{
    const double seconds = AppConfig::getDouble(QStringLiteral("webPageTimeout"), kDefaultPageTimeoutSeconds);
    return seconds > 0 ? seconds : kDefaultPageTimeoutSeconds;
}

void BaseDownloader::start(const QString& destDir)
{
    // Once the download has been offered the page has done its work: loading it again would fetch it again.
    if (m_offered) {
        qDebug() << "download already offered, page not loaded again";
        return;
    }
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
    if (!m_pageTimer.isActive() && !m_failed) {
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
    if (m_failed || m_offered)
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
    if (m_offered) {
        // Dropping an interrupted item reports nothing by itself, so its cancel is reported here.
        const bool interrupted = !m_dropped && item && item->state() == QWebEngineDownloadItem::DownloadInterrupted;
        dropItem();
        if (interrupted)
            emit signalErr(QStringLiteral("下载被取消"));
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
    if (!download)
        return;
    // Every downloader hears every offer of the shared profile. After the first one, only the same download
    // comes back: the engine offers it again, as a new item with the same id, each time it resumes it.
    if (m_offered) {
        if (download->id() == m_itemId && !m_dropped) {
            qDebug() << "download offered again on resume";
            follow(download);
        }
        return;
    }
    // A page flow that already failed takes no late download; another downloader's page is not ours.
    if (m_failed || !ownsPage(download->page()))
        return;
    m_offered = true;
    m_itemId = download->id();
    m_pageTimer.stop();
    download->setDownloadDirectory(destDir);
    m_filePath = download->downloadDirectory() + QLatin1Char('/') + download->downloadFileName();
    qDebug() << QStringLiteral("download driver destination path:%1").arg(m_filePath);
    timer = std::make_shared<QTimer>();
    connect(timer.get(), &QTimer::timeout, this, &BaseDownloader::onTimeOut);
    follow(download);
    timer->start(kTickMs);
}

void BaseDownloader::follow(QWebEngineDownloadItem* download)
{
    // The item a resume replaced hears nothing more from the engine and never finishes. It cannot be deleted
    // while the download goes on (that would cancel it), but must be before the profile goes at exit (its
    // destructor would reach the deleted profile), so it is kept until the download has ended or this
    // downloader goes.
    if (item) {
        disconnect(item, nullptr, this, nullptr);
        m_replaced.append(item);
    }
    item = download;
    // A resumed download goes on in the file it started, whatever the profile's folder is now.
    const QFileInfo target(m_filePath);
    download->setDownloadDirectory(target.path());
    download->setDownloadFileName(target.fileName());
    connect(download, &QWebEngineDownloadItem::downloadProgress, this, &BaseDownloader::onProgress);
    connect(download, &QWebEngineDownloadItem::stateChanged, this,
        [this](QWebEngineDownloadItem::DownloadState state) { onStatChange(state); });
    connect(download, SIGNAL(finished()), this, SLOT(onFinished()));
    connect(download, &QWebEngineDownloadItem::finished, this, &BaseDownloader::releaseReplaced);
    download->accept();
}

void BaseDownloader::releaseReplaced()
{
    for (const QPointer<QWebEngineDownloadItem>& replaced : qAsConst(m_replaced)) {
        if (replaced)
            replaced->deleteLater();
    }
    m_replaced.clear();
}

void BaseDownloader::dropItem()
{
    if (m_dropped)
        return;
    QPointer<QWebEngineDownloadItem> dropped = item;
    if (!dropped)
        return;
    if (dropped->state() != QWebEngineDownloadItem::DownloadInterrupted) {
        dropped->cancel();
        return;
    }
    m_dropped = true;
    if (timer)
        timer->stop();
    // An interrupted item only marks itself cancelled; deleting it removes the download from the engine
    // (and its partial file), so nothing is left half-done for the engine to trip over at exit.
    dropped->cancel();
    if (dropped)
        dropped->deleteLater();
}

QString BaseDownloader::interruptCause(const QWebEngineDownloadItem& download)
{
    const int reason = download.interruptReason();
    switch (reason) {
    case QWebEngineDownloadItem::NoReason:
    case QWebEngineDownloadItem::FileFailed:
    case QWebEngineDownloadItem::FileAccessDenied:
    case QWebEngineDownloadItem::FileNoSpace:
    case QWebEngineDownloadItem::FileNameTooLong:
    case QWebEngineDownloadItem::FileTooLarge:
    case QWebEngineDownloadItem::FileVirusInfected:
    case QWebEngineDownloadItem::FileTransientError:
    case QWebEngineDownloadItem::FileBlocked:
    case QWebEngineDownloadItem::FileSecurityCheckFailed:
    case QWebEngineDownloadItem::FileTooShort:
    case QWebEngineDownloadItem::FileHashMismatch:
    case QWebEngineDownloadItem::NetworkFailed:
    case QWebEngineDownloadItem::NetworkTimeout:
    case QWebEngineDownloadItem::NetworkDisconnected:
    case QWebEngineDownloadItem::NetworkServerDown:
    case QWebEngineDownloadItem::NetworkInvalidRequest:
    case QWebEngineDownloadItem::ServerFailed:
    case QWebEngineDownloadItem::ServerBadContent:
    case QWebEngineDownloadItem::ServerUnauthorized:
    case QWebEngineDownloadItem::ServerCertProblem:
    case QWebEngineDownloadItem::ServerForbidden:
    case QWebEngineDownloadItem::ServerUnreachable:
    case QWebEngineDownloadItem::UserCanceled:
        return download.interruptReasonString();
    // The engine reports these too, but has no text for them (asking for one gives a wrong one).
    case 31:
        return QStringLiteral("The server does not support range requests");
    case 38:
        return QStringLiteral("The server sent fewer bytes than it announced");
    case 39:
        return QStringLiteral("The download was redirected to another origin");
    case 41:
        return QStringLiteral("The user shut down the browser");
    case 50:
        return QStringLiteral("The browser crashed");
    default:
        return QStringLiteral("Download interrupted (reason %1)").arg(reason);
    }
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
    // Without a known total there is nothing to count down from.
    const qint64 leftSec = speed > 0 && totalSize > 0 ? (totalSize - received) / speed : -1;
    emit signalDownloadProgress(progress, leftSec);
}

void BaseDownloader::onStatChange(int stat)
{
    if (m_dropped)
        return;
    if (stat == kStateInterrupted) {
        if (interruptCount < kAutoResumes) {
            interruptCount += 1;
            resume();
        } else {
            // Given up: the cause is read before the item is cancelled (which would make it the user's).
            const QString cause = item ? interruptCause(*item) : QStringLiteral("interrupted");
            dropItem();
            emit signalErr(cause);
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
    if (m_dropped)
        return;
    if (item
        && (item->state() == QWebEngineDownloadItem::DownloadInterrupted
            || item->state() == QWebEngineDownloadItem::DownloadCancelled))
        return;
    emit signalCostSec(costSec);
    emit signalFinished();
}
