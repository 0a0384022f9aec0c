// The automatic install road against the stand-in services, with the program's own timers and time-outs:
//   scan:    "立即扫描" pressed -> first driver row shown, and -> result page;
//   install: "开始下载" pressed -> first bytes -> package downloaded, "开始安装" pressed -> installation finished.
// Each site scanner is also timed on its own, and so are the printer and driver service queries on the pool.
//
// Beside the road, in the same rounds, a bare reference: a fresh QWebEnginePage in a hidden QWebEngineView on the
// default profile loads the same stand-in pages with nothing of ours around it (each site's home page, then its
// result page; the package URL, whose download it accepts). The road's times are printed as ratios to it, and for
// the last round every page's time is split: load() -> the engine's request (an interceptor on the profile) ->
// the stand-in's answer (its request log) -> loadFinished -> the script step that leads to the next request or
// to the result.
//
// The engine starts (the default profile is made) before round 1, as the program starts it once its window shows,
// and that cost is printed on its own; round 1 holds each page kind's first load of the process (cold, the road
// first); the medians are over the later rounds, whose order of road and reference alternates. Waiting runs a
// real event loop, as the program does: the browser engine schedules its work through the Qt event loop, and a
// wait that sleeps between event passes (QTest::qWait and the like) stretches every page load severalfold.
//
//   bench_autoinstall [rounds, default 6]

#include "TestMachine.h"
#include "TestServices.h"
#include "TestSupport.h"

#include "app/AppStartup.h"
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

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QChildEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <iterator>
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

// ---- one clock for the run; the stand-ins' log times (epoch seconds) are put on it

QElapsedTimer g_clock;
qint64 g_epochAtStart = 0;

double now()
{
    return g_clock.nsecsElapsed() / 1e6;
}

double fromEpochSeconds(double seconds)
{
    return seconds * 1000.0 - static_cast<double>(g_epochAtStart);
}

// Runs the event loop until condition holds (checked whenever the loop is about to sleep) or the bound passes.
bool waitFor(const std::function<bool()>& condition)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (condition())
            loop.quit();
    });
    deadline.start(kWaitMs);
    loop.exec();
    return condition();
}

template <class T> T* child(const QObject* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

// ---- what every page of the run did, and when

// The main-frame requests the engine makes, on the profile.
class RequestLog : public QWebEngineUrlRequestInterceptor
{
public:
    struct Entry
    {
        double at;
        QUrl url;
    };
    std::vector<Entry> entries;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            entries.push_back({now(), info.requestUrl()});
    }
};

struct PageRecord
{
    struct Load
    {
        double at;
        QUrl url;
        bool ok;
    };
    QString phase;
    int round = 0;
    double made = 0;
    // The view's child turned out to be its page.
    bool isPage = false;
    std::vector<Load> loads;
    double offered = -1;
    QUrl offeredUrl;
};

// Notes every page when it is made (its view gets it as a child: load() follows at once), its loadFinished and
// its download offer, under the phase the bench is in.
class PageWatch : public QObject
{
public:
    QString phase;
    int round = 0;
    std::vector<PageRecord> pages;
    std::map<QString, double> phaseEnds;

    PageWatch()
    {
        connect(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadItem* item) {
                for (auto& [page, index] : m_index) {
                    if (page && page == item->page() && pages[index].offered < 0) {
                        pages[index].offered = now();
                        pages[index].offeredUrl = item->url();
                    }
                }
            });
    }

    void endPhase(const QString& name) { phaseEnds[key(name, round)] = now(); }
    static QString key(const QString& name, int round) { return name + QLatin1Char('#') + QString::number(round); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && watched->inherits("QWebEngineView")) {
            // The child is not a page yet (its constructor runs): it is looked at once it is.
            QPointer<QObject> added = static_cast<QChildEvent*>(event)->child();
            PageRecord record;
            record.phase = phase;
            record.round = round;
            record.made = now();
            const size_t index = pages.size();
            pages.push_back(record);
            QTimer::singleShot(0, this, [this, added, index] { follow(added, index); });
        }
        return false;
    }

private:
    void follow(const QPointer<QObject>& added, size_t index)
    {
        auto* page = qobject_cast<QWebEnginePage*>(added.data());
        if (!page)
            return;
        pages[index].isPage = true;
        m_index.emplace_back(page, index);
        connect(page, &QWebEnginePage::loadFinished, this, [this, page, index](bool ok) {
            pages[index].loads.push_back({now(), page->url(), ok});
        });
    }

    std::vector<std::pair<QPointer<QWebEnginePage>, size_t>> m_index;
};

RequestLog* g_requests = nullptr;
PageWatch* g_pages = nullptr;

// ---- samples

class Samples
{
public:
    // what -> value per round (index 0 = round 1)
    std::map<QString, std::vector<double>> values;
    QString error;

    void add(const QString& what, double value)
    {
        if (value < 0 && error.isEmpty())
            error = what + QStringLiteral(" failed");
        values[what].push_back(value);
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The values of the warm rounds (2 on).
std::vector<double> warm(const std::vector<double>& all)
{
    return all.size() > 1 ? std::vector<double>(all.begin() + 1, all.end()) : std::vector<double>();
}

// ---- the bare reference

// A fresh page in a hidden view, loading urls one after another (each once the one before has finished).
class BarePage
{
public:
    BarePage()
        : m_page(new QWebEnginePage(QWebEngineProfile::defaultProfile(), &m_view))
    {
        m_view.setPage(m_page);
    }

    void run(const QList<QUrl>& urls)
    {
        m_urls = urls;
        m_started = now();
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_page, [this](bool ok) {
            if (!ok) {
                m_took = -2;
                return;
            }
            if (++m_next < m_urls.size())
                m_page->load(m_urls.at(m_next));
            else
                m_took = now() - m_started;
        });
        m_page->load(m_urls.first());
    }

    bool ended() const { return m_took != -1; }
    double took() const { return m_took; }
    QWebEnginePage* page() const { return m_page; }

private:
    QWebEngineView m_view;
    QWebEnginePage* m_page;
    QList<QUrl> m_urls;
    int m_next = 0;
    double m_started = 0;
    double m_took = -1;
};

QList<QUrl> site1Pages()
{
    QUrl search = DrvskyScanner::homeUrl().resolved(QUrl(QStringLiteral("search")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("k"), kPrinter);
    query.addQueryItem(QStringLiteral("submit"), QStringLiteral("search"));
    search.setQuery(query);
    return {DrvskyScanner::homeUrl(), search};
}

QList<QUrl> site2Pages()
{
    QUrl search = DyjqdScanner::homeUrl().resolved(QUrl(QStringLiteral("search")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), kPrinter);
    search.setQuery(query);
    return {DyjqdScanner::homeUrl(), search};
}

double bareChain(const QString& phase, const QList<QUrl>& urls)
{
    g_pages->phase = phase;
    BarePage page;
    page.run(urls);
    waitFor([&] { return page.ended(); });
    g_pages->endPhase(phase);
    return page.took();
}

// Both sites at once, as the scan runs them: the time until the first has its result page.
double bareBothSites()
{
    g_pages->phase = QStringLiteral("bare both sites");
    const double started = now();
    BarePage first;
    BarePage second;
    first.run(site2Pages());
    second.run(site1Pages());
    double took = -1;
    waitFor([&] {
        if (took < 0 && ((first.ended() && first.took() >= 0) || (second.ended() && second.took() >= 0))) {
            took = now() - started;
            g_pages->endPhase(g_pages->phase);
        }
        return first.ended() && second.ended();
    });
    return took;
}

// load() of the package URL -> the engine's first bytes of the download it offers (accepted into folder).
double bareDownload(const QUrl& url, const QString& folder)
{
    g_pages->phase = QStringLiteral("bare download");
    BarePage page;
    double started = 0;
    double firstBytes = -1;
    bool finished = false;
    QObject::connect(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested, page.page(),
        [&](QWebEngineDownloadItem* item) {
            if (item->page() != page.page())
                return;
            item->setDownloadDirectory(folder);
            QObject::connect(item, &QWebEngineDownloadItem::downloadProgress, page.page(), [&](qint64 received) {
                if (received > 0 && firstBytes < 0)
                    firstBytes = now() - started;
            });
            QObject::connect(item, &QWebEngineDownloadItem::finished, page.page(), [&] { finished = true; });
            item->accept();
        });
    started = now();
    page.run({url});
    waitFor([&] { return finished; });
    g_pages->endPhase(g_pages->phase);
    return finished ? firstBytes : -1;
}

// ---- the road

// Milliseconds from enqueueing a task on the pool to its ending signal.
template <class Task, class Signal> double timeTask(std::shared_ptr<Task> task, Signal ending)
{
    double started = now();
    double took = -1;
    QObject::connect(task.get(), ending, qApp, [&] { took = now() - started; });
    QObject::connect(task.get(), &QBaseTask::signalFailed, qApp, [&] { took = now() - started; });
    ThreadPool::instance()->enqueue(task);
    waitFor([&] { return took >= 0; });
    return took;
}

template <class Scanner> double timeScanner(const QString& phase)
{
    g_pages->phase = phase;
    Scanner scanner(kPrinter);
    double took = -1;
    QObject::connect(&scanner, &Scanner::signalAllLoad, qApp, [&] {
        g_pages->endPhase(phase);
        took = now();
    });
    QObject::connect(&scanner, &Scanner::signalNoResult, qApp, [&] { took = -2; });
    const double started = now();
    scanner.start();
    waitFor([&] { return took != -1; });
    return took < 0 ? took : took - started;
}

qint64 g_scanPressed = 0;
qint64 g_downloadPressed = 0;

void scanRound(Samples& samples)
{
    samples.add(QStringLiteral("printer query (pool)"),
        timeTask(std::make_shared<PrinterDeviceQuery>(nullptr, false), &PrinterDeviceQuery::signalPrinter));
    samples.add(QStringLiteral("driver service query (pool)"),
        timeTask(
            std::make_shared<OwnResourceQueryTask>(kPrinter, nullptr), &OwnResourceQueryTask::signalContinueSearch));
    samples.add(QStringLiteral("site 1 scanner"), timeScanner<DrvskyScanner>(QStringLiteral("road site 1 scanner")));
    samples.add(QStringLiteral("site 2 scanner"), timeScanner<DyjqdScanner>(QStringLiteral("road site 2 scanner")));

    g_pages->phase = QStringLiteral("road scan");
    AutoInstallWidget page;
    page.resize(1000, 522);
    page.show();
    auto* list = child<QListWidget>(&page, "listWidget");
    auto* pages = child<QStackedWidget>(&page, "stackedWidget");
    double started = 0;
    double firstRow = -1;
    double result = -1;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, qApp, [&] {
        if (firstRow < 0)
            firstRow = now() - started;
    });
    QObject::connect(pages, &QStackedWidget::currentChanged, qApp, [&] {
        if (pages->currentWidget()->objectName() == QLatin1String("pageScanFinsh") && result < 0) {
            result = now() - started;
            g_pages->endPhase(QStringLiteral("road scan"));
        }
    });
    g_scanPressed = QDateTime::currentMSecsSinceEpoch();
    started = now();
    child<QPushButton>(&page, "btnScan")->click();
    waitFor([&] { return result >= 0; });
    samples.add(QStringLiteral("scan -> first row shown"), firstRow);
    samples.add(QStringLiteral("scan -> result page"), result);
}

void installRound(Samples& samples, const QString& packageUrl, const QString& folder)
{
    PathSettings::instance()->setDownloadDir(folder);
    g_pages->phase = QStringLiteral("road download");
    DownloadDialog dialog;
    dialog.prepare(DownloadInfo {QStringLiteral("EPSON L3150 Series 打印机驱动"), QStringLiteral("0"), QUrl(packageUrl)});
    dialog.show();
    auto* downloader = dialog.findChild<BaseDownloader*>();
    auto* pages = child<QStackedWidget>(&dialog, "stackedWidget");
    double started = 0;
    double firstBytes = -1;
    double installed = -1;
    QObject::connect(downloader, &BaseDownloader::signalDownloadProgress, qApp, [&] {
        if (firstBytes < 0) {
            firstBytes = now() - started;
            g_pages->endPhase(QStringLiteral("road download"));
        }
    });
    QObject::connect(&dialog, &DownloadDialog::signalInstallFinished, qApp, [&] { installed = now() - started; });

    g_downloadPressed = QDateTime::currentMSecsSinceEpoch();
    started = now();
    child<QPushButton>(&dialog, "btnStartDownload")->click();
    waitFor([&] { return pages->currentIndex() == kPageDownloaded; });
    const double downloaded = pages->currentIndex() == kPageDownloaded ? now() - started : -1;
    samples.add(QStringLiteral("download: pressed -> first bytes"), firstBytes);
    samples.add(QStringLiteral("download: first bytes -> saved"), downloaded < 0 ? -1 : downloaded - firstBytes);
    samples.add(QStringLiteral("download -> downloaded"), downloaded);

    started = now();
    child<QPushButton>(&dialog, "btnStartInstall")->click();
    waitFor([&] { return installed >= 0; });
    samples.add(QStringLiteral("install -> installed"), installed);
    samples.add(QStringLiteral("download -> installed (no user pause)"), installed < 0 ? -1 : downloaded + installed);
    // The post-install checks are the next window's business.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != &dialog && widget->isVisible() && widget->inherits("InstallFinshDialog"))
            widget->close();
    }
}

// ---- report

// The stand-in services' requests between two moments (epoch ms), as "+ms service path" lines.
void printTimeline(const TestServices& services, const char* title, qint64 sinceMs, qint64 untilMs)
{
    printf("  %s (ms after the press, when each answer was sent):\n", title);
    QList<QJsonObject> all;
    for (const QJsonObject& request : services.requests()) {
        const double at = request.value(QStringLiteral("time")).toDouble() * 1000.0;
        if (at >= sinceMs && at < untilMs)
            all.append(request);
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

class Breakdown
{
public:
    explicit Breakdown(const TestServices& services)
    {
        for (const QString& name : services.serviceNames())
            m_serviceByHost.insert(services.host(name), name);
        m_log = services.requests();
    }

    // One block per page made in the round.
    void print(int round) const
    {
        printf("\nwhere each page's time goes, round %d (ms after the page's load(); request = the engine asks for "
               "the page, answered = the stand-in has sent it (\"cache\": it was not asked), loaded = loadFinished; "
               "then the step to the next request, or to the result):\n",
            round);
        // The result of a step is owed to the page whose last load or download offer came last before it.
        std::map<QString, const PageRecord*> resultPage;
        for (const PageRecord& page : g_pages->pages) {
            const auto end = g_pages->phaseEnds.find(PageWatch::key(page.phase, round));
            if (page.round != round || !page.isPage || end == g_pages->phaseEnds.end())
                continue;
            const double last = lastStep(page);
            const PageRecord*& owner = resultPage[page.phase];
            if (last >= 0 && last <= end->second && (!owner || lastStep(*owner) < last))
                owner = &page;
        }
        for (const PageRecord& page : g_pages->pages) {
            if (page.round != round || !page.isPage)
                continue;
            std::vector<PageRecord::Load> loads;
            // A navigation that turns into a download ends with a failed load of no address.
            std::copy_if(page.loads.begin(), page.loads.end(), std::back_inserter(loads),
                [](const PageRecord::Load& load) { return !load.url.isEmpty(); });
            printf("  %s, page on %s\n", qPrintable(page.phase),
                qPrintable(loads.empty() ? page.offeredUrl.host() : loads.front().url.host()));
            double after = page.made;
            for (size_t i = 0; i < loads.size(); ++i) {
                const PageRecord::Load& load = loads[i];
                const double request = requestAt(load.url, after);
                printf("    %-40s request %7s  answered %7s  loaded %7.1f%s\n", qPrintable(shortUrl(load.url)),
                    qPrintable(request < 0 ? QStringLiteral("-") : relative(request, page.made)),
                    qPrintable(relative(answeredAt(load.url, request, load.at), page.made)), load.at - page.made,
                    load.ok ? "" : " (failed)");
                if (i + 1 < loads.size()) {
                    const double next = requestAt(loads[i + 1].url, load.at);
                    if (next >= 0)
                        printf("      step to the next request %7.1f\n", next - load.at);
                }
                after = load.at;
            }
            if (page.offered >= 0) {
                const double request = requestAt(page.offeredUrl, page.made);
                printf("    %-40s request %7s  answered %7s  download offered %7.1f\n",
                    qPrintable(shortUrl(page.offeredUrl)), qPrintable(relative(request, page.made)),
                    qPrintable(relative(answeredAt(page.offeredUrl, request, page.offered), page.made)),
                    page.offered - page.made);
            }
            if (loads.empty() && page.offered < 0)
                printf("    (nothing loaded before the step ended)\n");
            const auto owner = resultPage.find(page.phase);
            if (owner != resultPage.end() && owner->second == &page) {
                const double end = g_pages->phaseEnds.at(PageWatch::key(page.phase, round));
                printf("      step to the result       %7.1f   (load() -> result %.1f)\n", end - lastStep(page),
                    end - page.made);
            }
        }
    }

private:
    // When the page's last load finished, or its download was offered; -1 when neither happened.
    static double lastStep(const PageRecord& page)
    {
        if (page.offered >= 0)
            return page.offered;
        for (auto load = page.loads.rbegin(); load != page.loads.rend(); ++load) {
            if (!load->url.isEmpty())
                return load->at;
        }
        return -1;
    }

    static QString shortUrl(const QUrl& url)
    {
        QString text = url.path();
        if (url.hasQuery())
            text += QLatin1Char('?') + url.query(QUrl::FullyDecoded);
        return text.size() > 40 ? text.left(37) + QStringLiteral("...") : text;
    }

    static QString relative(double at, double base)
    {
        return at < 0 ? QStringLiteral("cache") : QString::number(at - base, 'f', 1);
    }

    static double requestAt(const QUrl& url, double after)
    {
        for (const RequestLog::Entry& entry : g_requests->entries) {
            if (entry.at >= after && entry.url.adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment))
                return entry.at;
        }
        return -1;
    }

    // The stand-in's answer between the engine's request and the end of that load; -1 when there was none (the
    // engine answered from its cache).
    double answeredAt(const QUrl& url, double after, double until) const
    {
        if (after < 0)
            return -1;
        const QString service = m_serviceByHost.value(url.host());
        for (const QJsonObject& record : m_log) {
            const double at = fromEpochSeconds(record.value(QStringLiteral("time")).toDouble());
            // The log keeps whole milliseconds and the two clocks are read apart: allow a millisecond.
            if (at + 1.0 >= after && at <= until + 1.0 && record.value(QStringLiteral("service")).toString() == service
                && record.value(QStringLiteral("path")).toString() == url.path())
                return at;
        }
        return -1;
    }

    QMap<QString, QString> m_serviceByHost;
    QList<QJsonObject> m_log;
};

void printLine(const QString& what, const std::vector<double>& values)
{
    const std::vector<double> later = warm(values);
    if (later.empty())
        return;
    const auto [low, high] = std::minmax_element(later.begin(), later.end());
    printf(
        "  %-40s cold %8.1f   warm %8.1f  [%.1f-%.1f]\n", qPrintable(what), values.front(), median(later), *low, *high);
}

// road / bare per round; the median and range of the warm rounds' ratios.
void printRatio(const QString& what, const std::vector<double>& road, const std::vector<double>& bare, double goal)
{
    std::vector<double> ratios;
    for (size_t i = 1; i < road.size() && i < bare.size(); ++i)
        ratios.push_back(bare[i] > 0 ? road[i] / bare[i] : -1);
    if (ratios.empty())
        return;
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double roadMedian = median(warm(road));
    printf("  %-40s road %7.1f  bare %7.1f  ratio %5.2f [%.2f-%.2f]   cold: road %.1f, bare %.1f", qPrintable(what),
        roadMedian, median(warm(bare)), median(ratios), *low, *high, road.front(), bare.front());
    if (goal > 0)
        printf("   goal <= %.0f: %s", goal, roadMedian <= goal ? "met" : "NOT met");
    printf("\n");
}
} // namespace

int main(int argc, char** argv)
{
    // Every line reaches the terminal or file as it is written.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    g_clock.start();
    g_epochAtStart = QDateTime::currentMSecsSinceEpoch();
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

    // The engine's own start, paid once per process.
    const double engineStarting = now();
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    const double engineStart = now() - engineStarting;
    RequestLog requests;
    profile->setUrlRequestInterceptor(&requests);
    g_requests = &requests;
    PageWatch watch;
    app.installEventFilter(&watch);
    g_pages = &watch;

    Samples road;
    Samples bare;
    int failedRound = 0;
    for (int round = 1; round <= rounds && !failedRound; ++round) {
        watch.round = round;
        QJsonObject sample = TestMachine::sample();
        QJsonObject system = sample.value(QStringLiteral("system")).toObject();
        system.insert(QStringLiteral("freeSpace"), QJsonArray {QJsonObject {{QStringLiteral("path"), folders.path()},
                                                       {QStringLiteral("bytes"), 10.0 * 1024 * 1024 * 1024}}});
        sample.insert(QStringLiteral("system"), system);
        machine.write(sample);

        const auto bareRound = [&] {
            bare.add(QStringLiteral("site 1"), bareChain(QStringLiteral("bare site 1"), site1Pages()));
            bare.add(QStringLiteral("site 2"), bareChain(QStringLiteral("bare site 2"), site2Pages()));
            bare.add(QStringLiteral("both sites"), bareBothSites());
            const QString bareFolder = folders.filePath(QStringLiteral("bare-%1").arg(round));
            QDir().mkpath(bareFolder);
            bare.add(QStringLiteral("download"), bareDownload(QUrl(packageUrl), bareFolder));
        };
        const auto roadRound = [&] {
            scanRound(road);
            const QString folder = folders.filePath(QStringLiteral("round-%1").arg(round));
            QDir().mkpath(folder);
            installRound(road, packageUrl, folder);
        };
        // Whoever goes first in a round meets fresh connections and caches: the order alternates.
        if (round % 2) {
            roadRound();
            bareRound();
        } else {
            bareRound();
            roadRound();
        }
        if (!road.error.isEmpty() || !bare.error.isEmpty()) {
            fprintf(stderr, "round %d: %s%s\n", round, qPrintable(road.error), qPrintable(bare.error));
            failedRound = round;
        }
    }
    ThreadPool::instance()->stop();

    if (!failedRound) {
        printf("\nautomatic install road, %d rounds (ms): cold = round 1, warm = median of rounds 2-%d [min-max]\n",
            rounds, rounds);
        printf("engine start (the default profile made, once per process, before round 1): %.1f ms\n", engineStart);
        printf("last round:\n");
        printTimeline(services, "scan", g_scanPressed, g_downloadPressed);
        printTimeline(services, "download", g_downloadPressed, QDateTime::currentMSecsSinceEpoch());
        Breakdown(services).print(rounds);

        printf("\nthe road:\n");
        for (const auto& [what, values] : road.values)
            printLine(what, values);
        printf("\nthe bare reference (a fresh page loading the same pages):\n");
        printLine(QStringLiteral("site 1: home + result page"), bare.values[QStringLiteral("site 1")]);
        printLine(QStringLiteral("site 2: home + result page"), bare.values[QStringLiteral("site 2")]);
        printLine(QStringLiteral("both sites at once: first result page"), bare.values[QStringLiteral("both sites")]);
        printLine(QStringLiteral("download: load() -> first bytes"), bare.values[QStringLiteral("download")]);
        printf("\nroad against the bare reference (medians of the warm rounds; ratio = road / bare, per round):\n");
        printRatio(QStringLiteral("site 1 scanner"), road.values[QStringLiteral("site 1 scanner")],
            bare.values[QStringLiteral("site 1")], -1);
        printRatio(QStringLiteral("site 2 scanner"), road.values[QStringLiteral("site 2 scanner")],
            bare.values[QStringLiteral("site 2")], -1);
        printRatio(QStringLiteral("scan -> result page"), road.values[QStringLiteral("scan -> result page")],
            bare.values[QStringLiteral("both sites")], 1500);
        printRatio(QStringLiteral("download pressed -> first bytes"),
            road.values[QStringLiteral("download: pressed -> first bytes")], bare.values[QStringLiteral("download")],
            500);
        const std::vector<double>& toInstalled = road.values[QStringLiteral("download -> installed (no user pause)")];
        printf("  %-40s road %7.1f   goal <= 1000: %s\n", "download -> installed", median(warm(toInstalled)),
            median(warm(toInstalled)) <= 1000 ? "met" : "NOT met");
    }

    // Every page goes before the profile, as in the program's own exit.
    app.removeEventFilter(&watch);
    releasePages();
    profile->setUrlRequestInterceptor(nullptr);
    printf("bench finished\n");
    return failedRound ? 1 : 0;
}
