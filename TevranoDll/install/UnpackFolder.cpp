/*
 * Makes folders, files and links below one opened root folder, each by its path relative to the
 * root's handle, and throws ArchiveException on any failure. makeFolder walks a path part by part,
 * making each missing folder with makeOne and opening it as the parent of the next, never through
 * a link. It remembers the last path made and the handle of the folder that path was made in, so a
 * following path only walks the parts it does not share. openKnown reopens a shared prefix when
 * that remembered handle does not fit. createFile and makeLink resolve their path from the root
 * handle and replace a non-folder only when asked.
 */
#include "install/UnpackFolder.h"

#include "install/ArchiveException.h"
#include "system/FileHandle.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <utility>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Used by createFile when the permissions passed are 0.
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

// The folder of relative that ends at byte end of its encoded name (-1: all of it), for a message.
QString shownPart(const QString& relative, int end)
{
    if (end < 0)
        return relative;
    // The message path is cut in bytes, then decoded: for "a/b/c" and end 3 it names "a/b".
    return QFile::decodeName(QFile::encodeName(relative).left(end));
}
} // namespace

UnpackFolder::UnpackFolder(const QString& root)
    : rootPath(QDir::cleanPath(root))
{
    if (!QDir().mkpath(rootPath))
        fail(QStringLiteral("cannot create folder %1").arg(rootPath));
    // Every later entry is resolved from this handle, so the root's own path is not looked up
    // again.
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
    if (relative.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(relative);
    // The deepest folder on the way that the last one made passed too: nothing above it is looked at again. Sorted
    // names that share a folder follow one another, so every folder known is there.
    const int limit = qMin(path.size(), lastFolder.size());
    int common = 0;
    while (common < limit && path.at(common) == lastFolder.at(common))
        ++common;
    const auto partEnds = [&](const QByteArray& name, int at) { return at == name.size() || name.at(at) == '/'; };
    // When either path goes on within a part past the shared bytes, the prefix is cut back to the
    // last '/' before it. After "a/bc", for "a/bd/e" common is 3 and known becomes 1, so only "a"
    // counts as made. With no '/' before it, known is 0, the root.
    int known = common;
    if (!partEnds(path, common) || !partEnds(lastFolder, common))
        known = common == 0 ? 0 : qMax(path.lastIndexOf('/', common - 1), 0);
    // The path is the last folder or one of its parents, for example "a" after "a/b", so all of it
    // is made already.
    if (known == path.size())
        return;
    FileHandle here;
    int parentFd = rootFd;
    // The held handle is the folder the last one was made in, so it fits only when the known
    // prefix ends exactly there.
    if (known > 0 && known == lastParentEnd)
        parentFd = lastParentHandle.get();
    else if (known > 0)
        parentFd = (here = openKnown(path, known, relative)).get();
    // The rest part by part, each by the handle of the one before: neither stack nor memory grows with the depth
    // beyond the name itself.
    int start = known == 0 ? 0 : known + 1;
    for (;;) {
        int end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const QByteArray part = path.mid(start, end - start);
        // Parts that already exist go through makeOne too, since it is what rejects a link or file
        // in a folder's place.
        makeOne(parentFd, part.constData(), relative, end);
        if (end == path.size())
            break;
        // The last part is never opened: its parent stays in here, to be kept for the next call.
        FileHandle next(openat(parentFd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            fail(QStringLiteral("cannot create folder %1: %2").arg(shownPart(relative, end), systemError(errno)));
        here = std::move(next);
        parentFd = here.get();
        start = end + 1;
    }
    // Kept unless it is the very one held already.
    const int parentEnd = qMax(start - 1, 0);
    // When the held handle served as parent and no part was opened, here is empty and parentEnd
    // equals lastParentEnd, so replacing it would drop a live handle. After "a/b/x", making
    // "a/c/y" gives parentEnd 3 above common 2, so the new "a/c" handle replaces the one for
    // "a/b".
    if (parentEnd != lastParentEnd || parentEnd > common) {
        lastParentEnd = parentEnd;
        lastParentHandle = std::move(here);
    }
    lastFolder = path;
}

FileHandle UnpackFolder::openKnown(const QByteArray& path, int end, const QString& relative) const
{
    const QByteArray folder = path.left(end);
    // In one call where the system has it, which refuses any link on the way.
    open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // The kernel resolves the folder below rootFd and refuses links, so ELOOP means a link lay on
    // the way.
    const long fd = syscall(SYS_openat2, rootFd, folder.constData(), &how, sizeof(how));
    if (fd >= 0)
        return FileHandle(int(fd));
    if (errno == ELOOP)
        fail(QStringLiteral("entry leads through a link: %1").arg(shownPart(relative, end)));
    // Without it (an older system, or a rename on the way meanwhile), part by part.
    if (errno != ENOSYS && errno != EPERM && errno != EAGAIN)
        fail(QStringLiteral("cannot create folder %1: %2").arg(shownPart(relative, end), systemError(errno)));
    FileHandle here;
    int parentFd = rootFd;
    for (int start = 0; start < end;) {
        int stop = path.indexOf('/', start);
        // A '/' past end belongs below the known folder, so the part is clipped at end.
        if (stop < 0 || stop > end)
            stop = end;
        const QByteArray part = path.mid(start, stop - start);
        FileHandle next(openat(parentFd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            const int error = errno;
            // The failed open alone does not tell a link from another error, so the name is looked
            // at without following it.
            struct stat info;
            if (fstatat(parentFd, part.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                fail(QStringLiteral("entry leads through a link: %1").arg(shownPart(relative, stop)));
            fail(QStringLiteral("cannot create folder %1: %2").arg(shownPart(relative, stop), systemError(error)));
        }
        here = std::move(next);
        parentFd = here.get();
        start = stop + 1;
    }
    return here;
}

void UnpackFolder::makeOne(int parentFd, const char* name, const QString& relative, int end)
{
    if (mkdirat(parentFd, name, FolderMode) == 0)
        return;
    const int error = errno;
    struct stat info;
    // EEXIST counts as success only when the name, looked at without following a link, is a real
    // folder.
    if (error != EEXIST || fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        fail(QStringLiteral("cannot create folder %1: %2").arg(shownPart(relative, end), systemError(error)));
    if (S_ISLNK(info.st_mode))
        fail(QStringLiteral("entry leads through a link: %1").arg(shownPart(relative, end)));
    if (!S_ISDIR(info.st_mode))
        fail(QStringLiteral("entry already exists: %1").arg(shownPart(relative, end)));
}

int UnpackFolder::createFile(const QString& relative, quint32 permissions, bool replace) const
{
    const QByteArray path = QFile::encodeName(relative);
    // Only the low nine permission bits are kept, and 0 falls back to DefaultFileMode.
    const mode_t mode = permissions ? mode_t(permissions & 0777) : DefaultFileMode;
    // With O_EXCL, an existing name, a link included, fails with EEXIST instead of being opened.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(rootFd, path.constData(), flags, mode);
    if (fd < 0 && errno == EEXIST && replace) {
        struct stat info;
        // Only a name that is not a folder gives way. Otherwise errno is set back to EEXIST, so
        // the message says the entry exists rather than why the check failed.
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
    // The caller owns the returned descriptor and must close it.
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
