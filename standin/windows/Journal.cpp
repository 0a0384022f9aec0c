/*
 * Keeps an append-only log of JSON lines beside the machine file: append stamps each entry with
 * its kind, process id and UTC time, entries reads them back, optionally by kind, and clear
 * empties the file.
 */
#include "Journal.h"

#include "Machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    QJsonObject entry = fields;
    // kind, pid and time are inserted after the fields, so same-named fields are replaced.
    entry.insert(QStringLiteral("kind"), kind);
    entry.insert(QStringLiteral("pid"), static_cast<qint64>(::getpid()));
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    line.append('\n');

    const int fd = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The lock keeps lines of concurrent writers whole.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
    qint64 written = 0;
    bool ok = true;
    // write may take only part of the line or be interrupted, so the loop resumes from the bytes
    // already written.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, static_cast<size_t>(line.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        written += n;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

QVector<QJsonObject> Journal::entries(const QString& kind)
{
    QVector<QJsonObject> out;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // Blank and unparsable lines are skipped, so a torn or foreign line does not stop the
        // read.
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
    // A missing journal already counts as empty; an existing one is truncated, not removed.
    if (!file.exists())
        return true;
    return file.resize(0);
}
} // namespace WinSim
