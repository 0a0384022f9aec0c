/*
 * Runs one keyword search on a hidden page. Each finished load moves pageState from home to
 * submitted to reading, and the value the result script returns in the reading step becomes the
 * results. A time-out, a failed load or the result read can each end the search, but m_ended lets
 * only the first one act, and every ending stops the timer.
 */
#include "web/SiteScanner.h"

#include "web/BaseDownloader.h"
#include "web/MWebView.h"

#include <QDebug>
#include <QWebEnginePage>

#include <cmath>

namespace {
// Steps kept in pageState: home page loaded, search form submitted, result page being read.
constexpr int kStateHome = 0;
constexpr int kStateSubmitted = 1;
constexpr int kStateReading = 2;
} // namespace

SiteScanner::SiteScanner(const QString& keyword, QObject* parent)
    : WebControl(parent)
    , keyword(keyword)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        qDebug() << "search timed out";
        endWithNoResult();
    });
}

MWebView* SiteScanner::createWebView()
{
    // Only finished loads drive the steps, and replaceView has already cut the replaced page off
    // from this control.
    MWebView* created = replaceView();
    connect(created->page(), &QWebEnginePage::loadFinished, this, &SiteScanner::onLoadFinished);
    return created;
}

void SiteScanner::start()
{
    createWebView();
    view->page()->load(siteHomeUrl());
    // A site that never answers ends the search like a failed load.
    m_timeout.start(static_cast<int>(std::lround(BaseDownloader::pageTimeoutSeconds() * 1000.0)));
}

void SiteScanner::endWithNoResult()
{
    // The time-out and a failed load may both arrive, so only the first one stops the page and
    // emits signalNoResult.
    if (m_ended)
        return;
    m_ended = true;
    m_timeout.stop();
    if (view)
        view->page()->triggerAction(QWebEnginePage::Stop);
    emit signalNoResult();
}

void SiteScanner::onLoadFinished(bool ok)
{
    if (m_ended)
        return;
    if (!ok) {
        reportLoadFailure();
        endWithNoResult();
        return;
    }
    if (pageState == kStateHome && !keyword.isEmpty()) {
        runScript(searchScript(jsString(keyword)));
        pageState = kStateSubmitted;
        return;
    }
    if (pageState == kStateSubmitted) {
        pageState = kStateReading;
        // The address is taken now, so links resolve against the page the script reads, not one
        // loaded before its answer comes.
        const QUrl pageUrl = view->page()->url();
        runScript(resultScript(), [this, pageUrl](const QVariant& value) { onResult(value, pageUrl); });
        return;
    }
    // An empty keyword: nothing to search, nothing to wait for.
    if (keyword.isEmpty())
        m_timeout.stop();
}

void SiteScanner::onResult(const QVariant& value, const QUrl& pageUrl)
{
    if (m_ended)
        return;
    m_ended = true;
    m_timeout.stop();
    const QVariantList list = value.toList();
    for (const QVariant& entry : list) {
        const QStringList pair = entry.toStringList();
        const QString link = pair.value(1).trimmed();
        if (link.isEmpty())
            continue;
        const QUrl url = pageUrl.resolved(QUrl(link, QUrl::TolerantMode));
        if (!isWebAddress(url))
            continue;
        // A repeated name keeps its last link. Rows come out in name order, followed by
        // signalAllLoad.
        results.insert(pair.value(0), url.toString());
    }
    if (results.isEmpty()) {
        emit signalNoResult();
        return;
    }
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        DownloadInfo info;
        info.name = it.key();
        info.url = QUrl(it.value());
        emit signalSearchResult(info);
    }
    emit signalAllLoad();
}

void SiteScanner::onDownloadDriver(QWebEngineDownloadItem* download)
{
    Q_UNUSED(download)
}
