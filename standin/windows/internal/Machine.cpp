#include "Machine.h"

#include "FileLock.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace WinSim {
namespace {
const char* const kMachineVariable = "WINSIM_MACHINE";
const char* const kSampleResource = ":/winsim/sample-machine.json";

// Set while this thread holds the machine lock, so a nested change fails instead of waiting
// for itself.
thread_local bool t_holdsLock = false;

// Holds the machine lock for one change and marks the thread as its holder until the change is
// over, also when the change throws.
class MachineLock
{
public:
    explicit MachineLock(const QString& machinePath)
        : m_lock(machinePath + QStringLiteral(".lock"), O_RDWR | O_CREAT, 0644)
    {
        if (m_lock.lock()) {
            m_wasHolding = t_holdsLock;
            t_holdsLock = true;
        }
    }
    ~MachineLock()
    {
        if (m_lock.isLocked())
            t_holdsLock = m_wasHolding;
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    bool locked() const { return m_lock.isLocked(); }

private:
    FileLock m_lock;
    bool m_wasHolding = false;
};

std::mutex& defaultCreationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The last document read or written, with its bytes: a file whose bytes are the same need not be
// parsed again. Comparing the bytes (not times or sizes) keeps this exact.
struct ParsedCache
{
    std::mutex mutex;
    QByteArray data;
    QJsonObject root;
};

ParsedCache& parsedCache()
{
    static ParsedCache cache;
    return cache;
}

void remember(const QByteArray& data, const QJsonObject& root)
{
    ParsedCache& cache = parsedCache();
    // A copy of its own, swapped in: the cache's bytes are never shared with another thread's.
    QByteArray own(data.constData(), data.size());
    std::lock_guard<std::mutex> locker(cache.mutex);
    cache.data.swap(own);
    cache.root = root;
}

bool parseMachine(const QByteArray& data, QJsonObject& root)
{
    ParsedCache& cache = parsedCache();
    {
        std::lock_guard<std::mutex> locker(cache.mutex);
        if (!data.isEmpty() && data == cache.data) {
            root = cache.root;
            return true;
        }
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    root = doc.object();
    remember(data, root);
    return true;
}

// Codes are Win32 errors or HRESULTs; HRESULTs may be written as unsigned numbers or "0x..." texts.
int codeFromJson(const QJsonValue& value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 code = value.toString().toLongLong(&ok, 0);
        return ok ? static_cast<int>(static_cast<quint32>(code)) : 0;
    }
    if (!value.isDouble())
        return 0;
    return static_cast<int>(static_cast<quint32>(static_cast<qint64>(value.toDouble())));
}

// The one file every writer writes before the rename. Writers take turns under the machine lock,
// so one name is enough, and what a writer killed half-way left there is simply overwritten by the
// next one.
QString pendingPath(const QString& path)
{
    return path + QStringLiteral(".writing");
}

bool writeAll(int fd, const QByteArray& data)
{
    qint64 written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Writes beside the machine and renames over it, so a reader sees the old or the new document,
// never a part. No sync to disk: the machine must survive concurrent use, not power loss. Called
// with the machine lock held.
bool writeAtomically(const QString& path, const QJsonObject& root)
{
    const QByteArray pending = QFile::encodeName(pendingPath(path));
    int fd;
    do {
        fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
    const bool written = writeAll(fd, data) && ::fchmod(fd, 0644) == 0;
    if (::close(fd) != 0 || !written || ::rename(pending.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(pending.constData());
        return false;
    }
    remember(data, root);
    return true;
}

QString defaultMachinePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dir + QStringLiteral("/tevrano-winsim/machine.json");
}

void ensureDefaultMachine(const QString& path)
{
    std::lock_guard<std::mutex> locker(defaultCreationMutex());
    if (QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    MachineLock lock(path);
    if (!lock.locked() || QFileInfo::exists(path))
        return;
    QFile sample(QString::fromLatin1(kSampleResource));
    if (!sample.open(QIODevice::ReadOnly))
        return;
    QJsonObject root;
    if (parseMachine(sample.readAll(), root))
        writeAtomically(path, root);
}
} // namespace

QString Machine::path()
{
    const QString fromEnv = qEnvironmentVariable(kMachineVariable);
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString path = defaultMachinePath();
    ensureDefaultMachine(path);
    return path;
}

QString Machine::lockPath()
{
    return path() + QStringLiteral(".lock");
}

QString Machine::journalPath()
{
    return path() + QStringLiteral(".journal.jsonl");
}

bool Machine::load(QJsonObject& root)
{
    root = QJsonObject();
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return parseMachine(file.readAll(), root);
}

QJsonObject Machine::read()
{
    QJsonObject root;
    load(root);
    return root;
}

bool Machine::isAvailable()
{
    QJsonObject root;
    return load(root);
}

bool Machine::modify(const std::function<bool(QJsonObject& root)>& change)
{
    if (t_holdsLock) {
        qWarning("WinSim: nested machine change refused");
        return false;
    }
    const QString machinePath = path();
    MachineLock lock(machinePath);
    if (!lock.locked())
        return false;
    QJsonObject root;
    QFile file(machinePath);
    if (!file.open(QIODevice::ReadOnly) || !parseMachine(file.readAll(), root))
        return false;
    file.close();
    return change(root) && writeAtomically(machinePath, root);
}

bool Machine::write(const QJsonObject& root)
{
    if (t_holdsLock)
        return false;
    const QString machinePath = path();
    MachineLock lock(machinePath);
    if (!lock.locked())
        return false;
    return writeAtomically(machinePath, root);
}

int Machine::failureFor(const QJsonObject& root, const QString& op, const QString& detail)
{
    const QJsonObject failures = root.value(QStringLiteral("failures")).toObject();
    if (failures.isEmpty())
        return 0;
    if (!detail.isEmpty()) {
        const QString key = op + QLatin1Char(':') + detail;
        for (auto it = failures.begin(); it != failures.end(); ++it) {
            if (it.key().compare(key, Qt::CaseInsensitive) == 0 && codeFromJson(it.value()) != 0)
                return codeFromJson(it.value());
        }
    }
    return codeFromJson(failures.value(op));
}

int Machine::failureFor(const QString& op, const QString& detail)
{
    return failureFor(read(), op, detail);
}

int Machine::objectFailure(const QJsonObject& object, const QString& op)
{
    return codeFromJson(object.value(QStringLiteral("failures")).toObject().value(op));
}

bool Machine::setFailure(const QString& op, int code)
{
    return modify([&](QJsonObject& root) {
        QJsonObject failures = root.value(QStringLiteral("failures")).toObject();
        if (code == 0)
            failures.remove(op);
        else
            failures.insert(op, code);
        root.insert(QStringLiteral("failures"), failures);
        return true;
    });
}
} // namespace WinSim
