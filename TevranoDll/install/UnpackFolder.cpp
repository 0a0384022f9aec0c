#include "install/UnpackFolder.h"

#include "install/ArchiveException.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t DefaultFileMode = 0666; // the process's mask applies, as for every file it makes
constexpr mode_t FolderMode = 0777;

[[noreturn]] void fail(const QString& message)
{
    throw ArchiveException(message.toLocal8Bit().toStdString());
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}
} // namespace

UnpackFolder::UnpackFolder(const QString& root)
    : rootPath(QDir::cleanPath(root))
{
    if (!QDir().mkpath(rootPath))
        fail(QStringLiteral("cannot create folder %1").arg(rootPath));
    rootFd = ::open(QFile::encodeName(rootPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        fail(QStringLiteral("cannot open folder %1: %2").arg(rootPath, systemError(errno)));
}

UnpackFolder::~UnpackFolder()
{
    if (rootFd >= 0)
        ::close(rootFd);
}

void UnpackFolder::makeFolder(const QString& relative)
{
    if (relative.isEmpty() || madeFolders.contains(relative))
        return;
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        makeFolder(relative.left(slash));
    const QByteArray path = QFile::encodeName(relative);
    if (mkdirat(rootFd, path.constData(), FolderMode) != 0) {
        const int error = errno;
        struct stat info;
        if (error != EEXIST || fstatat(rootFd, path.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            fail(QStringLiteral("cannot create folder %1: %2").arg(relative, systemError(error)));
        if (S_ISLNK(info.st_mode))
            fail(QStringLiteral("entry leads through a link: %1").arg(relative));
        if (!S_ISDIR(info.st_mode))
            fail(QStringLiteral("entry already exists: %1").arg(relative));
    }
    madeFolders.insert(relative);
}

int UnpackFolder::createFile(const QString& relative, quint32 permissions, bool replace) const
{
    const QByteArray path = QFile::encodeName(relative);
    const mode_t mode = permissions ? mode_t(permissions & 0777) : DefaultFileMode;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(rootFd, path.constData(), flags, mode);
    if (fd < 0 && errno == EEXIST && replace) {
        struct stat info;
        if (fstatat(rootFd, path.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)
            && unlinkat(rootFd, path.constData(), 0) == 0)
            fd = openat(rootFd, path.constData(), flags, mode);
        else
            errno = EEXIST;
    }
    if (fd < 0) {
        if (errno == EEXIST)
            fail(QStringLiteral("entry already exists: %1").arg(relative));
        fail(QStringLiteral("cannot create %1: %2").arg(relative, systemError(errno)));
    }
    return fd;
}

void UnpackFolder::makeLink(const QString& relative, const QByteArray& target, bool replace) const
{
    const QByteArray path = QFile::encodeName(relative);
    int result = symlinkat(target.constData(), rootFd, path.constData());
    if (result != 0 && errno == EEXIST && replace) {
        struct stat info;
        if (fstatat(rootFd, path.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)
            && unlinkat(rootFd, path.constData(), 0) == 0)
            result = symlinkat(target.constData(), rootFd, path.constData());
        else
            errno = EEXIST;
    }
    if (result != 0) {
        if (errno == EEXIST)
            fail(QStringLiteral("entry already exists: %1").arg(relative));
        fail(QStringLiteral("cannot create link %1: %2").arg(relative, systemError(errno)));
    }
}
