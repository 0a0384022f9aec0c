#pragma once

#include "web/BaseDownloader.h"

class MWebView;

// Downloads from the first outside driver site: clicks the driver page's download button, then the first
// link of the download page, and reports the download to the driver service.
class DrvskyDownloader : public BaseDownloader
{
    Q_OBJECT
public:
    DrvskyDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent = nullptr);

signals:
    void signalWebView(MWebView* webView);

public slots:
    void onLoadFinished(bool ok) override;
    void onFinished() override;

protected:
    QString referer;
};
