#pragma once

#include <QByteArray>
#include <QString>

// A package file open for reading at any offset, from several threads at once. Failing to open it is
// thrown as ArchiveException.
class ArchiveFile
{
public:
    explicit ArchiveFile(const QString& path);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    const QString& path() const { return filePath; }
    qint64 size() const { return fileSize; }

    // Reads exactly length bytes at offset; false when the file ends first.
    bool read(char* buffer, size_t length, qint64 offset) const;
    // The same into a new array; a range outside the file is thrown as ArchiveException.
    QByteArray read(qint64 offset, qint64 length) const;

    // Numbers as the zip format stores them: little-endian.
    static quint16 le16(const char* p);
    static quint32 le32(const char* p);
    static quint64 le64(const char* p);

private:
    QString filePath;
    int fd = -1;
    qint64 fileSize = 0;
};
