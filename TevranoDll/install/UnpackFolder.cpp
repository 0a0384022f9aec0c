#include "install/UnpackFolder.h"

#include "install/ArchiveException.h"
#include "install/ZipNameCodec.h"
#include "system/FileHandle.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// The folder of relative that ends at byte end of its encoded name (-1: all of it), for a message.
QString shownPart(const QString& relative, int end)
{
    if (end < 0)
        return relative;
    return QFile::decodeName(QFile::encodeName(relative).left(end));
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
    int known = common;
    if (!partEnds(path, common) || !partEnds(lastFolder, common))
        known = common == 0 ? 0 : qMax(path.lastIndexOf('/', common - 1), 0);
    if (known == path.size())
        return;
    FileHandle here;
    int parentFd = rootFd;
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
        makeOne(parentFd, part.constData(), relative, end);
        if (end == path.size())
            break;
        FileHandle next(openat(parentFd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            fail(QStringLiteral("cannot create folder %1: %2").arg(shownPart(relative, end), systemError(errno)));
        here = std::move(next);
        parentFd = here.get();
        start = end + 1;
    }
    // Kept unless it is the very one held already.
    const int parentEnd = qMax(start - 1, 0);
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
        if (stop < 0 || stop > end)
            stop = end;
        const QByteArray part = path.mid(start, stop - start);
        FileHandle next(openat(parentFd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            const int error = errno;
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

namespace {
// Looks over the top for names made there while it was emptied (a program still writing there): a writer that
// keeps on wins, and the folder stays.
constexpr int TopPasses = 4;
// The name last, when it has to come back, as the marker is made.
constexpr mode_t RestoredLastMode = 0644;

// A folder the removal has entered: what it held when read, and how far it has got with it.
struct TreeLevel
{
    QByteArray name; // in the folder above
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<QByteArray> names;
    size_t next = 0;
    bool keeps = false; // something in it could not go, so it cannot either
};

// A bare handle on the folder name in the one open as fd, never through a link; 0 or the errno in error. A folder
// its user may not read or change is opened up first, through that very handle: a bare handle takes no fchmod,
// its name in /proc leads to it and nowhere else. Another user's stays as it is.
FileHandle enterFolder(int fd, const char* name, TreeLevel& level, int& error)
{
    FileHandle folder(openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!folder.valid() || fstat(folder.get(), &info) != 0) {
        error = errno;
        return FileHandle();
    }
    level.name = name;
    level.device = info.st_dev;
    level.inode = info.st_ino;
    const mode_t mode = info.st_mode & 07777;
    if ((mode & S_IRWXU) != S_IRWXU)
        chmod(("/proc/self/fd/" + QByteArray::number(folder.get())).constData(), mode | S_IRWXU);
    error = 0;
    return folder;
}

// Every name in the folder open as fd but "." and "..", sorted, so that what is kept is named the same way each
// time; 0 or the errno.
int readNames(int fd, std::vector<QByteArray>& names)
{
    FileHandle listing(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid())
        return errno;
    DIR* dir = fdopendir(listing.get());
    if (!dir)
        return errno;
    listing.release();
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const int error = errno;
    closedir(dir);
    std::sort(names.begin(), names.end());
    return error;
}

QString whyNot(int error)
{
    // A link or a file in a folder's place: what it names is never entered.
    if (error == ENOTDIR || error == ELOOP)
        return QStringLiteral("no folder");
    return systemError(error);
}
} // namespace

QStringList UnpackFolder::removeTree(const QString& parent, const QString& name, const QByteArray& last)
{
    const QString top = QDir(QDir::cleanPath(parent)).filePath(name);
    const QByteArray rawName = QFile::encodeName(name);
    if (rawName.isEmpty() || rawName.contains('/') || rawName == "." || rawName == "..")
        return {QStringLiteral("%1 (no name right inside %2)").arg(top, parent)};
    const FileHandle parentFd(::open(QFile::encodeName(parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid())
        return {QStringLiteral("%1 (%2)").arg(parent, systemError(errno))};
    return removeTree(parentFd.get(), rawName, top, last);
}

QStringList UnpackFolder::removeTree(
    int parentFd, const QByteArray& rawName, const QString& top, const QByteArray& last)
{
    // One level a folder on the way, the top first; a single handle on the folder it stands in.
    std::vector<TreeLevel> levels(1);
    int error = 0;
    FileHandle here = enterFolder(parentFd, rawName.constData(), levels.back(), error);
    if (!here.valid())
        return error == ENOENT ? QStringList() : QStringList {QStringLiteral("%1 (%2)").arg(top, whyNot(error))};
    // The top's names but last, which goes on its own at the end; lastFound tells whether it was there. 0 or the
    // errno.
    const auto readTop = [&](std::vector<QByteArray>& names, bool& lastFound) {
        const int result = readNames(here.get(), names);
        const auto lastName = last.isEmpty() ? names.end() : std::find(names.begin(), names.end(), last);
        lastFound = lastName != names.end();
        if (lastFound)
            names.erase(lastName);
        return result;
    };
    bool lastThere = false;
    bool lastAgain = false;
    if ((error = readTop(levels.back().names, lastThere)) != 0)
        return {QStringLiteral("%1 (%2)").arg(top, systemError(error))};
    int topPasses = 1;

    QStringList kept;
    const auto shown = [&](const QByteArray& entry) {
        QString path = top;
        for (size_t i = 1; i < levels.size(); ++i)
            path += QLatin1Char('/') + ZipNameCodec::readName(levels[i].name);
        return path + QLatin1Char('/') + ZipNameCodec::readName(entry);
    };
    const auto keep = [&](const QByteArray& entry, const QString& why) {
        kept << QStringLiteral("%1 (%2)").arg(shown(entry), why);
        levels.back().keeps = true;
    };
    // Names found in the top once it was thought empty, made there during the removal.
    const auto namedStaying = [&](const std::vector<QByteArray>& names) {
        for (const QByteArray& entry : names)
            kept << QStringLiteral("%1 (made during the removal)").arg(shown(entry));
        return kept;
    };
    // Last, then the top itself. A name made in between keeps the top, which then gets last back: a folder that
    // stays is always marked as it was.
    const auto removeTop = [&]() {
        if (lastThere && unlinkat(here.get(), last.constData(), 0) != 0 && errno != ENOENT) {
            kept << QStringLiteral("%1 (%2)").arg(shown(last), systemError(errno));
            return kept;
        }
        if (unlinkat(parentFd, rawName.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
            return kept;
        const int why = errno;
        if (lastThere) {
            const int fd = openat(
                here.get(), last.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, RestoredLastMode);
            if (fd >= 0)
                ::close(fd);
            else if (errno != EEXIST)
                kept << QStringLiteral("%1 (cannot put back: %2)").arg(shown(last), systemError(errno));
        }
        std::vector<QByteArray> names;
        if ((why == ENOTEMPTY || why == EEXIST) && readTop(names, lastAgain) == 0 && !names.empty())
            return namedStaying(names);
        kept << QStringLiteral("%1 (%2)").arg(top, systemError(why));
        return kept;
    };
    for (;;) {
        TreeLevel& level = levels.back();
        if (level.next < level.names.size()) {
            const QByteArray entry = level.names[level.next++];
            // A link goes itself, whatever it leads to; only a folder refuses, and only a folder is entered.
            if (unlinkat(here.get(), entry.constData(), 0) == 0 || errno == ENOENT)
                continue;
            if (errno != EISDIR) {
                keep(entry, systemError(errno));
                continue;
            }
            TreeLevel child;
            FileHandle folder = enterFolder(here.get(), entry.constData(), child, error);
            if (folder.valid())
                error = readNames(folder.get(), child.names);
            if (error != 0) {
                keep(entry, whyNot(error));
                continue;
            }
            levels.push_back(std::move(child));
            here = std::move(folder);
            continue;
        }
        if (levels.size() == 1) {
            // Whatever stays keeps the name that says whose the folder is.
            if (level.keeps)
                return kept;
            // Names made in the top meanwhile (a program still writing there) are taken in another pass; last
            // goes only once a fresh look finds nothing else.
            std::vector<QByteArray> names;
            if ((error = readTop(names, lastAgain)) != 0) {
                kept << QStringLiteral("%1 (%2)").arg(top, systemError(error));
                return kept;
            }
            if (!names.empty()) {
                if (topPasses == TopPasses)
                    return namedStaying(names);
                ++topPasses;
                level.names = std::move(names);
                level.next = 0;
                continue;
            }
            return removeTop();
        }
        const TreeLevel done = std::move(level);
        levels.pop_back();
        // Up to the very folder it came from, or no further: one moved away meanwhile leads elsewhere.
        FileHandle up(openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat info;
        if (!up.valid() || fstat(up.get(), &info) != 0 || info.st_dev != levels.back().device
            || info.st_ino != levels.back().inode) {
            kept << QStringLiteral("%1 (a folder on the way changed during the removal)").arg(shown(done.name));
            return kept;
        }
        here = std::move(up);
        if (done.keeps)
            levels.back().keeps = true;
        else if (unlinkat(here.get(), done.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            keep(done.name, systemError(errno));
    }
}
