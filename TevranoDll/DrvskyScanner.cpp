/*
 * Runs one keyword search on a driver site in a view made by replaceView. start loads the home
 * page and arms a single-shot timeout. Each finished load then moves pageState on: from home to
 * submitted (form filled and clicked), then to reading (result script run). onResult turns the
 * script's name/link pairs into one signalSearchResult each, then signalAllLoad, or signalNoResult
 * when there are none. A failed load, the timeout and the result all check and set m_ended, so
 * only the first of them emits.
 */
#include "DrvskyScanner.h"

#include "AppConfig.h"
#include "BaseDownloader.h"
#include "MWebView.h"

#include <QDebug>
#include <QWebEnginePage>

#include <cmath>

namespace {
constexpr int kStateHome = 0;
constexpr int kStateSubmitted = 1;
constexpr int kStateReading = 2;
} // namespace

DrvskyScanner::DrvskyScanner(const QString& keyword, QObject* parent)
    : WebControl(parent)
    , keyword(keyword)
    , script(BaseDownloader::readFile(QStringLiteral(":/js/DrvskySearchResult.js")))
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        qDebug() << "search timed out";
        endWithNoResult();
    });
}

QUrl DrvskyScanner::homeUrl()
{
    // TolerantMode accepts a bare host from the setting. The scheme is then forced to https and
    // the path to "/", whatever the setting held.
    QUrl url = QUrl(AppConfig::getString(QStringLiteral("drvskySite")), QUrl::TolerantMode);
    url.setScheme(QStringLiteral("https"));
    url.setPath(QStringLiteral("/"));
    return url;
}

MWebView* DrvskyScanner::createWebView()
{
    MWebView* created = replaceView();
    connect(created->page(), &QWebEnginePage::loadFinished, this, &DrvskyScanner::onLoadFinished);
    return created;
}

void DrvskyScanner::start()
{
    createWebView();
    view->page()->load(homeUrl());
    // A site that never answers ends the search like a failed load.
    m_timeout.start(static_cast<int>(std::lround(BaseDownloader::pageTimeoutSeconds() * 1000.0)));
}

void DrvskyScanner::endWithNoResult()
{
    // Ends only once: a timeout after a result, or a failed load after a timeout, emits nothing
    // more.
    if (m_ended)
        return;
    m_ended = true;
    m_timeout.stop();
    if (view)
        view->page()->triggerAction(QWebEnginePage::Stop);
    emit signalNoResult();
}

void DrvskyScanner::onLoadFinished(bool ok)
{
    if (m_ended)
        return;
    if (!ok) {
        qDebug() << "load fail";
        endWithNoResult();
        return;
    }
    if (pageState == kStateHome && !keyword.isEmpty()) {
        runScript(QStringLiteral("document.getElementsByName('k')[0].value = %1;"
                                 "document.getElementsByName('submit')[0].click();")
                      .arg(jsString(keyword)));
        pageState = kStateSubmitted;
        return;
    }
    // The load that follows the submit is the results page, so the result script runs on it.
    if (pageState == kStateSubmitted) {
        pageState = kStateReading;
        runScript(script, [this](const QVariant& value) { onResult(value); });
        return;
    }
    // An empty keyword: nothing to search, nothing to wait for.
    if (keyword.isEmpty())
        m_timeout.stop();
}

void DrvskyScanner::onResult(const QVariant& value)
{
    if (m_ended)
        return;
    m_ended = true;
    m_timeout.stop();
    const QVariantList list = value.toList();
    for (const QVariant& entry : list) {
        const QStringList pair = entry.toStringList();
        // Keyed by name, so results with the same name keep the last link. An entry without a
        // second element gives an empty link.
        results.insert(pair.value(0), pair.value(1));
    }
    if (results.isEmpty()) {
        emit signalNoResult();
        return;
    }
    // Each link is appended as text to the home URL, which ends in "/", so the site's links are
    // read relative to it.
    const QString base = homeUrl().toString();
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        DownloadInfo info;
        info.name = it.key();
        info.url = QUrl(base + it.value(), QUrl::TolerantMode);
        emit signalSearchResult(info);
    }
    emit signalAllLoad();
}

void DrvskyScanner::onDownloadDriver(QWebEngineDownloadItem* download)
{
    Q_UNUSED(download)
}
