/*
 * Builds zip packages for the tests in two ways. writeZip goes through libarchive from Entry
 * values made by file, folder, link and installer. writeRawZip lays out each local header, the
 * central directory and its end record byte by byte from RawEntry values, so that a test can
 * choose flags, methods, check sums and directory fields that disagree with the header. Each
 * writeSelfExtracting writes its kind of zip to "<path>.part.zip", after which prependStub reads
 * it back, removes it and writes a shell stub followed by the zip bytes, marked executable.
 */
#include "PackageBuilder.h"

#include "TestSupport.h"

#include <archive.h>
#include <archive_entry.h>

#include <QFile>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <zlib.h>

namespace PackageBuilder {
Entry file(const QString& name, const QByteArray& data, int mode)
{
    return Entry {name, data, mode, QString()};
}

Entry link(const QString& name, const QString& target)
{
    // writeZip treats an entry as a link only by its non-empty target, so an empty target gives a
    // regular file.
    return Entry {name, QByteArray(), 0777, target};
}

Entry folder(const QString& name)
{
    // isFolder is tested first in writeZip, ahead of any link target.
    return Entry {name, QByteArray(), 0755, QString(), true};
}

QByteArray installerScript()
{
    return TestSupport::readFile(TestSupport::binDir() + QStringLiteral("/fake-installer.sh"));
}

Entry installer(const QString& name)
{
    return file(name, installerScript(), 0755);
}

bool writeZip(const QString& path, const QList<Entry>& entries)
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // If the file cannot be opened, no entry is written, but the writer is still closed below.
    bool ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Entry& item : entries) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.name.toUtf8().constData());
        if (item.isFolder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, mode_t(item.mode));
            archive_entry_set_size(entry, 0);
        } else if (!item.linkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink_utf8(entry, item.linkTarget.toUtf8().constData());
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, mode_t(item.mode));
            archive_entry_set_size(entry, item.data.size());
        }
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        // Folders and links have no data and write none; a short write counts as failure.
        if (ok && !item.data.isEmpty())
            ok = archive_write_data(writer, item.data.constData(), size_t(item.data.size())) == item.data.size();
        archive_entry_free(entry);
    }
    // Closing runs even after a failed entry; either failure makes the result false.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

RawEntry rawFile(const QByteArray& name, const QByteArray& data)
{
    RawEntry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

RawEntry rawLink(const QByteArray& name, const QByteArray& target)
{
    RawEntry entry;
    entry.name = name;
    entry.data = target;
    // The target is stored uncompressed as the entry's data, and a non-zero mode makes the
    // directory record say Unix.
    entry.unixMode = S_IFLNK | 0777;
    entry.method = 0;
    return entry;
}

namespace {
void put16(QByteArray& out, quint32 value)
{
    // Little-endian, low byte first: 0x0800 is written as 00 08.
    out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

QByteArray deflateRaw(const QByteArray& data)
{
    z_stream stream {};
    // Negative window bits give raw deflate without the zlib header and check sum, as zip method 8
    // holds.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sized with deflateBound, so a single Z_FINISH call has room for the whole output.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}
} // namespace

bool writeRawZip(const QString& path, const QList<RawEntry>& entries)
{
    // Fixed time and date, so that equal entries always give identical bytes.
    constexpr quint32 DosTime = (12u << 11) | (30u << 5); // 12:30:00
    constexpr quint32 DosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;
    QByteArray out;
    QByteArray directory;
    for (const RawEntry& entry : entries) {
        // Method 0 stores the data, method 8 deflates it, and any other method writes
        // entry.payload as given.
        const QByteArray payload = entry.method == 0 ? entry.data
            : entry.method == 8                      ? deflateRaw(entry.data)
                                                     : entry.payload;
        // Always the check sum of the unpacked data, whatever the method, just as the sizes below
        // give the data's length.
        quint32 crc
            = quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()), uInt(entry.data.size())));
        if (entry.wrongCrc)
            crc ^= 0x5A5A5A5A;
        QByteArray extra;
        if (!entry.unicodePath.isEmpty()) {
            // Field 0x7075, the Info-ZIP Unicode path field, holds a version byte, the CRC of the
            // raw name and the UTF-8 name; a six-byte unicodePath gives a length of 11.
            put16(extra, 0x7075);
            put16(extra, quint32(5 + entry.unicodePath.size()));
            extra.append(char(1));
            put32(extra,
                quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.name.constData()), uInt(entry.name.size()))));
            extra.append(entry.unicodePath);
        }
        const quint32 flags = entry.utf8 ? 0x0800 : 0;
        // What the entry's own header and its directory record both say, in the same order.
        const auto putCommon = [&](QByteArray& to, quint16 method, quint32 compressedSize) {
            put16(to, 20); // version needed
            put16(to, flags);
            put16(to, method);
            put16(to, DosTime);
            put16(to, DosDate);
            put32(to, crc);
            put32(to, compressedSize);
            put32(to, quint32(entry.data.size()));
            put16(to, quint32(entry.name.size()));
            put16(to, quint32(extra.size()));
        };
        // The local header's offset, which the directory record points back to.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        putCommon(out, entry.method, quint32(payload.size()));
        out.append(entry.name).append(extra).append(payload);

        put32(directory, 0x02014b50);
        put16(directory, entry.unixMode ? (3u << 8 | 20u) : 20u); // made by: Unix or Windows
        // The header and the directory disagree only where a test sets directoryMethod or
        // directoryCompressedSize.
        putCommon(directory, entry.directoryMethod >= 0 ? quint16(entry.directoryMethod) : entry.method,
            entry.directoryCompressedSize >= 0 ? quint32(entry.directoryCompressedSize) : quint32(payload.size()));
        put16(directory, 0); // comment length
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The Unix mode goes in the high 16 bits of the external attributes; 0 for entries made on
        // Windows.
        put32(directory, entry.unixMode << 16);
        put32(directory, offset);
        directory.append(entry.name).append(extra);
    }
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    // End record: disk numbers 0, the entry count on this disk and in all, the directory's size
    // and offset, and no comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return TestSupport::writeFile(path, out);
}

namespace {
// A script header followed by the zip archive written to zipPath (which is removed).
bool prependStub(const QString& zipPath, const QString& path)
{
    const QByteArray zip = TestSupport::readFile(zipPath);
    // The side file is removed as soon as it is read, even if the package cannot then be written.
    QFile::remove(zipPath);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write("#!/bin/sh\necho self-extracting package\nexit 0\n");
    out.write(zip);
    out.close();
    return out.setPermissions(out.permissions() | QFile::ExeOwner);
}
} // namespace

bool writeSelfExtracting(const QString& path, const QList<Entry>& entries)
{
    const QString zipPath = path + QStringLiteral(".part.zip");
    // The stub is written only if the zip was written.
    return writeZip(zipPath, entries) && prependStub(zipPath, path);
}

bool writeSelfExtracting(const QString& path, const QList<RawEntry>& entries)
{
    const QString zipPath = path + QStringLiteral(".part.zip");
    return writeRawZip(zipPath, entries) && prependStub(zipPath, path);
}
} // namespace PackageBuilder
