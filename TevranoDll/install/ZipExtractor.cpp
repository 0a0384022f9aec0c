#include "install/ZipExtractor.h"

#include "install/ArchiveException.h"
#include "install/UnpackPathGuard.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <memory>
#include <sys/stat.h>

namespace {
constexpr size_t ReadBlockSize = 256 * 1024;

struct ReadCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser
{
    void operator()(archive* a) const { archive_write_free(a); }
};
using ReadHandle = std::unique_ptr<archive, ReadCloser>;
using WriteHandle = std::unique_ptr<archive, WriteCloser>;

QString nativeSlashes(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

[[noreturn]] void fail(const QString& message)
{
    throw ArchiveException(message.toLocal8Bit().toStdString());
}

[[noreturn]] void failWith(archive* a, const QString& what)
{
    const char* text = archive_error_string(a);
    fail(what + QStringLiteral(": ") + (text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error")));
}

ReadHandle openZip(const QString& archivePath)
{
    ReadHandle reader(archive_read_new());
    if (!reader)
        fail(QStringLiteral("cannot create archive reader"));
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), ReadBlockSize)
        != ARCHIVE_OK)
        failWith(reader.get(), QStringLiteral("cannot open archive %1").arg(archivePath));
    return reader;
}

QString entryName(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

QString linkName(const char* utf8, const char* raw)
{
    if (utf8)
        return QString::fromUtf8(utf8);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}
} // namespace

quint64 ZipExtractor::totalSize(const QString& archivePath) const
{
    ReadHandle reader = openZip(archivePath);
    quint64 total = 0;
    archive_entry* entry = nullptr;
    int result;
    while ((result = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || result == ARCHIVE_WARN) {
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            total += quint64(archive_entry_size(entry));
    }
    if (result != ARCHIVE_EOF)
        failWith(reader.get(), QStringLiteral("cannot read archive %1").arg(archivePath));
    return total;
}

void ZipExtractor::extract(const QString& archivePath, const QString& folderPath) const
{
    const QString archiveFile = nativeSlashes(archivePath);
    const QString folder = QDir::cleanPath(nativeSlashes(folderPath));
    if (!QFileInfo(archiveFile).isFile())
        fail(QStringLiteral("cannot open archive %1: no such file").arg(archiveFile));
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot create folder %1").arg(folder));
    const QString root = QFileInfo(folder).canonicalFilePath();

    if (totalCallback)
        totalCallback(totalSize(archiveFile));

    ReadHandle reader = openZip(archiveFile);
    WriteHandle writer(archive_write_disk_new());
    // Entry names are checked and made absolute below the root here, so only the two checks that
    // still apply to the rewritten path are left to the library.
    int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;
    if (!overwriteExisting)
        flags |= ARCHIVE_EXTRACT_NO_OVERWRITE;
    archive_write_disk_set_options(writer.get(), flags);

    // Folders already known to resolve inside the root; saves a lookup per entry.
    QSet<QString> checkedDirs {root};
    const auto ensureInside = [&](const QString& target, const QString& name) {
        const QString parent = QFileInfo(target).path();
        if (checkedDirs.contains(parent))
            return;
        if (!UnpackPathGuard::resolvesInside(root, target))
            fail(QStringLiteral("entry leads outside the folder: %1").arg(name));
        if (QFileInfo(parent).isDir() && !QFileInfo(parent).isSymLink())
            checkedDirs.insert(parent);
    };

    quint64 done = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        int result = archive_read_next_header(reader.get(), &entry);
        if (result == ARCHIVE_EOF)
            break;
        if (result < ARCHIVE_WARN)
            failWith(reader.get(), QStringLiteral("cannot read archive %1").arg(archiveFile));

        const QString name = entryName(entry);
        const mode_t type = archive_entry_filetype(entry);
        const QString relative = UnpackPathGuard::safeRelativePath(name);
        if (relative.isEmpty()) {
            // A folder entry such as "./" names the folder itself, which is there already.
            if (type == AE_IFDIR && QDir::cleanPath(nativeSlashes(name)) == QLatin1String("."))
                continue;
            fail(QStringLiteral("entry leads outside the folder: %1").arg(name));
        }
        const QString target = root + QLatin1Char('/') + relative;

        if (type == AE_IFLNK) {
            const QString link = linkName(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry));
            if (!UnpackPathGuard::isSafeLinkTarget(relative, link))
                fail(QStringLiteral("link leads outside the folder: %1 -> %2").arg(name, link));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            fail(QStringLiteral("unsupported entry type: %1").arg(name));
        }
        const QString hardlink = linkName(archive_entry_hardlink_utf8(entry), archive_entry_hardlink(entry));
        if (!hardlink.isEmpty()) {
            const QString hardRelative = UnpackPathGuard::safeRelativePath(hardlink);
            if (hardRelative.isEmpty())
                fail(QStringLiteral("link leads outside the folder: %1 -> %2").arg(name, hardlink));
            const QString hardTarget = root + QLatin1Char('/') + hardRelative;
            ensureInside(hardTarget, hardlink);
            archive_entry_copy_hardlink(entry, QFile::encodeName(hardTarget).constData());
        }
        ensureInside(target, name);
        archive_entry_copy_pathname(entry, QFile::encodeName(target).constData());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & (S_IRWXU | S_IRWXG | S_IRWXO));

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            failWith(writer.get(), QStringLiteral("cannot write %1").arg(name));
        if (type == AE_IFREG && archive_entry_size(entry) != 0) {
            const void* buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while ((result = archive_read_data_block(reader.get(), &buffer, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), buffer, size, offset) < ARCHIVE_OK)
                    failWith(writer.get(), QStringLiteral("cannot write %1").arg(name));
                done += size;
                if (progressCallback && !progressCallback(done))
                    fail(QStringLiteral("extraction cancelled"));
            }
            if (result != ARCHIVE_EOF)
                failWith(reader.get(), QStringLiteral("cannot read %1").arg(name));
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            failWith(writer.get(), QStringLiteral("cannot write %1").arg(name));
        if (type == AE_IFDIR)
            checkedDirs.insert(QDir::cleanPath(target));
        else if (type == AE_IFREG)
            checkedDirs.insert(QFileInfo(target).path()); // made by the writer, which never follows links
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        failWith(writer.get(), QStringLiteral("cannot finish %1").arg(archiveFile));
}
