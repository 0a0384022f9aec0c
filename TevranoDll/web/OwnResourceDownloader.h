#pragma once

#include "web/BaseDownloader.h"

// Downloads from the maker's file host: loading the URL makes the engine offer the file.
class OwnResourceDownloader : public BaseDownloader
{
    Q_OBJECT
public:
    OwnResourceDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent = nullptr);

public slots:
    void onLoadFinished(bool ok) override;
    void onFinished() override;
};
