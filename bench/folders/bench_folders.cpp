// What making a package's folders costs the zip extractor, in this process, on the shapes a hostile package takes:
//   - "deep prefix": 2,000 folders below one prefix of 1,000 parts (folder entries only), against the same package
//     with the prefix's own entry first. Goal: ratio about 1 (each folder on the way is made or found once).
//   - "distinct chains": 100 chains of 1,990 parts each. Goal: memory well under 256 MB (what is remembered grows
//     with the names, not with their depth times their count).
//   - "wide": 50,000 folders in one folder; "long names": 5,000 folders of 255-byte names, two levels.
//   - "stop": 20,000 folders below a prefix of 200 parts, stopped once a third of its unpack's CPU is used. Goal: the
//     stop answered well under a second of CPU later, and the unpack reported as stopped.
// Each case prints its CPU time and how far the process's memory peak rose above where it stood.
// The work folder is made in the temporary folder (TMPDIR): a memory-backed one keeps the disk out of the figures.
//   bench_folders [runs, default 3]
#include "install/ArchiveException.h"
#include "install/TreeRemoval.h"
#include "install/ZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {
constexpr int DefaultRuns = 3;

double cpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A field of /proc/self/status, in KiB.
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

// Starts measuring the memory peak from where the process stands now.
long resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKb("VmRSS");
}

// A zip of the given folder entries (names ending in '/').
bool writeFolders(const QString& path, const QStringList& folders)
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const QString& name : folders) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        archive_write_header(writer, entry);
        archive_entry_free(entry);
    }
    const bool ok = archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    return ok;
}

QStringList deepPrefix(int parts, int count, bool prefixEntry)
{
    const QString prefix = QStringLiteral("d/").repeated(parts);
    QStringList folders;
    if (prefixEntry)
        folders << prefix;
    for (int i = 0; i < count; ++i)
        folders << prefix + QStringLiteral("leaf%1/").arg(i);
    return folders;
}

QStringList distinctChains(int chains, int parts)
{
    QStringList folders;
    for (int i = 0; i < chains; ++i)
        folders << QStringLiteral("c%1/").arg(i) + QStringLiteral("d/").repeated(parts - 1);
    return folders;
}

QStringList wide(int count)
{
    QStringList folders;
    for (int i = 0; i < count; ++i)
        folders << QStringLiteral("w/f%1/").arg(i);
    return folders;
}

QStringList longNames(int count)
{
    QStringList folders;
    for (int i = 0; i < count; ++i) {
        const QString name = QString::number(i).rightJustified(255, QLatin1Char('n'));
        folders << name + QLatin1Char('/') + name + QLatin1Char('/');
    }
    return folders;
}

struct Measure
{
    double cpu = 0;
    long peakKb = 0;
    QString error;
    double stopRaisedAt = 0; // CPU seconds into the unpack; 0: never raised
};

// Unpacks the zip into a fresh folder below work; stopAfterCpu > 0 stops it once it has used that much CPU.
Measure unpack(const QString& zip, const QString& work, double stopAfterCpu = 0)
{
    const QString out = work + QStringLiteral("/out");
    Measure measure;
    ZipExtractor extractor;
    const double started = cpuSeconds();
    if (stopAfterCpu > 0) {
        extractor.setProgressCallback([&](quint64) {
            if (measure.stopRaisedAt == 0 && cpuSeconds() - started >= stopAfterCpu)
                measure.stopRaisedAt = cpuSeconds() - started;
            return measure.stopRaisedAt == 0;
        });
    }
    const long before = resetPeak();
    try {
        extractor.extract(zip, out);
    } catch (const ArchiveException& error) {
        measure.error = QString::fromLocal8Bit(error.what());
    }
    measure.cpu = cpuSeconds() - started;
    measure.peakKb = statusKb("VmHWM") - before;
    // By handles: a removal by paths costs the depth for every folder.
    TreeRemoval::removeTree(work, QStringLiteral("out"));
    return measure;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One unpack in a process of its own, so that what an earlier one left in the heap does not hide its memory peak.
Measure unpackInChild(const QString& zip, const QString& work, double stopAfterCpu)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--one"), zip, work, QString::number(stopAfterCpu, 'g', 17)});
    child.waitForFinished(-1);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\t');
    Measure measure;
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || fields.size() < 3) {
        measure.error = QStringLiteral("the unpacking process failed");
        return measure;
    }
    measure.cpu = fields.at(0).toDouble();
    measure.peakKb = fields.at(1).toLong();
    measure.stopRaisedAt = fields.at(2).toDouble();
    measure.error = QString::fromUtf8(fields.value(3));
    return measure;
}

// The medians of runs unpacks of folders, printed under label.
Measure run(const char* label, const QStringList& folders, const QString& work, int runs, double stopAfterCpu = 0)
{
    const QString zip = work + QStringLiteral("/folders.zip");
    if (!writeFolders(zip, folders)) {
        std::printf("%s: cannot write the package\n", label);
        return Measure {0, 0, QStringLiteral("cannot write"), 0};
    }
    std::vector<double> cpu, peak, answered;
    Measure last;
    for (int i = 0; i < runs; ++i) {
        last = unpackInChild(zip, work, stopAfterCpu);
        cpu.push_back(last.cpu);
        peak.push_back(double(last.peakKb));
        answered.push_back(last.stopRaisedAt > 0 ? last.cpu - last.stopRaisedAt : 0);
    }
    std::printf("%s: %d folders (zip %.1f MB): %.3f s CPU, memory peak +%.1f MB", label, int(folders.size()),
        double(QFile(zip).size()) / 1e6, median(cpu), median(peak) / 1024);
    if (stopAfterCpu > 0)
        std::printf(", stop raised at %.3f s, answered %.3f s CPU later, ended as: %s", last.stopRaisedAt,
            median(answered), last.error.isEmpty() ? "unpacked" : qPrintable(last.error));
    else if (!last.error.isEmpty())
        std::printf(", failed: %s", qPrintable(last.error));
    std::printf("\n");
    std::fflush(stdout);
    QFile::remove(zip);
    last.cpu = median(cpu);
    return last;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--one") == 0) {
        const Measure measure = unpack(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atof(argv[4]));
        std::printf("%.6f\t%ld\t%.6f\t%s\n", measure.cpu, measure.peakKb, measure.stopRaisedAt,
            measure.error.toUtf8().constData());
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : DefaultRuns;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-folders-XXXXXX"));
    if (!work.isValid())
        return 1;
    const Measure bare = run("deep prefix", deepPrefix(1000, 2000, false), work.path(), runs);
    const Measure named = run("deep prefix, its entry first", deepPrefix(1000, 2000, true), work.path(), runs);
    std::printf("  deep prefix against its entry first: %.2fx the CPU (goal: about 1)\n", bare.cpu / named.cpu);
    // Once: its memory does not vary, and each run makes and removes 199,000 folders.
    run("distinct chains", distinctChains(100, 1990), work.path(), 1);
    run("wide", wide(50000), work.path(), runs);
    run("long names", longNames(5000), work.path(), runs);
    const Measure whole = run("stop, unpacked whole", deepPrefix(200, 20000, false), work.path(), 1);
    run("stop", deepPrefix(200, 20000, false), work.path(), runs, whole.cpu / 3);
    return 0;
}
