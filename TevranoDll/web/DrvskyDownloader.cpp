/*
 * Runs the first site's page flow: on each successful load before the flow ends it clicks, by
 * script, the first link inside the element with id download, and on later loads records the page
 * address as referer and clicks the first link of the second table. When the followed item
 * completes, it sends a report of the row name, item URL and referer, then leaves the end report
 * to finishCommon().
 */
#include "web/DrvskyDownloader.h"

#include "JsonValue.h"
#include "net/HttpRequestSender.h"
#include "web/MWebView.h"

#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QtConcurrent>

namespace {
constexpr int kStateSourcePage = 0;
constexpr int kStateLinkClicked = 3;
} // namespace

DrvskyDownloader::DrvskyDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent)
    : BaseDownloader(info, destDir, parent)
{
}

void DrvskyDownloader::onLoadFinished(bool ok)
{
    // A page flow that has ended (failed, or the download offered) clicks nothing more.
    if (!ok || pageFlowEnded())
        return;
    if (pageState == kStateSourcePage) {
        runScript(QStringLiteral("document.getElementById('download').getElementsByTagName('a')[0].click();"));
        // The state stays here until start() sets it back to 0, so every later successful load
        // runs the second click.
        pageState = kStateLinkClicked;
    } else if (pageState == kStateLinkClicked) {
        referer = view->page()->url().toDisplayString();
        runScript(QStringLiteral("document.getElementsByTagName('table')[1].getElementsByTagName('a')[0].click();"));
    }
}

void DrvskyDownloader::onFinished()
{
    if (timer)
        timer->stop();
    // Only a complete download is reported as downloaded.
    if (!item || item->state() != QWebEngineDownloadItem::DownloadCompleted) {
        finishCommon();
        return;
    }
    Json::Value report;
    report["key"] = info.name;
    report["url"] = item->url().toDisplayString();
    report["referer"] = referer;
    const QString text = report.toQString(false);
    // The text is captured by value and sent on a pool thread, so the GUI thread does not wait;
    // the send's result is not checked.
    QtConcurrent::run([text] { HttpRequestSender::reportDownloadInfo(text); });
    finishCommon();
}
