// Unpacking a driver package through the install task against the 7-Zip program (`7zz x`), both timed as
// whole processes: bench_install_runner (the install task on the pool, unpacking, the installer search and
// a trivial installer) and 7zz. The two sides alternate within one run, each run on a fresh output folder;
// the result is the median of the per-pair ratios with their minimum and maximum.
//   - a package of 12,000 small files (goal: at most 0.9x the time of 7zz)
//   - a package of a few large files (goal: at most 0.8x)
//   - the install task with a shallow and a very deep download folder (the cost of an entry must not
//     depend on the depth: ratio about 1)
//   - a package of 2,000 folders below one prefix of 1,000 parts, once with folder entries only, once with a file in
//     each, against the same package with the prefix's own entry first (what the folders cost must not depend on
//     whether the package names the prefix: ratio about 1)
// The packages are generated under the temporary folder at run time and removed afterwards.
//   bench_extract [pairs, default 11] [cases: any of small,large,depth,prefix joined by commas; default all]
#include <archive.h>
#include <archive_entry.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {
constexpr qint64 MiB = 1024 * 1024;
constexpr int DefaultPairs = 11;
constexpr int DeepLevels = 40;
constexpr int PrefixParts = 1000;
constexpr int PrefixLeaves = 2000;

struct PackageKind
{
    const char* name;
    int smallFiles;
    int largeFiles;
    qint64 largeSize;
    double goal;
};

const PackageKind Small {"12,000 small files", 12000, 0, 0, 0.9};
const PackageKind Large {"4 large files", 0, 4, 64 * MiB, 0.8};

// Mostly random bytes with some text: compresses little, as driver packages (cab files) do.
QByteArray content(QRandomGenerator& random, qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    const qint64 randomPart = size / 8 * 7 / 4 * 4; // whole 32-bit words
    random.fillRange(reinterpret_cast<quint32*>(data.data()), int(randomPart / 4));
    static const QByteArray text = "[Strings]\r\nPrinterName = \"Model %d PCL6\"\r\nDriverVer = 10.0.19041.1\r\n";
    for (qint64 i = randomPart; i < size; ++i)
        data[int(i)] = text.at(int(i % text.size()));
    return data;
}

void addEntry(archive* writer, const QString& name, const QByteArray& data, int type, int mode)
{
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, mode);
    archive_entry_set_size(entry, data.size());
    archive_write_header(writer, entry);
    archive_write_data(writer, data.constData(), size_t(data.size()));
    archive_entry_free(entry);
}

qint64 writePackage(const QString& path, const PackageKind& kind)
{
    QRandomGenerator random(20261214);
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return -1;
    qint64 unpacked = 0;
    const auto add = [&](const QString& name, const QByteArray& data, int mode) {
        addEntry(writer, name, data, AE_IFREG, mode);
        unpacked += data.size();
    };
    // The installer the task finds and runs: it ends at once.
    add(QStringLiteral("driver/Setup.exe"), "#!/bin/sh\nexit 0\n", 0755);
    for (int i = 0; i < kind.smallFiles; ++i) {
        const qint64 size = 2 * 1024 + random.bounded(10 * 1024);
        add(QStringLiteral("driver/part%1/file%2.dat").arg(i % 40).arg(i), content(random, size), 0644);
    }
    for (int i = 0; i < kind.largeFiles; ++i)
        add(QStringLiteral("driver/cab%1.cab").arg(i), content(random, kind.largeSize), 0644);
    const bool ok = archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    return ok ? unpacked : -1;
}

// Folders below one deep prefix ("d/" repeated), each empty or holding one file, the prefix's own entry first when
// prefixEntry; a Setup.exe at the top, so that the install task runs to its end.
bool writeDeepPrefixPackage(const QString& path, bool files, bool prefixEntry)
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    const auto add = [&](const QString& name, const QByteArray& data, int type, int mode) {
        addEntry(writer, name, data, type, mode);
    };
    add(QStringLiteral("Setup.exe"), "#!/bin/sh\nexit 0\n", AE_IFREG, 0755);
    const QString prefix = QStringLiteral("d/").repeated(PrefixParts);
    if (prefixEntry)
        add(prefix, QByteArray(), AE_IFDIR, 0755);
    for (int i = 0; i < PrefixLeaves; ++i) {
        const QString leaf = prefix + QStringLiteral("leaf%1/").arg(i);
        if (files)
            add(leaf + QStringLiteral("a.inf"), "[Version]\r\n", AE_IFREG, 0644);
        else
            add(leaf, QByteArray(), AE_IFDIR, 0755);
    }
    const bool ok = archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    return ok;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Run
{
    double ms = -1; // the whole process, start to end; -1: it failed
    qint64 endedNs = 0;
    QByteArray output;
};

Run runProcess(const QString& program, const QStringList& arguments, QProcessEnvironment environment)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 started = nowNs();
    environment.insert(QStringLiteral("BENCH_STARTED_NS"), QString::number(started));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(-1);
    const qint64 ended = nowNs();
    Run run;
    run.endedNs = ended;
    run.output = process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        run.ms = double(ended - started) / 1e6;
    else
        run.output += process.readAllStandardError();
    return run;
}

// "startup=… unpack=… rest=…" of the runner.
double phase(const QByteArray& output, const QByteArray& name)
{
    for (const QByteArray& part : output.trimmed().split(' ')) {
        if (part.startsWith(name + '='))
            return part.mid(name.size() + 1).toDouble();
    }
    return -1;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString fixed(double value, int decimals = 0)
{
    return QString::number(value, 'f', decimals);
}

class Bench
{
public:
    Bench(const QString& work, int pairs)
        : work(work)
        , pairs(pairs)
        , out(stdout)
    {
        runner = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_install_runner");
        // The runner's own machine, settings and home, so nothing of the user's is read or written.
        const QString machine = work + QStringLiteral("/machine.json");
        const QString config = work + QStringLiteral("/config.json");
        writeText(machine, "{}");
        writeText(config, R"({"unsignedInstallerPolicy": "allow"})");
        QDir().mkpath(work + QStringLiteral("/home"));
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINSIM_MACHINE"), machine);
        environment.insert(QStringLiteral("TEVRANO_CONFIG"), config);
        environment.insert(QStringLiteral("TEVRANO_LOG"), work + QStringLiteral("/tevrano.log"));
        environment.insert(QStringLiteral("HOME"), work + QStringLiteral("/home"));
    }

    bool compare(const PackageKind& kind)
    {
        const QString package = work + QStringLiteral("/package.zip");
        const qint64 unpacked = writePackage(package, kind);
        if (unpacked < 0) {
            out << "cannot write " << package << Qt::endl;
            return false;
        }
        out << "== package of " << kind.name << ": " << unpacked / MiB << " MiB unpacked, "
            << QFileInfo(package).size() / MiB << " MiB packed" << Qt::endl;

        std::vector<double> ratios, taskRatios, ours, theirs, startup, setup, unpack, rest, teardown, exiting;
        for (int pair = 0; pair < pairs; ++pair) {
            removeRuns();
            Run install;
            Run sevenZip;
            const auto runOurs = [&] { install = runInstall(package, freshFolder(QStringLiteral("ours"))); };
            const auto runTheirs = [&] {
                const QString folder = freshFolder(QStringLiteral("7zz"));
                sevenZip = runProcess(QStringLiteral("7zz"),
                    {QStringLiteral("x"), package, QStringLiteral("-o") + folder, QStringLiteral("-y")}, environment);
            };
            // Alternate which side goes first, so that neither always meets what the other left.
            if (pair % 2 == 0) {
                runOurs();
                runTheirs();
            } else {
                runTheirs();
                runOurs();
            }
            if (install.ms < 0 || sevenZip.ms < 0) {
                out << "a run failed: " << (install.ms < 0 ? install.output : sevenZip.output) << Qt::endl;
                return false;
            }
            ratios.push_back(install.ms / sevenZip.ms);
            ours.push_back(install.ms);
            theirs.push_back(sevenZip.ms);
            startup.push_back(phase(install.output, "startup"));
            unpack.push_back(phase(install.output, "unpack"));
            rest.push_back(phase(install.output, "rest"));
            setup.push_back(phase(install.output, "setup"));
            teardown.push_back(phase(install.output, "teardown"));
            exiting.push_back(double(install.endedNs - qint64(phase(install.output, "returning"))) / 1e6);
            // The install task alone, from its start on the pool to its end, against the whole of 7zz.
            taskRatios.push_back((unpack.back() + rest.back()) / sevenZip.ms);
            out << "  pair " << pair + 1 << ": install task " << fixed(install.ms) << " ms, 7zz " << fixed(sevenZip.ms)
                << " ms, ratio " << fixed(ratios.back(), 2) << Qt::endl;
        }
        const double ratio = median(ratios);
        out << "  ratio install task / 7zz: median " << fixed(ratio, 2) << ", min "
            << fixed(*std::min_element(ratios.begin(), ratios.end()), 2) << ", max "
            << fixed(*std::max_element(ratios.begin(), ratios.end()), 2) << " (goal <= " << kind.goal << ": "
            << (ratio <= kind.goal ? "met" : "missed") << ")" << Qt::endl;
        out << "  install task, medians: whole process " << fixed(median(ours)) << " ms = start-up before main "
            << fixed(median(startup)) << " + application and pool " << fixed(median(setup)) << " + unpacking "
            << fixed(median(unpack)) << " + installer search and run " << fixed(median(rest)) << " + pool stop "
            << fixed(median(teardown)) << " + process exit " << fixed(median(exiting)) << Qt::endl;
        out << "  7zz, median: " << fixed(median(theirs)) << " ms" << Qt::endl;
        out << "  the install task alone (no process start-up and exit) / 7zz: median " << fixed(median(taskRatios), 2)
            << ", min " << fixed(*std::min_element(taskRatios.begin(), taskRatios.end()), 2) << ", max "
            << fixed(*std::max_element(taskRatios.begin(), taskRatios.end()), 2) << Qt::endl;
        removeRuns();
        QFile::remove(package);
        return true;
    }

    // The same install task with the download folder near the root and very deep down.
    bool compareDepth()
    {
        const QString package = work + QStringLiteral("/package.zip");
        if (writePackage(package, Small) < 0)
            return false;
        QString deep;
        for (int level = 0; level < DeepLevels; ++level)
            deep += QStringLiteral("/level%1").arg(level);
        out << "== the install task, package of " << Small.name << ", download folder 1 level deep against "
            << DeepLevels + 1 << " levels" << Qt::endl;
        std::vector<double> ratios;
        for (int pair = 0; pair < pairs; ++pair) {
            removeRuns();
            const QString shallowFolder = freshFolder(QStringLiteral("shallow"));
            const QString deepFolder = freshFolder(QStringLiteral("deep")) + deep;
            QDir().mkpath(deepFolder);
            Run shallow;
            Run deeper;
            if (pair % 2 == 0) {
                shallow = runInstall(package, shallowFolder);
                deeper = runInstall(package, deepFolder);
            } else {
                deeper = runInstall(package, deepFolder);
                shallow = runInstall(package, shallowFolder);
            }
            if (shallow.ms < 0 || deeper.ms < 0)
                return false;
            // Unpacking alone: the process start-up does not depend on the folder.
            ratios.push_back(phase(deeper.output, "unpack") / phase(shallow.output, "unpack"));
            out << "  pair " << pair + 1 << ": unpacking shallow " << fixed(phase(shallow.output, "unpack"))
                << " ms, deep " << fixed(phase(deeper.output, "unpack")) << " ms" << Qt::endl;
        }
        out << "  ratio deep / shallow: median " << fixed(median(ratios), 2) << ", min "
            << fixed(*std::min_element(ratios.begin(), ratios.end()), 2) << ", max "
            << fixed(*std::max_element(ratios.begin(), ratios.end()), 2) << Qt::endl;
        removeRuns();
        QFile::remove(package);
        return true;
    }

    // The install task on folders below a deep prefix, without and with the prefix's own entry.
    bool compareDeepPrefix(bool files)
    {
        const QString bare = work + QStringLiteral("/prefix-bare.zip");
        const QString named = work + QStringLiteral("/prefix-named.zip");
        if (!writeDeepPrefixPackage(bare, files, false) || !writeDeepPrefixPackage(named, files, true))
            return false;
        out << "== the install task, " << PrefixLeaves << " folders" << (files ? " with a file in each" : "")
            << " below a prefix of " << PrefixParts << " parts (" << QFileInfo(bare).size() / 1024
            << " KiB packed), without the prefix's entry against with it first" << Qt::endl;
        std::vector<double> ratios, bareTimes, namedTimes;
        for (int pair = 0; pair < pairs; ++pair) {
            removeRuns();
            Run withoutEntry;
            Run withEntry;
            if (pair % 2 == 0) {
                withoutEntry = runInstall(bare, freshFolder(QStringLiteral("bare")));
                withEntry = runInstall(named, freshFolder(QStringLiteral("named")));
            } else {
                withEntry = runInstall(named, freshFolder(QStringLiteral("named")));
                withoutEntry = runInstall(bare, freshFolder(QStringLiteral("bare")));
            }
            if (withoutEntry.ms < 0 || withEntry.ms < 0) {
                out << "a run failed: " << (withoutEntry.ms < 0 ? withoutEntry.output : withEntry.output) << Qt::endl;
                return false;
            }
            bareTimes.push_back(phase(withoutEntry.output, "unpack"));
            namedTimes.push_back(phase(withEntry.output, "unpack"));
            ratios.push_back(bareTimes.back() / namedTimes.back());
            out << "  pair " << pair + 1 << ": unpacking without the entry " << fixed(bareTimes.back())
                << " ms, with it " << fixed(namedTimes.back()) << " ms" << Qt::endl;
        }
        out << "  unpacking, medians: without the entry " << fixed(median(bareTimes)) << " ms, with it "
            << fixed(median(namedTimes)) << " ms; ratio median " << fixed(median(ratios), 2) << ", min "
            << fixed(*std::min_element(ratios.begin(), ratios.end()), 2) << ", max "
            << fixed(*std::max_element(ratios.begin(), ratios.end()), 2) << Qt::endl;
        removeRuns();
        QFile::remove(bare);
        QFile::remove(named);
        return true;
    }

    // A runner process that does nothing: what any process of the program's library costs.
    void idleRunner()
    {
        std::vector<double> times;
        for (int i = 0; i < pairs; ++i) {
            QProcess process;
            const qint64 started = nowNs();
            process.start(runner, QStringList());
            process.waitForFinished(-1);
            times.push_back(double(nowNs() - started) / 1e6);
        }
        out << "== a runner process that only starts and ends (it loads the program's library): median "
            << fixed(median(times)) << " ms" << Qt::endl;
    }

private:
    Run runInstall(const QString& package, const QString& downloads)
    {
        return runProcess(runner, {package, downloads}, environment);
    }

    // A new, empty folder for one run.
    QString freshFolder(const QString& side)
    {
        const QString folder = work + QStringLiteral("/runs/%1-%2").arg(side).arg(++counter);
        QDir().mkpath(folder);
        return folder;
    }

    // Removes what the runs of the last pair made (untimed).
    void removeRuns() { QDir(work + QStringLiteral("/runs")).removeRecursively(); }

    static void writeText(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    QString work;
    int pairs;
    QTextStream out;
    QString runner;
    QProcessEnvironment environment;
    int counter = 0;
};
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : DefaultPairs;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-extract-XXXXXX"));
    if (!work.isValid())
        return 1;
    Bench bench(work.path(), pairs);
    const QStringList cases = QString::fromLocal8Bit(argc > 2 ? argv[2] : "small,large,depth,prefix").split(',');
    bench.idleRunner();
    if ((cases.contains(QStringLiteral("small")) && !bench.compare(Small))
        || (cases.contains(QStringLiteral("large")) && !bench.compare(Large))
        || (cases.contains(QStringLiteral("depth")) && !bench.compareDepth())
        || (cases.contains(QStringLiteral("prefix"))
            && (!bench.compareDeepPrefix(false) || !bench.compareDeepPrefix(true))))
        return 1;
    return 0;
}
