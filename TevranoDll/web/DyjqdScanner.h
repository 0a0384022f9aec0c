#pragma once

#include "web/SiteScanner.h"

// Searches the second outside driver site for a keyword in a hidden view and emits one row per result.
class DyjqdScanner : public SiteScanner
{
    Q_OBJECT
public:
    DyjqdScanner(const QString& keyword, QObject* parent = nullptr);
    ~DyjqdScanner() override;

    // The site's home page URL from the settings ("dyjqdSite"), always http.
    static QUrl homeUrl();

public slots:
    void onDownloadDriver(QWebEngineDownloadItem* download) override;

protected:
    QUrl siteHomeUrl() const override { return homeUrl(); }
    QString searchScript(const QString& keywordLiteral) const override;
    QString resultScript() const override;
};
