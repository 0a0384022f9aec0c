// Downloads one address with the page-driven downloader that its kind names, prints its end as one line
// and exits when the download has ended (or, with "leave", once it is a third done); the test beside it
// judges the exit.
//   download_probe <own|drvsky|fast> <url> <folder> [leave]

#include "net/DownloadInfo.h"
#include "web/BaseDownloader.h"
#include "web/DrvskyDownloader.h"
#include "web/FastDownloader.h"
#include "web/OwnResourceDownloader.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --no-sandbox --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && !(args.size() == 5 && args.at(4) == QLatin1String("leave")))
        return 2;
    DownloadInfo info;
    info.name = QStringLiteral("probe");
    info.url = QUrl(args.at(2));
    const QString folder = args.at(3);
    std::unique_ptr<BaseDownloader> downloader;
    if (args.at(1) == QLatin1String("drvsky"))
        downloader = std::make_unique<DrvskyDownloader>(info, folder);
    else if (args.at(1) == QLatin1String("fast"))
        downloader = std::make_unique<FastDownloader>(info, folder);
    else
        downloader = std::make_unique<OwnResourceDownloader>(info, folder);

    auto say = [](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    // The end is left to the event loop, so the engine has a moment to act on what the downloader did.
    auto end = [] { QTimer::singleShot(500, qApp, &QCoreApplication::quit); };
    QObject::connect(downloader.get(), &BaseDownloader::signalErr, [&](const QString& reason) {
        say(QStringLiteral("err ") + reason);
        end();
    });
    QObject::connect(downloader.get(), &BaseDownloader::signalFinished, [&] {
        say(QStringLiteral("finished"));
        end();
    });
    if (args.size() == 5) {
        QObject::connect(downloader.get(), &BaseDownloader::signalDownloadProgress, [&](int progress, qlonglong) {
            if (progress < 33)
                return;
            say(QStringLiteral("left"));
            QObject::disconnect(downloader.get(), nullptr, nullptr, nullptr);
            QCoreApplication::quit();
        });
    }
    downloader->start(folder);
    const int code = app.exec();
    say(QStringLiteral("exit"));
    return code;
}
