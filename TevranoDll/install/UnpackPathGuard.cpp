#include "install/UnpackPathGuard.h"

#include "install/ZipNameCodec.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// As the system's own limit on links followed in one path.
constexpr int MaxLinkHops = 40;

bool startsWithDriveLetter(const QString& name)
{
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
}

// The link's text as the raw bytes the system follows; empty when it cannot be read.
QByteArray readLinkAt(int rootFd, const QByteArray& path)
{
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = readlinkat(rootFd, path.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return {};
        if (n < target.size()) {
            target.truncate(int(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

QList<QByteArray> parts(const QByteArray& path)
{
    QList<QByteArray> result;
    for (const QByteArray& part : path.split('/')) {
        if (!part.isEmpty() && part != ".")
            result << part;
    }
    return result;
}

QByteArray joined(const QByteArray& folder, const char* name)
{
    return folder.isEmpty() ? QByteArray(name) : folder + '/' + name;
}

// Names what lies below the folder for a message: as a path below the folder's own, when it has one, and in its
// readable form.
struct Shown
{
    QString root;

    QString operator()(const QByteArray& relative) const
    {
        // Name by name: one folder's name may be UTF-8 and the next one's GBK.
        QStringList names;
        for (const QByteArray& name : relative.split('/'))
            names << ZipNameCodec::readName(name);
        const QString readable = names.join(QLatin1Char('/'));
        if (root.isEmpty())
            return readable;
        return relative.isEmpty() ? root : QDir(root).filePath(readable);
    }
};

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

// Every link below the folder open as fd, by raw name: a name that is no valid UTF-8 (7-Zip leaves GBK names
// so) is a name like any other. What cannot be read goes to failures, so nothing is passed over unseen.
void collectLinks(int fd, const QByteArray& path, const Shown& shown, QList<QByteArray>& links, QStringList& failures)
{
    const auto cannotRead = [&](const QByteArray& folder, int error) {
        failures << QStringLiteral("cannot read folder %1: %2").arg(shown(folder), errorText(error));
    };
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
        cannotRead(path, errno);
        ::close(fd);
        return;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                cannotRead(path, errno);
            return;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QByteArray child = joined(path, entry->d_name);
        struct stat info;
        if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            cannotRead(child, errno);
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            links << child;
        } else if (S_ISDIR(info.st_mode)) {
            const int childFd = openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0)
                cannotRead(child, errno);
            else
                collectLinks(childFd, child, shown, links, failures);
        }
    }
}

UnpackPathGuard::LinkSweep removeLinks(int rootFd, QList<QByteArray> left, const Shown& shown)
{
    UnpackPathGuard::LinkSweep sweep;
    for (;;) {
        // Removed only after the pass: a link's verdict may depend on another link.
        QList<QByteArray> escaping;
        QList<QByteArray> staying;
        for (const QByteArray& link : qAsConst(left))
            (UnpackPathGuard::linkStaysInside(rootFd, link) ? staying : escaping) << link;
        if (escaping.isEmpty())
            return sweep;
        for (const QByteArray& link : qAsConst(escaping)) {
            const int error = unlinkat(rootFd, link.constData(), 0) == 0 ? 0 : errno;
            if (error == 0 || error == ENOENT)
                sweep.removed << shown(link);
            else
                sweep.failures << QStringLiteral("link leads outside the folder and cannot be removed: %1 (%2)")
                                      .arg(shown(link), errorText(error));
        }
        // A link that cannot be removed is not judged again, so the passes end.
        left = staying;
    }
}
} // namespace

QString UnpackPathGuard::LinkSweep::errorString(const QString& prefix) const
{
    if (!failures.isEmpty())
        return failures.join(QStringLiteral("; "));
    if (!removed.isEmpty())
        return prefix + removed.join(QStringLiteral(", "));
    return {};
}

QString UnpackPathGuard::safeRelativePath(const QString& entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || startsWithDriveLetter(name))
        return {};
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return {};
        if (part != QLatin1String("."))
            kept << part;
    }
    return kept.join(QLatin1Char('/'));
}

bool UnpackPathGuard::isInside(const QString& root, const QString& path)
{
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    const QString prefix = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    return cleanPath.startsWith(prefix) && cleanPath.size() > prefix.size();
}

bool UnpackPathGuard::linkStaysInside(int rootFd, const QByteArray& link)
{
    // Where we stand, as real folders below the root (a link is never part of it).
    QList<QByteArray> current = parts(link);
    if (current.isEmpty())
        return false;
    current.removeLast();
    QList<QByteArray> pending {link.mid(link.lastIndexOf('/') + 1)};
    int hops = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeFirst();
        if (part == "..") {
            if (current.isEmpty())
                return false;
            current.removeLast();
            continue;
        }
        const QByteArray path = current.isEmpty() ? part : current.join('/') + '/' + part;
        struct stat info;
        if (fstatat(rootFd, path.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
            current << part;
            continue;
        }
        if (++hops > MaxLinkHops)
            return false;
        const QByteArray target = readLinkAt(rootFd, path);
        if (target.isEmpty() || target.startsWith('/'))
            return false;
        pending = parts(target) + pending;
    }
    return !current.isEmpty();
}

bool UnpackPathGuard::linkStaysInside(const QString& root, const QString& relativeLink)
{
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    const bool inside = linkStaysInside(rootFd, QFile::encodeName(relativeLink));
    ::close(rootFd);
    return inside;
}

UnpackPathGuard::LinkSweep UnpackPathGuard::removeEscapingLinks(int rootFd, const QStringList& relativeLinks)
{
    QList<QByteArray> links;
    for (const QString& link : relativeLinks)
        links << QFile::encodeName(link);
    return removeLinks(rootFd, links, Shown());
}

UnpackPathGuard::LinkSweep UnpackPathGuard::removeEscapingLinks(const QString& root)
{
    const Shown shown {root};
    LinkSweep sweep;
    // Never through a link in the folder's place: the walk would judge, and remove, what lies elsewhere.
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The walk's handle goes with its listing; the root's stays for judging and removing.
    const int walkFd = rootFd < 0 ? -1 : fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (walkFd < 0) {
        const int error = errno;
        sweep.failures << QStringLiteral("cannot read folder %1: %2").arg(root, errorText(error));
        if (rootFd >= 0)
            ::close(rootFd);
        return sweep;
    }
    QList<QByteArray> links;
    collectLinks(walkFd, QByteArray(), shown, links, sweep.failures);
    const LinkSweep removal = removeLinks(rootFd, links, shown);
    ::close(rootFd);
    sweep.removed = removal.removed;
    sweep.failures << removal.failures;
    return sweep;
}
