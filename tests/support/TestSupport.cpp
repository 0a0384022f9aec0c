/*
 * Provides folder paths, file helpers, wait bounds and a browser-engine probe shared by the tests.
 * Folder paths come from environment variables with build-time defaults, and every wait bound is
 * multiplied by the time scale from TEVRANO_TIME_SCALE.
 */
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QObject>

namespace TestSupport
{
QString binDir()
{
    const QString fromEnv = qEnvironmentVariable("TEVRANO_BIN_DIR");
    // An empty variable counts as unset and falls back to the build-time default.
    return fromEnv.isEmpty() ? QStringLiteral(TEVRANO_BIN_DIR_DEFAULT) : fromEnv;
}

QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("TEVRANO_SOURCE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(TEVRANO_SOURCE_DIR_DEFAULT) : fromEnv;
}

namespace
{
constexpr int kWaitMs = 60000;

int timeScale()
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("TEVRANO_TIME_SCALE", &ok);
    // A missing, non-numeric, zero or negative value gives 1, so a bound is never zeroed or
    // negated.
    return ok && scale > 0 ? scale : 1;
}

class OwnedTempDir : public QObject
{
public:
    explicit OwnedTempDir(QObject* owner) : QObject(owner) {}
    QTemporaryDir dir;
};
} // namespace

QTemporaryDir* makeTempDir(QObject* owner)
{
    // With an owner, the folder lives in a QObject child and is deleted along with the owner.
    // Without one, the caller must delete the returned folder.
    if (owner) {
        auto* holder = new OwnedTempDir(owner);
        return &holder->dir;
    }
    return new QTemporaryDir;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int waitMs()
{
    // 60000 ms times the scale: 180000 ms at scale 3.
    return scaledMs(kWaitMs);
}

int scaledMs(int ms)
{
    return ms * timeScale();
}

QString httpDateOf(const QString& path)
{
    // The C locale keeps day and month names in English whatever the system locale is, as HTTP
    // dates need.
    return QLocale::c().toString(
        QFileInfo(path).lastModified().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

bool browserEngineStarted()
{
    // Reads each thread's name under /proc/self/task. Where that folder does not exist, the list
    // is empty and the answer is false.
    const QDir threads(QStringLiteral("/proc/self/task"));
    for (const QString& thread : threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (readFile(threads.filePath(thread + QStringLiteral("/comm"))).trimmed() == "Chrome_IOThread")
            return true;
    }
    return false;
}
} // namespace TestSupport
