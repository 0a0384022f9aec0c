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
