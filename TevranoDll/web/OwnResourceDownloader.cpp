#include "web/OwnResourceDownloader.h"

#include "web/MWebView.h"

#include <QDebug>
#include <QWebEnginePage>

OwnResourceDownloader::OwnResourceDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent)
    : BaseDownloader(info, destDir, parent)
{
}

void OwnResourceDownloader::onLoadFinished(bool ok)
{
    Q_UNUSED(ok)
    if (pageFlowEnded() || !view)
        return;
    // The address is the file itself. A load that becomes a download shows no page, so the fresh view keeps
    // its empty address; one that shows a page (the host's error page, the engine's own, or any other) brings
    // no file, now or later.
    if (view->page()->url().isEmpty())
        return;
    qDebug() << "download url showed a page instead of a file";
    failPage(QStringLiteral("源文件无法下载！"));
}

void OwnResourceDownloader::onFinished()
{
    finishCommon();
}
