// Downloads through the HTTP layer against the curl command line, from the stand-in file host on loopback.
// Both sides are whole processes: the layer runs in tevrano_fetch, a small program that downloads as the
// programs do (queued on the layer's workers). Within a round the two sides run in turn, the order alternating
// from round to round, each on a fresh output folder once the disk has settled, so that neither inherits the
// other's write-back. Reported: the median of the rounds' ratios, with the smallest and largest.
//
//   bench_download [rounds, default 7] [size of the large file in MiB, default 1024]
//
// Goals: one 1 GiB file at least 1.5x curl's throughput; 50 files of 4 MiB in no more time than curl fetching
// the same 50 URLs on one connection.

#include "TestServices.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kChunk = 4 * kMiB;
constexpr int kSmallFiles = 50;
constexpr qint64 kSmallSize = 4 * kMiB;
constexpr double kLargeGoal = 1.5; // throughput, layer over curl, at least
constexpr double kSmallGoal = 1.0; // time, layer over curl, at most

bool makeFile(const QString& path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk(static_cast<int>(kChunk), Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 written = 0; written < size;) {
        gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), static_cast<qsizetype>(kChunk / 4));
        const qint64 n = std::min(kChunk, size - written);
        if (file.write(chunk.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

struct Run
{
    double seconds = -1;
    QByteArray output;
};

// Times one whole process; -1 seconds when it failed.
Run timeProcess(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(-1))
        return {};
    Run run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        run.seconds = -1;
    }
    return run;
}

bool holdsAll(const QString& folder, const QStringList& names, qint64 size)
{
    for (const QString& name : names) {
        if (QFileInfo(folder + '/' + name).size() != size)
            return false;
    }
    return true;
}

// Empties the page cache's dirty pages of the last run outside the timing.
void settle()
{
    QProcess::execute("sync", {});
}

struct Ratios
{
    std::vector<double> values;
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qint64 peakOf(const QByteArray& output)
{
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("peak_kib "))
            return line.mid(9).trimmed().toLongLong();
    }
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    const qint64 largeMiB = argc > 2 ? std::max<qint64>(1, QByteArray(argv[2]).toLongLong()) : 1024;
    const QString fetch = QCoreApplication::applicationDirPath() + "/../tools/tevrano_fetch";
    if (!QFileInfo(fetch).isExecutable()) {
        fprintf(stderr, "missing %s\n", qPrintable(fetch));
        return 1;
    }

    TestServices services;
    TestServices::Options options;
    options.nssDatabase = false;
    if (!services.start(options)) {
        fprintf(stderr, "services: %s\n", qPrintable(services.errorString()));
        return 1;
    }
    const QString base = services.url("filehost") + "/files/";
    if (!makeFile(services.filesDir() + "/large.bin", largeMiB * kMiB, 42)) {
        fprintf(stderr, "cannot make the test files\n");
        return 1;
    }
    QStringList smallNames;
    QStringList smallUrls;
    for (int i = 0; i < kSmallFiles; ++i) {
        smallNames << QString("small%1.bin").arg(i, 2, 10, QChar('0'));
        smallUrls << base + smallNames.last();
        if (!makeFile(services.filesDir() + '/' + smallNames.last(), kSmallSize, 100 + i)) {
            fprintf(stderr, "cannot make the test files\n");
            return 1;
        }
    }
    QTemporaryDir work(QDir::tempPath() + "/tevrano-bench-XXXXXX");

    // One side of one case: runs the process on a fresh folder and checks what it left.
    using Side = std::function<Run(const QString& folder)>;
    auto measure = [&](const Side& side, const QStringList& names, qint64 size, int round, const char* which) {
        const QString folder = work.filePath(QString("%1-%2").arg(which).arg(round));
        QDir().mkpath(folder);
        settle();
        Run run = side(folder);
        if (run.seconds > 0 && !holdsAll(folder, names, size)) {
            fprintf(stderr, "%s left incomplete files\n", which);
            run.seconds = -1;
        }
        QDir(folder).removeRecursively();
        return run;
    };

    const Side layerLarge = [&](const QString& folder) { return timeProcess(fetch, {folder, base + "large.bin"}); };
    const Side curlLarge
        = [&](const QString& folder) { return timeProcess("curl", {"-s", "-o", folder + "/large.bin", base + "large.bin"}); };
    const Side layerSmall = [&](const QString& folder) { return timeProcess(fetch, QStringList {folder} + smallUrls); };
    const Side curlSmall = [&](const QString& folder) {
        // One invocation: curl fetches the URLs one after another over one connection.
        return timeProcess("curl", QStringList {"-s", "--remote-name-all", "--output-dir", folder} + smallUrls);
    };

    struct Case
    {
        const char* name;
        Side layer;
        Side curl;
        QStringList names;
        qint64 size;
        std::vector<double> layerSeconds;
        std::vector<double> curlSeconds;
        Ratios ratios;
        qint64 peakKiB = 0;
    };
    std::vector<Case> cases {
        {"large", layerLarge, curlLarge, {"large.bin"}, largeMiB * kMiB, {}, {}, {}, 0},
        {"small", layerSmall, curlSmall, smallNames, kSmallSize, {}, {}, {}, 0},
    };
    for (Case& c : cases) {
        for (int round = 0; round < rounds; ++round) {
            Run layer;
            Run curl;
            if (round % 2 == 0) {
                layer = measure(c.layer, c.names, c.size, round, "layer");
                curl = measure(c.curl, c.names, c.size, round, "curl");
            } else {
                curl = measure(c.curl, c.names, c.size, round, "curl");
                layer = measure(c.layer, c.names, c.size, round, "layer");
            }
            if (layer.seconds <= 0 || curl.seconds <= 0)
                return 1;
            c.layerSeconds.push_back(layer.seconds);
            c.curlSeconds.push_back(curl.seconds);
            c.peakKiB = std::max(c.peakKiB, peakOf(layer.output));
            // Large: throughput of the layer over curl's. Small: time of the layer over curl's.
            const bool large = c.names.size() == 1;
            c.ratios.values.push_back(large ? curl.seconds / layer.seconds : layer.seconds / curl.seconds);
            printf("%s round %d (%s first): layer %.3f s, curl %.3f s\n", c.name, round + 1,
                round % 2 == 0 ? "layer" : "curl", layer.seconds, curl.seconds);
            fflush(stdout);
        }
    }

    const Case& large = cases[0];
    const Case& small = cases[1];
    const double largeMiBs = largeMiB;
    printf("\n%lld MiB file, %d rounds: layer median %.3f s (%.0f MiB/s), curl median %.3f s (%.0f MiB/s)\n", largeMiB,
        rounds, median(large.layerSeconds), largeMiBs / median(large.layerSeconds), median(large.curlSeconds),
        largeMiBs / median(large.curlSeconds));
    printf("  throughput layer/curl: median %.2f (min %.2f, max %.2f), goal >= %.1f: %s\n", large.ratios.median(),
        large.ratios.min(), large.ratios.max(), kLargeGoal, large.ratios.median() >= kLargeGoal ? "met" : "NOT MET");
    printf("  peak resident memory of tevrano_fetch: %lld KiB\n", large.peakKiB);
    printf("%d files of %lld MiB, %d rounds: layer median %.3f s, curl median %.3f s (one connection)\n", kSmallFiles,
        kSmallSize / kMiB, rounds, median(small.layerSeconds), median(small.curlSeconds));
    printf("  time layer/curl: median %.2f (min %.2f, max %.2f), goal <= %.1f: %s\n", small.ratios.median(),
        small.ratios.min(), small.ratios.max(), kSmallGoal, small.ratios.median() <= kSmallGoal ? "met" : "NOT MET");
    printf("  peak resident memory of tevrano_fetch: %lld KiB\n", small.peakKiB);
    return 0;
}
