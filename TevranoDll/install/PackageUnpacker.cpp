#include "install/PackageUnpacker.h"

#include "FileInfoHelper.h"
#include "install/ArchiveException.h"
#include "install/ProgramRunner.h"
#include "install/UnpackPathGuard.h"
#include "install/ZipDirectory.h"
#include "install/ZipExtractor.h"
#include "install/ZipNameCodec.h"
#include "log/ZorvikLogger.h"
#include "SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {
constexpr int ProgramStartTimeoutMs = 30000;
// Listing takes a fraction of unpacking; a package 7-Zip cannot list within it is treated as undeclared.
constexpr int ListTimeoutMs = 60000;
// 7-Zip's exit codes: 1 is a warning, 2 and above an error, 255 a break (a question it could not ask).
constexpr int SevenZipErrorCode = 2;
constexpr int SevenZipBreakCode = 255;

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// The sizes 7-Zip lists for the package's entries ("Size = n" of its technical listing).
quint64 listedSize(const QByteArray& listing)
{
    quint64 total = 0;
    for (const QByteArray& line : listing.split('\n')) {
        if (line.startsWith("Size = "))
            total += line.mid(7).trimmed().toULongLong();
    }
    return total;
}
} // namespace

const char* const PackageUnpacker::MarkerName = ".tevrano-unpack";

PackageUnpacker::PackageUnpacker(std::function<bool()> stopRequested)
    : stopRequested(std::move(stopRequested))
    , sevenZipProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/7z.exe"))
{
}

PackageUnpacker::Result PackageUnpacker::unpack(Method method, const QString& package, const QString& folder)
{
    Result result;
    std::unique_ptr<ZipDirectory> directory;
    bool listed = false;
    try {
        if (method == ZipLibrary) {
            directory = std::make_unique<ZipDirectory>(ZipDirectory::read(package));
            result.declaredSize = directory->totalSize();
        } else {
            result.declaredSize = declaredSize(method, package, listed);
        }
    } catch (const ArchiveException& error) {
        result.error = QString::fromLocal8Bit(error.what());
        return result;
    }
    if (stopAsked()) {
        result.stopped = true;
        result.error = QStringLiteral("stopped");
        return result;
    }

    // Where the folder is to be made: the download folder.
    const QString parent = QFileInfo(QDir::cleanPath(folder)).absolutePath();
    const std::wstring parentFolder = parent.toStdWString();
    WinSim::ULARGE_INTEGER available;
    if (result.declaredSize > 0 && WinSim::GetDiskFreeSpaceExW(parentFolder.c_str(), &available, nullptr, nullptr)
        && result.declaredSize > available.QuadPart) {
        result.error = QStringLiteral("not enough space in %1: %2 bytes unpacked, %3 bytes free")
                           .arg(parent, QString::number(result.declaredSize), QString::number(available.QuadPart));
        return result;
    }

    if (!FileInfoHelper::createDir(folder)
        || !QFile(folder + QLatin1Char('/') + QLatin1String(MarkerName)).open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot create folder %1").arg(folder);
        return result;
    }

    if (method == ZipLibrary) {
        try {
            ZipExtractor extractor;
            extractor.setProgressCallback([this](quint64) { return !stopAsked(); });
            extractor.extract(*directory, folder);
            result.mayHoldLinks = std::any_of(directory->entries().cbegin(), directory->entries().cend(),
                [](const ZipDirectory::Entry& entry) { return entry.kind == ZipDirectory::Link; });
        } catch (const ArchiveException& error) {
            result.stopped = stopAsked();
            result.error = QString::fromLocal8Bit(error.what());
            return result;
        }
    } else if (!unpackWithProgram(method, package, folder, listed, result)) {
        return result;
    }
    result.ok = true;
    return result;
}

quint64 PackageUnpacker::declaredSize(Method method, const QString& package, bool& listed) const
{
    listed = false;
    if (method == ArchiverProgram) {
        // The maker's archiver serves zip packages; one that is no readable zip declares nothing.
        try {
            return ZipDirectory::read(package).totalSize();
        } catch (const ArchiveException&) {
            return 0;
        }
    }
    ProgramRunner lister(stopRequested);
    const ProgramRunner::Outcome outcome
        = lister.run(sevenZipProgram, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), package},
            ProgramStartTimeoutMs, ListTimeoutMs);
    if (outcome != ProgramRunner::Finished || lister.exitCode() != 0)
        return 0;
    listed = true;
    return listedSize(lister.readAllStandardOutput());
}

bool PackageUnpacker::unpackWithProgram(
    Method method, const QString& package, const QString& folder, bool listed, Result& result)
{
    const bool sevenZip = method == SevenZipProgram;
    const QString name = sevenZip ? QStringLiteral("7z") : QStringLiteral("archiver");
    const QString program = sevenZip ? sevenZipProgram : archiverProgram;
    const QStringList arguments = sevenZip ? QStringList {QStringLiteral("x"), package, QStringLiteral("-o") + folder}
                                           : QStringList {QStringLiteral("-absolute -e -h ;%1").arg(package)};

    ProgramRunner runner(stopRequested);
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"%s started, waiting up to %d ms",
        wide(name).c_str(), programTimeoutMs);
    const ProgramRunner::Outcome outcome = runner.run(program, arguments, ProgramStartTimeoutMs, programTimeoutMs);
    // Names first, links after: the tree judged is the tree that stays.
    const QStringList unrenamed = sevenZip ? ZipNameCodec::renameGbkNamesBelow(folder) : QStringList();
    // Whatever the program left, finished or cut off, keeps no link that leads out. Only a stop may end the sweep
    // before every folder has been walked: the unpack then fails as stopped, and the folder is not used.
    const UnpackPathGuard::LinkSweep links
        = UnpackPathGuard::removeEscapingLinks(folder, [this] { return stopAsked(); });
    switch (outcome) {
    case ProgramRunner::Finished:
        Zorvik::logger::write(
            Zorvik::logger::Info, __FILE__, __LINE__, L"%s exit code: %d", wide(name).c_str(), runner.exitCode());
        // An archive 7-Zip could not unpack whole is no package to search. With its input closed it
        // cannot ask whether to replace an entry that is there already and ends with its break code.
        if (sevenZip && listed && runner.exitCode() >= SevenZipErrorCode) {
            result.error = runner.exitCode() == SevenZipBreakCode
                ? QStringLiteral("entry already exists: 7z could not unpack every entry of %1").arg(package)
                : QStringLiteral("7z failed on %1 with exit code %2").arg(package, QString::number(runner.exitCode()));
            return false;
        }
        break;
    case ProgramRunner::FailedToStart:
        // What it did not unpack leaves nothing to find; the search decides.
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"%s did not start: %s", wide(name).c_str(),
            wide(runner.errorString()).c_str());
        break;
    case ProgramRunner::TimedOut:
        result.error = QStringLiteral("%1 did not finish within %2 ms").arg(name).arg(programTimeoutMs);
        return false;
    case ProgramRunner::Stopped:
        result.stopped = true;
        result.error = QStringLiteral("%1 stopped").arg(name);
        return false;
    }

    if (!links.clean()) {
        result.stopped = links.stopped;
        result.error = links.errorString(QStringLiteral("entry leads outside the folder: "));
        return false;
    }
    if (!unrenamed.isEmpty()) {
        result.error = unrenamed.join(QStringLiteral("; "));
        return false;
    }
    return true;
}
