#include "install/PackageUnpacker.h"

#include "FileInfoHelper.h"
#include "install/ArchiveException.h"
#include "install/ProgramRunner.h"
#include "install/TreeRemoval.h"
#include "install/UnpackPathGuard.h"
#include "install/ZipDirectory.h"
#include "install/ZipExtractor.h"
#include "install/ZipNameCodec.h"
#include "log/ZorvikLogger.h"
#include "SystemInfo.h"
#include "system/FileHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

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

// The first entry with a part named as the unpack marker, which the flatten could lift into its place.
QString entryTakingMarkerName(const ZipDirectory& directory)
{
    const QLatin1String marker(PackageUnpacker::MarkerName);
    for (const ZipDirectory::Entry& entry : directory.entries()) {
        if (!entry.name.contains(marker))
            continue;
        const QString name = QString(entry.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QVector<QStringRef> parts = name.splitRef(QLatin1Char('/'));
        if (std::any_of(parts.cbegin(), parts.cend(), [&](const QStringRef& part) { return part == marker; }))
            return entry.name;
    }
    return {};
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
    try {
        unpackPackage(method, package, folder, result);
    } catch (const std::bad_alloc&) {
        result.ok = false;
        result.error = QStringLiteral("cannot unpack %1: out of memory").arg(package);
    } catch (const std::exception& error) {
        result.ok = false;
        result.error = QStringLiteral("cannot unpack %1: %2").arg(package, QString::fromLocal8Bit(error.what()));
    }
    return result;
}

bool PackageUnpacker::claimMarker(const QString& folder, QString* error)
{
    const FileHandle folderFd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    QString why;
    int fd = -1;
    if (folderFd.valid()) {
        // Whatever a program left in its place goes: a folder by handles with all it holds, never followed.
        struct stat info;
        if (fstatat(folderFd.get(), MarkerName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(info.st_mode))
                why = TreeRemoval::removeTree(
                    folderFd.get(), MarkerName, QDir(folder).filePath(QLatin1String(MarkerName)))
                          .errorString();
            else
                unlinkat(folderFd.get(), MarkerName, 0);
        }
        if (why.isEmpty())
            fd = openat(folderFd.get(), MarkerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        if (why.isEmpty())
            why = QString::fromLocal8Bit(strerror(errno));
        if (error)
            *error = QStringLiteral("cannot mark folder %1: %2").arg(folder, why);
        return false;
    }
    ::close(fd);
    return true;
}

void PackageUnpacker::unpackPackage(Method method, const QString& package, const QString& folder, Result& result)
{
    std::unique_ptr<ZipDirectory> directory;
    bool listed = false;
    try {
        if (method == ZipLibrary) {
            directory = std::make_unique<ZipDirectory>(ZipDirectory::read(package));
            result.declaredSize = directory->totalSize();
            const QString taken = entryTakingMarkerName(*directory);
            if (!taken.isEmpty()) {
                result.error = QStringLiteral("entry takes the name of the unpack marker: %1").arg(taken);
                return;
            }
        } else {
            result.declaredSize = declaredSize(method, package, listed);
        }
    } catch (const ArchiveException& error) {
        result.error = QString::fromLocal8Bit(error.what());
        return;
    }
    if (stopAsked()) {
        result.stopped = true;
        result.error = QStringLiteral("stopped");
        return;
    }

    // Where the folder is to be made: the download folder.
    const QString parent = QFileInfo(QDir::cleanPath(folder)).absolutePath();
    const std::wstring parentFolder = parent.toStdWString();
    WinSim::ULARGE_INTEGER available;
    if (result.declaredSize > 0 && WinSim::GetDiskFreeSpaceExW(parentFolder.c_str(), &available, nullptr, nullptr)
        && result.declaredSize > available.QuadPart) {
        result.error = QStringLiteral("not enough space in %1: %2 bytes unpacked, %3 bytes free")
                           .arg(parent, QString::number(result.declaredSize), QString::number(available.QuadPart));
        return;
    }

    if (!FileInfoHelper::createDir(folder) || !claimMarker(folder, nullptr)) {
        result.error = QStringLiteral("cannot create folder %1").arg(folder);
        return;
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
            return;
        }
    } else if (!unpackWithProgram(method, package, folder, listed, result)) {
        return;
    }
    result.ok = true;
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
    // The program writes what the package names, the marker's name too.
    QString markerError;
    const bool marked = claimMarker(folder, &markerError);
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
    if (!marked) {
        result.error = markerError;
        return false;
    }
    if (!unrenamed.isEmpty()) {
        result.error = unrenamed.join(QStringLiteral("; "));
        return false;
    }
    return true;
}
