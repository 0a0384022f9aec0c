/*
 * Wraps a read-only POSIX descriptor, opened with close-on-exec so that started programs do not
 * inherit it. Reads go through pread, which takes its offset on each call and moves no shared file
 * position, so several threads can read one ArchiveFile at once. The size recorded at opening
 * bounds the checked reads.
 */
#include "install/ArchiveFile.h"

#include "install/ArchiveException.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every failure leaves as ArchiveException. Its message is encoded in the local 8-bit code page,
// because std::runtime_error holds a narrow string.
[[noreturn]] void fail(const QString& message)
{
    throw ArchiveException(message.toLocal8Bit().toStdString());
}
} // namespace

ArchiveFile::ArchiveFile(const QString& path)
    : filePath(path)
    , fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
{
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
        fail(QStringLiteral("cannot open archive %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    // A folder or a device is refused even when open succeeds on it.
    if (!S_ISREG(info.st_mode))
        fail(QStringLiteral("cannot open archive %1: not a file").arg(path));
    fileSize = info.st_size;
}

ArchiveFile::~ArchiveFile()
{
    if (fd >= 0)
        ::close(fd);
}

bool ArchiveFile::read(char* buffer, size_t length, qint64 offset) const
{
    size_t done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked, and the loop goes on from where it stopped. An
        // interruption by a signal is retried, and a return of 0 means the file ended. Example: 10
        // bytes asked at offset 95 of a 100-byte file give 5, then 0, so the result is false.
        const ssize_t n = pread(fd, buffer + done, length - done, offset + qint64(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

QByteArray ArchiveFile::read(qint64 offset, qint64 length) const
{
    // length is compared with what remains after offset, rather than offset + length with the
    // size, so the sum cannot overflow. Example: size 100, offset 90, length 20 fails, since 20 >
    // 10.
    if (offset < 0 || length < 0 || offset > fileSize || length > fileSize - offset)
        fail(QStringLiteral("cannot read archive %1: directory outside the file").arg(filePath));
    QByteArray data(int(length), Qt::Uninitialized);
    if (!read(data.data(), size_t(length), offset))
        fail(QStringLiteral("cannot read archive %1").arg(filePath));
    return data;
}

quint16 ArchiveFile::le16(const char* p)
{
    // Example: the bytes 0x34, 0x12 give 0x1234.
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 ArchiveFile::le32(const char* p)
{
    // Built from two 16-bit halves: the low half at p, the high half at p + 2.
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

quint64 ArchiveFile::le64(const char* p)
{
    return quint64(le32(p)) | quint64(le32(p + 4)) << 32;
}
