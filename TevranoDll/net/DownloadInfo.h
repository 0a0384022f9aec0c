#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

// One found driver, copied by value through signals (meta type "DownloadInfo").
struct DownloadInfo
{
    QString name;
    // "0" from the driver service, empty from the site scanners.
    QString size;
    // The download or page URL; its host chooses the downloader.
    QUrl url;
};

Q_DECLARE_METATYPE(DownloadInfo)

// Whether url can be a row's address: an http or https address with a host. Rows are opened in the browser
// engine, so any other scheme (javascript:, file:, data:, ftp: ...) is no download.
inline bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
