// Unpacks one 200 MB zip (many small files, a few large ones) with the program's zip extractor
// and with the 7-Zip program, and reports the ratio of their times (goal: within 1.25x).
// The archive is generated under the temporary folder at run time and removed afterwards.
#include "install/ArchiveException.h"
#include "install/ZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {
constexpr int SmallFiles = 12000;
constexpr int SmallMin = 2 * 1024;
constexpr int SmallMax = 12 * 1024;
constexpr int LargeFiles = 5;
constexpr qint64 LargeSize = 30 * 1024 * 1024;
constexpr int Rounds = 3;
constexpr double Goal = 1.25;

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

bool writeArchive(const QString& path)
{
    QRandomGenerator random(20261214);
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    const auto add = [&](const QString& name, const QByteArray& data) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, data.size());
        archive_write_header(writer, entry);
        archive_write_data(writer, data.constData(), size_t(data.size()));
        archive_entry_free(entry);
    };
    for (int i = 0; i < SmallFiles; ++i) {
        const int size = SmallMin + int(random.bounded(SmallMax - SmallMin));
        add(QStringLiteral("driver/part%1/file%2.dat").arg(i % 40).arg(i), content(random, size));
    }
    for (int i = 0; i < LargeFiles; ++i)
        add(QStringLiteral("driver/cab%1.cab").arg(i), content(random, LargeSize));
    const bool ok = archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    return ok;
}

qint64 timeExtractor(const QString& archive, const QString& out)
{
    QDir(out).removeRecursively();
    QElapsedTimer timer;
    timer.start();
    ZipExtractor().extract(archive, out);
    return timer.elapsed();
}

qint64 timeSevenZip(const QString& archive, const QString& out)
{
    QDir(out).removeRecursively();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(
        QStringLiteral("7zz"), {QStringLiteral("x"), archive, QStringLiteral("-o") + out, QStringLiteral("-y")});
    process.waitForFinished(-1);
    const qint64 elapsed = timer.elapsed();
    return process.exitCode() == 0 ? elapsed : -1;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-extract-XXXXXX"));
    const QString archive = work.filePath(QStringLiteral("package.zip"));
    QElapsedTimer timer;
    timer.start();
    if (!writeArchive(archive)) {
        out << "cannot write " << archive << Qt::endl;
        return 1;
    }
    out << "archive: " << QFileInfo(archive).size() / (1024 * 1024) << " MB, " << SmallFiles + LargeFiles
        << " files, made in " << timer.elapsed() << " ms" << Qt::endl;

    qint64 best = -1;
    qint64 bestSevenZip = -1;
    try {
        for (int round = 0; round < Rounds; ++round) {
            const qint64 extractor = timeExtractor(archive, work.filePath(QStringLiteral("a")));
            const qint64 sevenZip = timeSevenZip(archive, work.filePath(QStringLiteral("b")));
            if (sevenZip < 0) {
                out << "7zz failed" << Qt::endl;
                return 1;
            }
            out << "round " << round + 1 << ": extractor " << extractor << " ms, 7zz " << sevenZip << " ms" << Qt::endl;
            best = best < 0 ? extractor : std::min(best, extractor);
            bestSevenZip = bestSevenZip < 0 ? sevenZip : std::min(bestSevenZip, sevenZip);
        }
    } catch (const ArchiveException& error) {
        out << "extractor failed: " << error.what() << Qt::endl;
        return 1;
    }
    const double ratio = double(best) / double(std::max<qint64>(bestSevenZip, 1));
    out << "best: extractor " << best << " ms, 7zz " << bestSevenZip << " ms, ratio " << QString::number(ratio, 'f', 2)
        << " (goal <= " << Goal << ") " << (ratio <= Goal ? "met" : "missed") << Qt::endl;
    return 0;
}
