/*
 * Runs one keyword search on a second driver site over plain http, in a view made by replaceView.
 * start loads the home page and arms a single-shot timeout. The first finished load fills the 'q'
 * field and submits the form directly. The next load runs the embedded script, whose [text, href]
 * pairs become one signalSearchResult each, then signalAllLoad, or signalNoResult when there are
 * none. A failed load, the timeout and the result all share m_ended, so only the first of them
 * emits. Downloads handed to onDownloadDriver are accepted only when they carry a file name.
 */
#include "DyjqdScanner.h"

#include "AppConfig.h"
#include "BaseDownloader.h"
#include "MWebView.h"

#include <QDebug>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>

#include <cmath>

namespace {
constexpr int kStateHome = 0;
constexpr int kStateSubmitted = 1;
constexpr int kStateReading = 2;

// Returns [text, href] for each 'title' element inside the first 'content' element. If the page
// has no such element, the value holds no pairs and onResult emits signalNoResult.
const char* const kResultScript
    = "function getUrls(contents) { var urlList = []; for (i = 0; i < contents.length; i++) {"
      " urlList.push([contents[i].text, contents[i].getAttribute('href')]); } return urlList; }"
      " getUrls(document.getElementsByClassName('content')[0].getElementsByClassName('title'));";
} // namespace

DyjqdScanner::DyjqdScanner(const QString& keyword, QObject* parent)
    : WebControl(parent)
    , keyword(keyword)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        qDebug() << "search timed out";
        endWithNoResult();
    });
}

DyjqdScanner::~DyjqdScanner()
{
    qDebug() << "control destroy";
}

QUrl DyjqdScanner::homeUrl()
{
    QUrl url = QUrl(AppConfig::getString(QStringLiteral("dyjqdSite")), QUrl::TolerantMode);
    // The scheme is forced to plain http and the path to "/", whatever the setting held.
    url.setScheme(QStringLiteral("http"));
    url.setPath(QStringLiteral("/"));
    return url;
}

MWebView* DyjqdScanner::createWebView()
{
    MWebView* created = replaceView();
    connect(created->page(), &QWebEnginePage::loadFinished, this, &DyjqdScanner::onLoadFinished);
    return created;
}

void DyjqdScanner::start()
{
    createWebView();
    view->page()->load(homeUrl());
    // A site that never answers ends the search like a failed load.
    m_timeout.start(static_cast<int>(std::lround(BaseDownloader::pageTimeoutSeconds() * 1000.0)));
}

void DyjqdScanner::endWithNoResult()
{
    if (m_ended)
        return;
    m_ended = true;
    m_timeout.stop();
    if (view)
        view->page()->triggerAction(QWebEnginePage::Stop);
    emit signalNoResult();
}

void DyjqdScanner::onLoadFinished(bool ok)
{
    if (m_ended)
        return;
    if (!ok) {
        endWithNoResult();
        return;
    }
    // The form element itself is submitted, rather than a button being clicked.
    if (pageState == kStateHome && !keyword.isEmpty()) {
        runScript(QStringLiteral("document.getElementsByName('q')[0].value = %1;"
                                 "document.getElementsByName('formsearch')[0].submit();")
                      .arg(jsString(keyword)));
        pageState = kStateSubmitted;
        return;
    }
    if (pageState == kStateSubmitted) {
        pageState = kStateReading;
        runScript(QString::fromUtf8(kResultScript), [this](const QVariant& value) { onResult(value); });
        return;
    }
    // An empty keyword: nothing to search, nothing to wait for.
    if (keyword.isEmpty())
        m_timeout.stop();
}

void DyjqdScanner::onResult(const QVariant& value)
{
    if (m_ended)
        return;
    m_ended = true;
    m_timeout.stop();
    const QVariantList list = value.toList();
    for (const QVariant& entry : list) {
        const QStringList pair = entry.toStringList();
        // Keyed by name: duplicate names keep the last link, and a missing href gives an empty
        // link.
        results.insert(pair.value(0), pair.value(1));
    }
    if (results.isEmpty()) {
        emit signalNoResult();
        return;
    }
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        DownloadInfo info;
        info.name = it.key();
        // Links are used as the page gives them, without the home URL in front.
        info.url = QUrl(it.value(), QUrl::TolerantMode);
        emit signalSearchResult(info);
    }
    emit signalAllLoad();
}

void DyjqdScanner::onDownloadDriver(QWebEngineDownloadItem* download)
{
    // A download is accepted only when it has a file name; any other is left unaccepted.
    if (download && !download->downloadFileName().isEmpty())
        download->accept();
}
