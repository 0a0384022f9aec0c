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

    // Four times the pieces curl's command-line tool writes here (8 KiB). Larger writes were measured faster on
    // a quiet machine, but slower and very uneven on a busy one: the kernel backs a write with page-cache folios
    // of its size, and copying into folios above 32 KiB at times cost several times the copy (1 GiB in 64 KiB
    // writes: 0.3 to 5 s of system time, nearly all in copy_folio_from_iter_atomic; in 32 KiB writes: 0.6 to
    // 1.4 s), most likely because such folios do not come from the per-CPU page lists but from free memory that
    // this virtual machine reports back to its host. A writer thread of its own, to overlap writing with
    // receiving, was measured slower on a busy machine: every byte is copied once more and every block handed
    // between threads.
    static constexpr int kBufferSize = 32 * 1024;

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
