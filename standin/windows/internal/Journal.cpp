/*
 * Keeps the journal as a JSON-lines file. append builds one compact object per call and writes it
 * under an exclusive flock. entries reads the whole file and filters by kind, and clear truncates
 * the file.
 */
#include "Journal.h"

#include "FileLock.h"
#include "Machine.h"

#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

namespace WinSim {
QString Journal::path()
{
    return Machine::journalPath();
}

bool Journal::append(const QString& kind, const QJsonObject& fields)
{
    // The fixed keys are inserted after the copy, so a caller's own kind, pid or time field is
    // overwritten.
    QJsonObject entry = fields;
    entry.insert(QStringLiteral("kind"), kind);
    entry.insert(QStringLiteral("pid"), static_cast<qint64>(::getpid()));
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    line.append('\n');

    // The lock keeps lines of concurrent writers whole: without it nothing is written.
    FileLock journal(path(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (!journal.lock())
        return false;
    qint64 written = 0;
    // write may take only part of the line, so the loop resumes where it stopped and retries after
    // EINTR. It gives up on zero bytes or any other error.
    while (written < line.size()) {
        const ssize_t n
            = ::write(journal.handle(), line.constData() + written, static_cast<size_t>(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

QVector<QJsonObject> Journal::entries(const QString& kind)
{
    QVector<QJsonObject> out;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // Blank lines and lines that are not a JSON object are skipped rather than failing the
        // whole read.
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            continue;
        const QJsonObject entry = doc.object();
        if (kind.isEmpty() || entry.value(QStringLiteral("kind")).toString() == kind)
            out.append(entry);
    }
    return out;
}

bool Journal::clear()
{
    QFile file(path());
    // A missing journal already has no entries.
    if (!file.exists())
        return true;
    return file.resize(0);
}
} // namespace WinSim
