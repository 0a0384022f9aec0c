#pragma once

#include "DownloadInfo.h"
#include "WebControl.h"

#include <QMap>
#include <QTimer>

class QWebEngineDownloadItem;

// Searches the first outside driver site for a keyword in a hidden view and emits one row per result.
class DrvskyScanner : public WebControl
{
    Q_OBJECT
public:
    DrvskyScanner(const QString& keyword, QObject* parent = nullptr);

    void start();
    MWebView* createWebView() override;

    // The site's home page URL from the settings ("drvskySite"), always https.
    static QUrl homeUrl();

signals:
    void signalDownload(QWebEngineDownloadItem* download);
    void signalAllLoad();
    void signalSearchResult(DownloadInfo info);
    void signalNoResult();

public slots:
    void onLoadFinished(bool ok) override;
    void onDownloadDriver(QWebEngineDownloadItem* download);

private:
    void onResult(const QVariant& value);
    void endWithNoResult();

    QString keyword;
    QMap<QString, QString> results;
    QString script;
    QTimer m_timeout;
    bool m_ended = false;
};
