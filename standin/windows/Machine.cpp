#include "Machine.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace WinSim {
namespace {
const char* const kMachineVariable = "WINSIM_MACHINE";
const char* const kSampleResource = ":/winsim/sample-machine.json";

// Set while this thread holds the machine lock, so a nested change fails instead of waiting
// for itself.
thread_local bool t_holdsLock = false;

std::mutex& defaultCreationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Exclusive advisory lock on the lock file; per open file description, so it also orders
// threads of one process.
class FileLock
{
public:
    explicit FileLock(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return;
        int rc;
        do {
            rc = ::flock(m_fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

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

// Writes beside the machine and renames over it, so a reader sees the old or the new document,
// never a part. No sync to disk: the machine must survive concurrent use, not power loss.
bool writeAtomically(const QString& path, const QJsonObject& root)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX.tmp"));
    if (!file.open())
        return false;
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (file.write(data) != data.size() || !file.flush())
        return false;
    file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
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
    FileLock lock(path + QStringLiteral(".lock"));
    if (QFileInfo::exists(path))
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
    FileLock lock(machinePath + QStringLiteral(".lock"));
    if (!lock.locked())
        return false;
    t_holdsLock = true;
    bool ok = false;
    QJsonObject root;
    QFile file(machinePath);
    if (file.open(QIODevice::ReadOnly) && parseMachine(file.readAll(), root)) {
        file.close();
        if (change(root))
            ok = writeAtomically(machinePath, root);
    }
    t_holdsLock = false;
    return ok;
}

bool Machine::write(const QJsonObject& root)
{
    if (t_holdsLock)
        return false;
    const QString machinePath = path();
    FileLock lock(machinePath + QStringLiteral(".lock"));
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
