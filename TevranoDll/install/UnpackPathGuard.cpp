#include "install/UnpackPathGuard.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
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
} // namespace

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

bool UnpackPathGuard::linkStaysInside(int rootFd, const QString& relativeLink)
{
    const QByteArray link = QFile::encodeName(relativeLink);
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
    const bool inside = linkStaysInside(rootFd, relativeLink);
    ::close(rootFd);
    return inside;
}

QStringList UnpackPathGuard::removeEscapingLinks(int rootFd, const QStringList& relativeLinks)
{
    QStringList removed;
    QStringList left = relativeLinks;
    for (;;) {
        // Removed only after the pass: a link's verdict may depend on another link.
        QStringList escaping;
        QStringList staying;
        for (const QString& link : qAsConst(left))
            (linkStaysInside(rootFd, link) ? staying : escaping) << link;
        if (escaping.isEmpty())
            return removed;
        for (const QString& link : qAsConst(escaping)) {
            if (unlinkat(rootFd, QFile::encodeName(link).constData(), 0) == 0 || errno == ENOENT)
                removed << link;
        }
        // A link that cannot be removed is not judged again, so the passes end.
        left = staying;
    }
}

QStringList UnpackPathGuard::removeEscapingLinks(const QString& root)
{
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return {};
    const QDir folder(root);
    QDirIterator it(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList links;
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink())
            links << folder.relativeFilePath(path);
    }
    QStringList removed = removeEscapingLinks(rootFd, links);
    ::close(rootFd);
    for (QString& link : removed)
        link = folder.filePath(link);
    return removed;
}
