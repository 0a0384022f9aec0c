/*
 * Writes log records as text lines to one shared file, guarded by a mutex. open and write both go
 * through openLocked, which works out the wanted path on every call and reopens when the path
 * changed or the file was closed. So after close, or after a new TEVRANO_LOG value, the next
 * record lands in the right file.
 */
#include "HalvornLogSink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
const char* const kLogPathVariable = "TEVRANO_LOG";
} // namespace

HalvornLogSink& HalvornLogSink::instance()
{
    // Never destroyed: a worker still running while the process ends may log after the static objects have gone.
    static HalvornLogSink* const sink = new HalvornLogSink;
    return *sink;
}

QString HalvornLogSink::defaultPath()
{
    const QString fromEnv = qEnvironmentVariable(kLogPathVariable);
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("Tevrano");
    // A program named Foo logs to the temporary folder's Halvorn/Foo.log.
    return QDir::tempPath() + QStringLiteral("/Halvorn/") + program + QStringLiteral(".log");
}

QString HalvornLogSink::levelName(int level)
{
    static const char* const names[] = { "none", "error", "warning", "info", "debug", "exception" };
    // Levels outside the table are printed as numbers, so level 7 shows as "7".
    if (level < 0 || level >= int(sizeof(names) / sizeof(names[0])))
        return QString::number(level);
    return QString::fromLatin1(names[level]);
}

QString HalvornLogSink::formatRecord(const Zorvik::LogInfo& record)
{
    const QString when = QDateTime::fromSecsSinceEpoch(record.time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("%1 [%2] %3:%4 %5")
        .arg(when, levelName(record.level), QString::fromStdString(record.file), QString::number(record.line),
             QString::fromStdWString(record.message));
}

void HalvornLogSink::open()
{
    QMutexLocker lock(&m_mutex);
    openLocked();
}

void HalvornLogSink::close()
{
    QMutexLocker lock(&m_mutex);
    m_file.close();
}

QString HalvornLogSink::path() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.isOpen() ? m_file.fileName() : defaultPath();
}

bool HalvornLogSink::openLocked()
{
    const QString wanted = defaultPath();
    // The file is reused only while it is open under the same path; otherwise it is closed and
    // opened again.
    if (m_file.isOpen() && m_file.fileName() == wanted)
        return true;
    m_file.close();
    // If the folder cannot be made, the open below returns false.
    QDir().mkpath(QFileInfo(wanted).absolutePath());
    m_file.setFileName(wanted);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void HalvornLogSink::write(const std::shared_ptr<Zorvik::LogInfo>& record)
{
    if (!record)
        return;
    // The line is formatted before the lock is taken, so only the file write is serialised between
    // threads.
    const QByteArray line = formatRecord(*record).toUtf8() + '\n';
    QMutexLocker lock(&m_mutex);
    // When the file cannot be opened the record is dropped, and the caller learns nothing of it.
    if (!openLocked())
        return;
    m_file.write(line);
    // Flushing each line hands the record to the file before write returns, even if the process
    // ends right after.
    m_file.flush();
}
