#pragma once

#include "net/DownloadInfo.h"
#include "web/WebControl.h"

#include <QMap>
#include <QTimer>

class QWebEngineDownloadItem;

// The search flow both driver-site scanners share: load the site's home page, submit the keyword, read the
// result list once, and emit one row per result name (or no result). Result links are resolved against the
// result page's address, and only web (http, https) addresses are results. A site that never answers ends the
// search after the page time-out, like a failed load; a search ends only once.
class SiteScanner : public WebControl
{
    Q_OBJECT
public:
    SiteScanner(const QString& keyword, QObject* parent = nullptr);

    void start();
    MWebView* createWebView() override;

signals:
    void signalDownload(QWebEngineDownloadItem* download);
    void signalAllLoad();
    void signalSearchResult(DownloadInfo info);
    void signalNoResult();

public slots:
    void onLoadFinished(bool ok) override;
    virtual void onDownloadDriver(QWebEngineDownloadItem* download);

protected:
    // The site's home page.
    virtual QUrl siteHomeUrl() const = 0;
    // Script that fills in and submits the search form; keywordLiteral is already a JavaScript string literal.
    virtual QString searchScript(const QString& keywordLiteral) const = 0;
    // Script whose value is the list of [name, link] pairs of the result page.
    virtual QString resultScript() const = 0;
    // Called when a page fails to load, before the search ends.
    virtual void reportLoadFailure() { }

private:
    void onResult(const QVariant& value, const QUrl& pageUrl);
    void endWithNoResult();

    QString keyword;
    QMap<QString, QString> results;
    QTimer m_timeout;
    bool m_ended = false;
};
