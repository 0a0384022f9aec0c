// Downloads URLs into a folder through the HTTP layer as the programs do: each queued on the layer's workers.
// The download benchmark times this program against curl.
//
//   tevrano_fetch <folder> <url>...
//
// Exits with 0 when every download ended whole (result 0, status 200); prints the peak resident memory.

#include "http/HttpReply.h"
#include "http/HttpRequest.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

namespace {
// Peak resident memory (VmHWM) in KiB.
qint64 peakKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        fprintf(stderr, "usage: tevrano_fetch <folder> <url>...\n");
        return 2;
    }
    const QString folder = args.first();
    HttpRequest::globalInit();
    std::vector<ReplyPtr> replies;
    int left = args.size() - 1;
    for (const QString& url : args.mid(1)) {
        HttpRequest request;
        request.setUrl(url);
        request.setDownloadFile(folder + QLatin1Char('/') + QUrl(url).fileName());
        replies.push_back(request.send(2, 1));
        QObject::connect(replies.back().get(), &HttpReply::finished, &app, [&left, &app] {
            if (--left == 0)
                app.quit();
        });
    }
    app.exec();
    HttpRequest::globalCleanup();
    int failed = 0;
    for (const ReplyPtr& reply : replies) {
        if (reply->resultCode() != 0 || reply->httpCode() != 200) {
            fprintf(stderr, "download failed: result %d, status %d: %s\n", reply->resultCode(), reply->httpCode(),
                qPrintable(reply->message()));
            ++failed;
        }
    }
    printf("peak_kib %lld\n", peakKiB());
    return failed == 0 ? 0 : 1;
}
