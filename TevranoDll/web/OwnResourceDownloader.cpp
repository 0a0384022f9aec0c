#include "web/OwnResourceDownloader.h"

OwnResourceDownloader::OwnResourceDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent)
    : BaseDownloader(info, destDir, parent)
{
}

void OwnResourceDownloader::onLoadFinished(bool ok)
{
    Q_UNUSED(ok)
}

void OwnResourceDownloader::onFinished()
{
    finishCommon();
}
