// What emptying an earlier unpack folder (TreeRemoval::removeTree, its marker last) costs, in a process of its own:
//   - "wide": 50,000 files in one folder; "deep": a chain of 5,000 folders, a file in each; "long names": 5,000
//     folders of 255-byte names, two levels; "many leaves below a long prefix": 20,000 files at the end of a chain
//     of 1,000 folders. Goal: the same as the base build's.
//   - "wide, 4 writers": the wide folder while four threads keep making names in it. Goal: CPU, memory and what
//     the failure holds within a small multiple of the clean wide one.
// Each case prints the removing thread's CPU time, the wall time, how far the memory peak rose, and the outcome.
// The work folder is made in the temporary folder (TMPDIR).
//   bench_removal [runs, default 3]
#include "install/TreeRemoval.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {
constexpr int DefaultRuns = 3;
const char Marker[] = ".tevrano-unpack";

double threadCpu()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.indexOf(':') == int(qstrlen(field)))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKb("VmRSS");
}

bool touch(int folder, const char* name)
{
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// The earlier folder work/out in the given shape, its marker in it.
bool makeTree(const QString& work, const QByteArray& shape)
{
    const QByteArray out = QFile::encodeName(work + QStringLiteral("/out"));
    if (mkdir(out.constData(), 0755) != 0)
        return false;
    int top = ::open(out.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = top >= 0 && touch(top, Marker);
    if (shape == "wide") {
        for (int i = 0; ok && i < 50000; ++i)
            ok = touch(top, ("f" + QByteArray::number(i)).constData());
    } else if (shape == "deep") {
        int fd = ::dup(top);
        for (int i = 0; ok && fd >= 0 && i < 5000; ++i) {
            ok = touch(fd, "file") && mkdirat(fd, "d", 0755) == 0;
            const int next = ok ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ::close(fd);
            fd = next;
        }
        ok = ok && fd >= 0;
        if (fd >= 0)
            ::close(fd);
    } else if (shape == "prefix") {
        // Many leaves below one long chain of folders.
        int fd = ::dup(top);
        for (int i = 0; ok && fd >= 0 && i < 1000; ++i) {
            ok = mkdirat(fd, "p", 0755) == 0;
            const int next = ok ? openat(fd, "p", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ::close(fd);
            fd = next;
        }
        for (int i = 0; ok && fd >= 0 && i < 20000; ++i)
            ok = touch(fd, ("f" + QByteArray::number(i)).constData());
        ok = ok && fd >= 0;
        if (fd >= 0)
            ::close(fd);
    } else if (shape == "long") {
        for (int i = 0; ok && i < 5000; ++i) {
            const QByteArray name = QByteArray::number(i).rightJustified(255, 'n');
            ok = mkdirat(top, name.constData(), 0755) == 0 && mkdirat(top, (name + '/' + name).constData(), 0755) == 0;
        }
    }
    if (top >= 0)
        ::close(top);
    return ok;
}

template <typename Result> QString outcomeOf(const Result& result)
{
    if constexpr (std::is_same_v<Result, QStringList>) {
        return result.isEmpty() ? QStringLiteral("gone")
                                : QStringLiteral("%1 kept, failure %2 KB")
                                      .arg(result.size())
                                      .arg(double(result.join(QStringLiteral("; ")).toUtf8().size()) / 1024, 0, 'f', 1);
    } else {
        if (result.gone())
            return QStringLiteral("gone");
        return QStringLiteral("%1 named and %2 more, failure %3 KB%4")
            .arg(result.kept.size())
            .arg(result.more)
            .arg(double(result.errorString().toUtf8().size()) / 1024, 0, 'f', 1)
            .arg(result.stopped ? QStringLiteral(", stopped") : QString());
    }
}

struct Measure
{
    double cpu = 0;
    double wall = 0;
    long peakKb = 0;
    QString outcome;
};

// In the child: empties work/out, with writers threads making names in it meanwhile.
Measure removeOnce(const QString& work, int writers)
{
    const QByteArray out = QFile::encodeName(work + QStringLiteral("/out"));
    const int top = ::open(out.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::atomic<bool> stop {false};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (long i = 0; !stop; ++i)
                touch(top, ("w" + QByteArray::number(w) + "-" + QByteArray::number(qlonglong(i))).constData());
        });
    }
    Measure measure;
    const long before = resetPeak();
    const auto started = std::chrono::steady_clock::now();
    const double cpu = threadCpu();
    const auto result = TreeRemoval::removeTree(work, QStringLiteral("out"), Marker);
    measure.cpu = threadCpu() - cpu;
    measure.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    measure.peakKb = statusKb("VmHWM") - before;
    measure.outcome = outcomeOf(result);
    ::close(top);
    return measure;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void run(const char* label, const QByteArray& shape, int writers, const QString& work, int runs)
{
    std::vector<double> cpu, wall, peak;
    QString outcome;
    for (int i = 0; i < runs; ++i) {
        if (!makeTree(work, shape)) {
            std::printf("%s: cannot make the tree\n", label);
            return;
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), work, QString::number(writers)});
        child.waitForFinished(-1);
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\t');
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(work + QStringLiteral("/out")).constData(), ignored);
        if (child.exitCode() != 0 || fields.size() < 4) {
            std::printf("%s: the removing process failed\n", label);
            return;
        }
        cpu.push_back(fields.at(0).toDouble());
        wall.push_back(fields.at(1).toDouble());
        peak.push_back(fields.at(2).toDouble());
        outcome = QString::fromUtf8(fields.at(3));
    }
    std::printf("%s: %.3f s CPU, %.3f s wall, memory peak +%.1f MB, %s\n", label, median(cpu), median(wall),
        median(peak) / 1024, qPrintable(outcome));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--one") == 0) {
        const Measure measure = removeOnce(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
        std::printf(
            "%.6f\t%.6f\t%ld\t%s\n", measure.cpu, measure.wall, measure.peakKb, measure.outcome.toUtf8().constData());
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : DefaultRuns;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-removal-XXXXXX"));
    if (!work.isValid())
        return 1;
    run("wide", "wide", 0, work.path(), runs);
    run("deep", "deep", 0, work.path(), runs);
    run("long names", "long", 0, work.path(), runs);
    run("many leaves below a long prefix", "prefix", 0, work.path(), runs);
    run("wide, 4 writers", "wide", 4, work.path(), 1);
    return 0;
}
