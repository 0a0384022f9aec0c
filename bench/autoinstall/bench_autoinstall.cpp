// The automatic install road against the stand-in services, with the program's own timers and time-outs:
//   scan:    "立即扫描" pressed -> first driver row shown, and -> result page;
//   install: "开始下载" pressed -> package downloaded, "开始安装" pressed -> installation finished.
// Where the time goes is measured apart: the printer query and the driver service query each on the task pool,
// each site scanner on its own, and the download split at the first progress report of the browser engine.
// Round 1 starts the browser engine (cold); the medians are over the later rounds.
//
//   bench_autoinstall [rounds, default 6]

#include "TestMachine.h"
#include "TestServices.h"
#include "TestSupport.h"

#include "autoinstall/AutoInstallWidget.h"
#include "download/DownloadDialog.h"
#include "net/OwnResourceQueryTask.h"
#include "printer/PrinterDeviceQuery.h"
#include "settings/InitManager.h"
#include "settings/PathSettings.h"
#include "tasks/ThreadPool.h"
#include "web/BaseDownloader.h"
#include "web/DrvskyScanner.h"
#include "web/DyjqdScanner.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {
constexpr int kWaitMs = 120000;
constexpr int kPoolThreads = 3;
constexpr int kPageDownloaded = 2;
const QString kPrinter = QStringLiteral("EPSON L3150 Series");

double ms(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, kWaitMs);
}

template <class T> T* child(const QObject* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

// Milliseconds from enqueueing a task on the pool to its ending signal.
template <class Task, class Signal> double timeTask(std::shared_ptr<Task> task, Signal ending)
{
    QElapsedTimer timer;
    double took = -1;
    QObject::connect(task.get(), ending, qApp, [&] { took = ms(timer); });
    QObject::connect(task.get(), &QBaseTask::signalFailed, qApp, [&] { took = ms(timer); });
    timer.start();
    ThreadPool::instance()->enqueue(task);
    waitFor([&] { return took >= 0; });
    return took;
}

template <class Scanner> double timeScanner()
{
    Scanner scanner(kPrinter);
    QElapsedTimer timer;
    double took = -1;
    QObject::connect(&scanner, &Scanner::signalAllLoad, qApp, [&] { took = ms(timer); });
    QObject::connect(&scanner, &Scanner::signalNoResult, qApp, [&] { took = -2; });
    timer.start();
    scanner.start();
    waitFor([&] { return took != -1; });
    return took;
}

class Road
{
public:
    std::map<QString, std::vector<double>> samples;
    QString error;

    void add(const QString& what, double value)
    {
        if (value < 0 && error.isEmpty())
            error = what + QStringLiteral(" failed");
        samples[what].push_back(value);
    }
};

qint64 g_scanPressed = 0;
qint64 g_downloadPressed = 0;

void scanRound(Road& road)
{
    road.add(QStringLiteral("printer query (pool)"),
        timeTask(std::make_shared<PrinterDeviceQuery>(nullptr, false), &PrinterDeviceQuery::signalPrinter));
    road.add(QStringLiteral("driver service query (pool)"),
        timeTask(std::make_shared<OwnResourceQueryTask>(kPrinter, nullptr), &OwnResourceQueryTask::signalContinueSearch));
    road.add(QStringLiteral("site 1 scanner"), timeScanner<DrvskyScanner>());
    road.add(QStringLiteral("site 2 scanner"), timeScanner<DyjqdScanner>());

    AutoInstallWidget page;
    page.resize(1000, 522);
    page.show();
    auto* list = child<QListWidget>(&page, "listWidget");
    auto* pages = child<QStackedWidget>(&page, "stackedWidget");
    QElapsedTimer timer;
    double firstRow = -1;
    double result = -1;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, qApp, [&] {
        if (firstRow < 0)
            firstRow = ms(timer);
    });
    QObject::connect(pages, &QStackedWidget::currentChanged, qApp, [&] {
        if (pages->currentWidget()->objectName() == QLatin1String("pageScanFinsh") && result < 0)
            result = ms(timer);
    });
    timer.start();
    g_scanPressed = QDateTime::currentMSecsSinceEpoch();
    child<QPushButton>(&page, "btnScan")->click();
    waitFor([&] { return result >= 0; });
    road.add(QStringLiteral("scan -> first row shown"), firstRow);
    road.add(QStringLiteral("scan -> result page"), result);
}

void installRound(Road& road, const QString& packageUrl, const QString& folder)
{
    PathSettings::instance()->setDownloadDir(folder);
    DownloadDialog dialog;
    dialog.prepare(DownloadInfo {QStringLiteral("EPSON L3150 Series 打印机驱动"), QStringLiteral("0"), QUrl(packageUrl)});
    dialog.show();
    auto* downloader = dialog.findChild<BaseDownloader*>();
    auto* pages = child<QStackedWidget>(&dialog, "stackedWidget");
    QElapsedTimer timer;
    double firstBytes = -1;
    double installed = -1;
    QObject::connect(downloader, &BaseDownloader::signalDownloadProgress, qApp, [&] {
        if (firstBytes < 0)
            firstBytes = ms(timer);
    });
    QObject::connect(&dialog, &DownloadDialog::signalInstallFinished, qApp, [&] { installed = ms(timer); });

    timer.start();
    g_downloadPressed = QDateTime::currentMSecsSinceEpoch();
    child<QPushButton>(&dialog, "btnStartDownload")->click();
    waitFor([&] { return pages->currentIndex() == kPageDownloaded; });
    const double downloaded = pages->currentIndex() == kPageDownloaded ? ms(timer) : -1;
    road.add(QStringLiteral("download: page load -> first bytes"), firstBytes);
    road.add(QStringLiteral("download: first bytes -> saved"), downloaded < 0 ? -1 : downloaded - firstBytes);
    road.add(QStringLiteral("download -> downloaded"), downloaded);

    timer.restart();
    child<QPushButton>(&dialog, "btnStartInstall")->click();
    waitFor([&] { return installed >= 0; });
    road.add(QStringLiteral("install -> installed"), installed);
    road.add(QStringLiteral("download -> installed (no user pause)"), installed < 0 ? -1 : downloaded + installed);
    // The post-install checks are the next window's business.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != &dialog && widget->isVisible() && widget->inherits("InstallFinshDialog"))
            widget->close();
    }
}

// The stand-in services' requests since a moment (epoch ms), as "+ms service path" lines: what the road asked
// for and when each answer was done.
void printTimeline(const TestServices& services, const char* title, qint64 sinceMs, qint64 untilMs)
{
    printf("  %s (ms after the press, when each answer was sent):\n", title);
    QList<QJsonObject> all;
    for (const QString& name : services.serviceNames()) {
        for (const QJsonObject& request : services.requests(name)) {
            const double at = request.value(QStringLiteral("time")).toDouble() * 1000.0;
            if (at >= sinceMs && at < untilMs)
                all.append(request);
        }
    }
    std::sort(all.begin(), all.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("time")).toDouble() < b.value(QStringLiteral("time")).toDouble();
    });
    for (const QJsonObject& request : all) {
        printf("    %+8.0f  %-10s %s\n", request.value(QStringLiteral("time")).toDouble() * 1000.0 - sinceMs,
            qPrintable(request.value(QStringLiteral("service")).toString()),
            qPrintable(request.value(QStringLiteral("path")).toString()));
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(2, atoi(argv[1])) : 6;
    qRegisterMetaType<FailFlags>("FailFlags");
    qRegisterMetaType<DownloadInfo>("DownloadInfo");

    TestMachine machine;
    TestServices services;
    if (!machine.isValid() || !services.start()) {
        fprintf(stderr, "set-up failed: %s\n", qPrintable(services.errorString()));
        return 1;
    }
    services.setConfigValue(QStringLiteral("drvskySite"), services.url(QStringLiteral("drvsky")) + "/");
    services.setConfigValue(QStringLiteral("dyjqdSite"), services.url(QStringLiteral("dyjqd")) + "/");
    InitManager::instance();
    qputenv("WINSIM_PROGRAMS", QFile::encodeName(TestSupport::binDir()));
    ThreadPool::instance()->start(kPoolThreads);
    QTemporaryDir folders;
    const QString packageUrl = services.url(QStringLiteral("filehost")) + QStringLiteral("/drivers/Epson_L3150_Printer.zip");

    Road cold;
    Road warm;
    for (int round = 1; round <= rounds; ++round) {
        QJsonObject sample = TestMachine::sample();
        QJsonObject system = sample.value(QStringLiteral("system")).toObject();
        system.insert(QStringLiteral("freeSpace"), QJsonArray {QJsonObject {{QStringLiteral("path"), folders.path()},
                                                       {QStringLiteral("bytes"), 10.0 * 1024 * 1024 * 1024}}});
        sample.insert(QStringLiteral("system"), system);
        machine.write(sample);
        Road& road = round == 1 ? cold : warm;
        scanRound(road);
        const QString folder = folders.filePath(QStringLiteral("round-%1").arg(round));
        QDir().mkpath(folder);
        installRound(road, packageUrl, folder);
        if (!road.error.isEmpty()) {
            fprintf(stderr, "round %d: %s\n", round, qPrintable(road.error));
            ThreadPool::instance()->stop();
            return 1;
        }
    }
    ThreadPool::instance()->stop();

    printf("\nautomatic install road, %d rounds (ms): cold = round 1, warm = median of rounds 2-%d [min-max]\n", rounds,
        rounds);
    printf("last round:\n");
    printTimeline(services, "scan", g_scanPressed, g_downloadPressed);
    printTimeline(services, "download", g_downloadPressed, QDateTime::currentMSecsSinceEpoch());
    for (const auto& [what, values] : warm.samples) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        printf("  %-42s cold %8.1f   warm %8.1f  [%.1f-%.1f]\n", qPrintable(what), cold.samples[what].front(),
            median(values), *low, *high);
    }
    return 0;
}
