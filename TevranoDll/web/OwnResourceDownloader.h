#pragma once

#include "web/BaseDownloader.h"

// Downloads from the maker's file host: loading the URL makes the engine offer the file. An address that shows a
// page instead (an error page, a 404) fails at once.
class OwnResourceDownloader : public BaseDownloader
{
    Q_OBJECT
public:
    OwnResourceDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent = nullptr);

public slots:
    void onLoadFinished(bool ok) override;
    void onFinished() override;
};
