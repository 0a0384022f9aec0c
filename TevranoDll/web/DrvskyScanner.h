#pragma once

#include "web/SiteScanner.h"

// Searches the first outside driver site for a keyword in a hidden view and emits one row per result.
class DrvskyScanner : public SiteScanner
{
    Q_OBJECT
public:
    DrvskyScanner(const QString& keyword, QObject* parent = nullptr);

    // The site's home page URL from the settings ("drvskySite"), always https.
    static QUrl homeUrl();

protected:
    QUrl siteHomeUrl() const override { return homeUrl(); }
    QString searchScript(const QString& keywordLiteral) const override;
    QString resultScript() const override { return script; }
    void reportLoadFailure() override;

private:
    QString script;
};
