#include "NamedObjects.h"

#include "Machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace WinSim {
namespace {
// Not QDir::tempPath(): TMPDIR differs between processes (a test runner, a shell), and every
// process of one machine must meet the same objects. Short on purpose: local socket paths live
// below it and are limited to about 100 bytes.
const char kObjectsRoot[] = "/tmp";

// The machine file's real path; for a file not made yet, its real folder and its name.
QString realMachinePath()
{
    const QFileInfo machine(Machine::path());
    const QString canonical = machine.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(machine.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? machine.absolutePath() : folder) + QLatin1Char('/') + machine.fileName();
}

// The user's own folder below the root, made private; refused when someone else made it first.
QString userFolder()
{
    const QString folder = QStringLiteral("%1/winsim-%2").arg(QLatin1String(kObjectsRoot)).arg(::getuid());
    const QByteArray name = QFile::encodeName(folder);
    ::mkdir(name.constData(), 0700);
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return QString();
    return folder;
}
} // namespace

QString namedObjectFolder(const QString& kind)
{
    const QString base = userFolder();
    if (base.isEmpty())
        return QString();
    const QByteArray machine = realMachinePath().toUtf8();
    const QString tag
        = QString::fromLatin1(QCryptographicHash::hash(machine, QCryptographicHash::Sha1).toHex().left(12));
    return base + QLatin1Char('/') + tag + QLatin1Char('/') + kind;
}

quint32 machineSessionId()
{
    const QByteArray hash = QCryptographicHash::hash(realMachinePath().toUtf8(), QCryptographicHash::Sha1);
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<quint8>(hash.at(i));
    return 1 + value % 0x7ffffffeu;
}
} // namespace WinSim
