/*
 * Gives SiteScanner the second site's home address over http, a search script that fills the field
 * named q and submits the form named formsearch, and a fixed result script; it also accepts
 * offered downloads that have a file name.
 */
#include "web/DyjqdScanner.h"

#include "core/AppConfig.h"

#include <QDebug>
#include <QWebEngineDownloadItem>

namespace {
// Returns, for each element of class title in the first element of class content, a pair of its
// text and its href attribute.
const char* const kResultScript
    = "function getUrls(contents) { var urlList = []; for (i = 0; i < contents.length; i++) {"
      " urlList.push([contents[i].text, contents[i].getAttribute('href')]); } return urlList; }"
      " getUrls(document.getElementsByClassName('content')[0].getElementsByClassName('title'));";
} // namespace

DyjqdScanner::DyjqdScanner(const QString& keyword, QObject* parent)
    : SiteScanner(keyword, parent)
{
}

DyjqdScanner::~DyjqdScanner()
{
    qDebug() << "control destroy";
}

QUrl DyjqdScanner::homeUrl()
{
    QUrl url = QUrl(AppConfig::getString(QStringLiteral("dyjqdSite")), QUrl::TolerantMode);
    url.setScheme(QStringLiteral("http"));
    url.setPath(QStringLiteral("/"));
    return url;
}

QString DyjqdScanner::searchScript(const QString& keywordLiteral) const
{
    return QStringLiteral("document.getElementsByName('q')[0].value = %1;"
                          "document.getElementsByName('formsearch')[0].submit();")
        .arg(keywordLiteral);
}

QString DyjqdScanner::resultScript() const
{
    return QString::fromUtf8(kResultScript);
}

void DyjqdScanner::onDownloadDriver(QWebEngineDownloadItem* download)
{
    // An offer with an empty file name is neither accepted nor cancelled here.
    if (download && !download->downloadFileName().isEmpty())
        download->accept();
}
