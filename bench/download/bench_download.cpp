// Download throughput of HttpWrapper (type 2) against the curl command line, from the stand-in file host on
// loopback, and the peak memory of a download (which must not grow with the file).
//
//   bench_download [size in MiB, default 1024] [rounds, default 3]

#include "TestServices.h"

#include "http/HttpManager.h"
#include "http/HttpReply.h"
#include "http/HttpRequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kChunk = 4 * kMiB;
constexpr qint64 kSmallFileMiB = 64;

bool makeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk(static_cast<int>(kChunk), Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (qint64 written = 0; written < size;) {
        gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), static_cast<qsizetype>(kChunk / 4));
        const qint64 n = std::min(kChunk, size - written);
        if (file.write(chunk.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

// Peak resident memory (VmHWM) in KiB; clearing resets it to the current size.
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
void resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double wrapperSeconds(const QString& url, const QString& target, qint64 expected, qint64* peakGrowthKiB)
{
    QFile::remove(target);
    resetPeak();
    const qint64 before = peakKiB();
    HttpRequest request;
    request.setUrl(url);
    request.setDownloadFile(target);
    QElapsedTimer timer;
    timer.start();
    const ReplyPtr reply = request.send(2, 0);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (peakGrowthKiB)
        *peakGrowthKiB = peakKiB() - before;
    if (reply->resultCode() != 0 || QFileInfo(target).size() != expected) {
        fprintf(stderr, "wrapper download failed: %d %d\n", reply->resultCode(), reply->httpCode());
        return -1;
    }
    return seconds;
}

double curlSeconds(const QString& url, const QString& target, qint64 expected)
{
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    const int code = QProcess::execute("curl", {"-s", "-o", target, url});
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (code != 0 || QFileInfo(target).size() != expected) {
        fprintf(stderr, "curl download failed: %d\n", code);
        return -1;
    }
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 sizeMiB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const qint64 size = sizeMiB * kMiB;

    TestServices services;
    TestServices::Options options;
    options.nssDatabase = false;
    if (!services.start(options)) {
        fprintf(stderr, "services: %s\n", qPrintable(services.errorString()));
        return 1;
    }
    HttpManager::instance(); // libcurl's global state
    QTemporaryDir work(QDir::tempPath() + "/tevrano-bench-XXXXXX");
    const QString target = work.filePath("download.bin");
    if (!makeFile(services.filesDir() + "/big.bin", size)
        || !makeFile(services.filesDir() + "/small.bin", kSmallFileMiB * kMiB)) {
        fprintf(stderr, "cannot make the test files\n");
        return 1;
    }
    const QString base = services.url("filehost") + "/files/";

    std::vector<double> wrapper;
    std::vector<double> curl;
    qint64 bigPeak = 0;
    for (int i = 0; i < rounds; ++i) {
        const double w = wrapperSeconds(base + "big.bin", target, size, &bigPeak);
        const double c = curlSeconds(base + "big.bin", target, size);
        if (w <= 0 || c <= 0)
            return 1;
        wrapper.push_back(w);
        curl.push_back(c);
        printf("round %d: HttpWrapper %.0f MiB/s, curl %.0f MiB/s\n", i + 1, sizeMiB / w, sizeMiB / c);
    }
    qint64 smallPeak = 0;
    wrapperSeconds(base + "small.bin", target, kSmallFileMiB * kMiB, &smallPeak);
    QFile::remove(target);

    const double ratio = median(curl) / median(wrapper);
    printf("file: %lld MiB, rounds: %d\n", sizeMiB, rounds);
    printf("HttpWrapper median: %.0f MiB/s\n", sizeMiB / median(wrapper));
    printf("curl median:        %.0f MiB/s\n", sizeMiB / median(curl));
    printf(
        "throughput ratio (HttpWrapper / curl): %.2f (goal >= 0.90) %s\n", ratio, ratio >= 0.9 ? "ok" : "BELOW GOAL");
    printf("peak memory growth during a download: %lld KiB for %lld MiB, %lld KiB for %lld MiB (goal: flat)\n", bigPeak,
        sizeMiB, smallPeak, kSmallFileMiB);
    printf("peak resident memory of the process: %lld KiB\n", peakKiB());
    return 0;
}
