#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The central directory of a zip archive: every entry's name, kind, sizes and where its data lies,
// read in one pass over the directory at the archive's end (the entries' own headers are not read).
// Zip64 archives and archives behind a prefix (self-extracting stubs) are understood. A directory
// that is malformed or does not fit the file is thrown as ArchiveException.
class ZipDirectory
{
public:
    enum Kind {
        File,
        Folder,
        Link,
        Special // a device, pipe or socket: never unpacked
    };

    struct Entry
    {
        QString name; // decoded (UTF-8 when flagged, else GBK)
        QByteArray rawName;
        bool utf8 = false;
        Kind kind = File;
        quint16 method = 0;
        quint16 flags = 0;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint64 localHeaderOffset = 0; // in the file, the prefix included
        quint32 permissions = 0; // Unix permission bits when the packer recorded them, else 0
        qint64 modified = -1; // seconds since the epoch; -1 unknown

        bool isEncrypted() const { return flags & 0x0001; }
    };

    static constexpr quint16 Stored = 0;
    static constexpr quint16 Deflated = 8;
    static constexpr quint16 Lzma = 14;
    static constexpr quint16 Xz = 95;

    // Reads the directory of the archive at path.
    static ZipDirectory read(const QString& path);

    const QString& path() const { return archivePath; }
    qint64 archiveSize() const { return fileSize; }
    // Where the entries' data must end: the start of the directory.
    qint64 dataEnd() const { return dataLimit; }
    const QVector<Entry>& entries() const { return list; }
    // The sum of the entries' unpacked sizes, as the directory declares them.
    quint64 totalSize() const { return total; }

private:
    QString archivePath;
    qint64 fileSize = 0;
    qint64 dataLimit = 0;
    QVector<Entry> list;
    quint64 total = 0;
};
