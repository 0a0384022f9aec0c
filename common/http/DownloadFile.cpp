/*
 * Appends downloaded bytes to a file through a fixed-size memory buffer, resuming after whatever
 * the file already holds. A process-wide set of claimed paths, guarded by a mutex, keeps two
 * downloads from writing the same file. open takes the claim, and close, which the destructor also
 * runs, gives it back. Call open before append, truncate or flush.
 */
#include "http/DownloadFile.h"

#include <algorithm>
#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {
// Paths held by running downloads of this process.
std::mutex g_claimsMutex;
QSet<QString> g_claims;

// The folder is resolved through links, so two spellings of one path share a key; a folder that
// does not exist has no canonical path, and the plain absolute path is used instead.
QString claimKey(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}
} // namespace

DownloadFile::DownloadFile(const QString& path)
    : m_path(path)
{
}

DownloadFile::~DownloadFile()
{
    close(true);
}

DownloadFile::OpenResult DownloadFile::open()
{
    const QString key = claimKey(m_path);
    {
        std::lock_guard<std::mutex> lock(g_claimsMutex);
        if (g_claims.contains(key)) {
            m_error = QStringLiteral("the file is being written by another download: %1").arg(m_path);
            return InUse;
        }
        g_claims.insert(key);
    }
    m_claim = key;
    // Checked before opening, because opening creates the file; close uses it to delete a file it
    // made but never wrote to.
    m_created = !QFileInfo::exists(m_path);
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        std::lock_guard<std::mutex> lock(g_claimsMutex);
        g_claims.remove(m_claim);
        m_claim.clear();
        return CannotOpen;
    }
    // In append mode the existing bytes count as written, and writing continues after them.
    m_written = m_file.size();
    m_buffer.reserve(kBufferSize);
    return Opened;
}

qint64 DownloadFile::size() const
{
    return m_written + m_buffer.size();
}

bool DownloadFile::truncate(qint64 offset)
{
    if (offset >= m_written) {
        // Inside the buffered tail only the buffer shrinks. With 1000 written and 200 buffered,
        // truncate(1100) keeps 100 buffered, while truncate(900) drops the buffer and resizes the
        // file to 900.
        m_buffer.truncate(static_cast<int>(std::min<qint64>(offset - m_written, m_buffer.size())));
        return true;
    }
    // resize keeps the buffer's memory; clear would give it back.
    m_buffer.resize(0);
    if (!m_file.resize(offset)) {
        m_error = m_file.errorString();
        return false;
    }
    m_written = offset;
    return true;
}

bool DownloadFile::append(const char* data, qint64 length)
{
    while (length > 0) {
        if (m_buffer.isEmpty() && length >= kBufferSize) {
            // A whole buffer's worth goes straight to the file, without the copy.
            if (m_file.write(data, kBufferSize) != kBufferSize) {
                m_error = m_file.errorString();
                return false;
            }
            m_written += kBufferSize;
            data += kBufferSize;
            length -= kBufferSize;
            continue;
        }
        const int room = kBufferSize - m_buffer.size();
        const int n = static_cast<int>(std::min<qint64>(room, length));
        m_buffer.append(data, n);
        data += n;
        length -= n;
        if (m_buffer.size() == kBufferSize && !flush())
            return false;
    }
    return true;
}

bool DownloadFile::flush()
{
    if (m_buffer.isEmpty())
        return true;
    const qint64 n = m_file.write(m_buffer.constData(), m_buffer.size());
    if (n != m_buffer.size()) {
        m_error = m_file.errorString();
        return false;
    }
    m_written += n;
    m_buffer.resize(0);
    return true;
}

void DownloadFile::close(bool keepEmpty)
{
    if (m_file.isOpen()) {
        flush();
        m_file.close();
        // The destructor passes true, so only an explicit close(false) removes an empty new file.
        if (m_created && m_written == 0 && !keepEmpty)
            QFile::remove(m_path);
    }
    if (!m_claim.isEmpty()) {
        std::lock_guard<std::mutex> lock(g_claimsMutex);
        g_claims.remove(m_claim);
        m_claim.clear();
    }
}

QString DownloadFile::errorString() const
{
    return m_error;
}
