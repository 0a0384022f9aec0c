/*
 * Gives SiteScanner the first site's home address, a search script that fills the field named k
 * and clicks the element named submit, and the result script read from resources (empty if that
 * file cannot be opened).
 */
#include "web/DrvskyScanner.h"

#include "core/AppConfig.h"
#include "web/BaseDownloader.h"

#include <QDebug>

DrvskyScanner::DrvskyScanner(const QString& keyword, QObject* parent)
    : SiteScanner(keyword, parent)
    , script(BaseDownloader::readFile(QStringLiteral(":/js/DrvskySearchResult.js")))
{
}

QUrl DrvskyScanner::homeUrl()
{
    QUrl url = QUrl(AppConfig::getString(QStringLiteral("drvskySite")), QUrl::TolerantMode);
    url.setScheme(QStringLiteral("https"));
    url.setPath(QStringLiteral("/"));
    return url;
}

QString DrvskyScanner::searchScript(const QString& keywordLiteral) const
{
    // The argument goes in unquoted, so it must already be a script literal.
    return QStringLiteral("document.getElementsByName('k')[0].value = %1;"
                          "document.getElementsByName('submit')[0].click();")
        .arg(keywordLiteral);
}

void DrvskyScanner::reportLoadFailure()
{
    qDebug() << "load fail";
}
