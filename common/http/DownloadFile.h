#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The file a download writes, through a buffer, so that the file gets evenly sized writes whatever pieces the
// network delivers. One download of this process at a time may hold a path. A file that the download created and
// left empty goes away when it closes, so an error answer leaves nothing behind.
class DownloadFile
{
public:
    enum OpenResult { Opened, CannotOpen, InUse };

    // Eight times the pieces curl's own tool writes. Larger writes were measured slower here, and very uneven:
    // the kernel backs them with large page-cache folios, whose allocation, on this virtual machine, at times
    // costs more than the copy (1 GiB in 64 KiB writes: 0.3 to 0.4 s; in 256 KiB writes: 0.3 to 8 s). A writer
    // thread of its own, to overlap writing with receiving, was measured slower still on a busy machine: every
    // byte is copied once more and every block handed over between threads.
    static constexpr int kBufferSize = 64 * 1024;

    explicit DownloadFile(const QString& path);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Opens the file for appending without changing it, creating it when missing.
    OpenResult open();
    // Length of the file with what is still buffered.
    qint64 size() const;
    // Drops everything from offset on, buffered bytes included.
    bool truncate(qint64 offset);
    bool append(const char* data, qint64 length);
    bool flush();
    // Flushes and closes. An empty file that open() created is removed unless keepEmpty is set.
    void close(bool keepEmpty);
    // Why the last operation failed.
    QString errorString() const;

private:
    QString m_path;
    QString m_claim;
    QFile m_file;
    QByteArray m_buffer;
    qint64 m_written = 0; // bytes in the file itself
    bool m_created = false;
    QString m_error;
};
