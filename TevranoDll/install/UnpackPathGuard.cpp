#include "install/UnpackPathGuard.h"

#include "install/ZipNameCodec.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// As the system's own limit on links followed in one path.
constexpr int MaxLinkHops = 40;

bool startsWithDriveLetter(const QString& name)
{
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
}

class Handle
{
public:
    explicit Handle(int fd = -1)
        : fd(fd)
    {
    }
    Handle(Handle&& other) noexcept
        : fd(std::exchange(other.fd, -1))
    {
    }
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }

private:
    int fd;
};

// A handle on the folder reached from the one open as fd by name, never through a link. A handle
// and not a path, so that depth is no limit.
Handle folderAt(int fd, const char* name)
{
    return Handle(openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The link's text as the raw bytes the system follows; an errno on failure (EINVAL: no link).
int readLinkAt(int fd, const char* name, QByteArray& target)
{
    target.resize(256);
    for (;;) {
        const ssize_t n = readlinkat(fd, name, target.data(), size_t(target.size()));
        if (n < 0)
            return errno;
        if (n < target.size()) {
            target.truncate(int(n));
            return 0;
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

// The folder holding the link named by its path below the folder open as rootFd, by handles; name
// is set to the link's own name. Invalid (errno set) when a folder on the way cannot be opened.
Handle parentOf(int rootFd, const QByteArray& link, QByteArray& name)
{
    QList<QByteArray> folders = parts(link);
    name = folders.isEmpty() ? QByteArray() : folders.takeLast();
    Handle here = folderAt(rootFd, ".");
    for (const QByteArray& folder : qAsConst(folders)) {
        if (!here.valid())
            break;
        here = folderAt(here.get(), folder.constData());
    }
    return here;
}

// The parts of the texts a walk still has to follow, read one at a time: a long target costs no more
// than its parts taken.
class PendingParts
{
public:
    explicit PendingParts(const QByteArray& first) { push(first); }

    void push(const QByteArray& text) { texts.push_back({text, 0}); }

    // The next part that is a name or "..", into part; false when none is left.
    bool take(QByteArray& part)
    {
        while (!texts.empty()) {
            Text& top = texts.back();
            const int size = top.text.size();
            while (top.at < size) {
                int end = top.text.indexOf('/', top.at);
                if (end < 0)
                    end = size;
                const int start = top.at;
                top.at = end + 1;
                const int length = end - start;
                if (length == 0 || (length == 1 && top.text.at(start) == '.'))
                    continue;
                part = top.text.mid(start, length);
                return true;
            }
            texts.pop_back();
        }
        return false;
    }

private:
    struct Text
    {
        QByteArray text;
        int at;
    };
    std::vector<Text> texts;
};

enum class Verdict { Inside, Outside, OverBudget };

// Where the link leads, followed part by part as the system would, each part one look-up from
// where the last one stands. Every part taken counts against the budget.
Verdict judge(int rootFd, const QByteArray& link, qint64& budget)
{
    QByteArray name;
    Handle here = parentOf(rootFd, link, name);
    if (name.isEmpty() || !here.valid())
        return Verdict::Outside;
    // Where we stand: a real folder, depth below the root, then as many names again that are not
    // there (yet), taken as folders.
    int depth = parts(link).size() - 1;
    int missing = 0;
    // The texts still to follow, the innermost last, each read part by part from where it was left.
    PendingParts pending(name);
    int hops = 0;
    QByteArray part;
    while (pending.take(part)) {
        if (--budget < 0)
            return Verdict::OverBudget;
        if (part == "..") {
            if (missing > 0) {
                --missing;
                continue;
            }
            if (depth == 0)
                return Verdict::Outside;
            here = Handle(openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!here.valid())
                return Verdict::Outside;
            --depth;
            continue;
        }
        if (missing > 0) {
            ++missing;
            continue;
        }
        Handle next = folderAt(here.get(), part.constData());
        if (next.valid()) {
            here = std::move(next);
            ++depth;
            continue;
        }
        if (errno == ENOENT) {
            missing = 1;
            continue;
        }
        // Anything else that keeps a part from being looked at leads out.
        if (errno != ENOTDIR && errno != ELOOP)
            return Verdict::Outside;
        QByteArray target;
        const int error = readLinkAt(here.get(), part.constData(), target);
        if (error == EINVAL) {
            // A file: what lies "below" it is not there.
            missing = 1;
            continue;
        }
        if (error != 0 || ++hops > MaxLinkHops || target.isEmpty() || target.startsWith('/'))
            return Verdict::Outside;
        pending.push(target);
    }
    return depth + missing > 0 ? Verdict::Inside : Verdict::Outside;
}

// Removes the link by its folder's handle; 0 or the errno. A link already gone counts as removed.
int removeLink(int rootFd, const QByteArray& link)
{
    QByteArray name;
    const Handle parent = parentOf(rootFd, link, name);
    if (!parent.valid())
        return errno == ENOENT ? 0 : errno;
    if (unlinkat(parent.get(), name.constData(), 0) != 0 && errno != ENOENT)
        return errno;
    return 0;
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

UnpackPathGuard::LinkSweep removeLinks(
    int rootFd, QList<QByteArray> left, const Shown& shown, const UnpackPathGuard::StopRequest& stopRequested)
{
    UnpackPathGuard::LinkSweep sweep;
    const qint64 allowed = UnpackPathGuard::BaseStepBudget + UnpackPathGuard::StepBudgetPerLink * left.size();
    qint64 budget = allowed;
    const auto removeEscaping = [&](const QList<QByteArray>& links) {
        for (const QByteArray& link : links) {
            const int error = removeLink(rootFd, link);
            if (error == 0)
                sweep.removed << shown(link);
            else
                sweep.failures << QStringLiteral("link leads outside the folder and cannot be removed: %1 (%2)")
                                      .arg(shown(link), errorText(error));
        }
    };
    for (;;) {
        // Removed only after the pass: a link's verdict may depend on another link.
        QList<QByteArray> escaping;
        QList<QByteArray> staying;
        for (int i = 0; i < left.size(); ++i) {
            const bool stopped = stopRequested && stopRequested();
            const Verdict verdict = stopped ? Verdict::OverBudget : judge(rootFd, left.at(i), budget);
            if (verdict != Verdict::OverBudget) {
                (verdict == Verdict::Inside ? staying : escaping) << left.at(i);
                continue;
            }
            // Fails closed: with some links not judged, no verdict of this pass holds, and a link taken
            // away never leads anywhere.
            removeEscaping(escaping);
            const QList<QByteArray> unjudged = staying + left.mid(i);
            for (const QByteArray& link : unjudged) {
                if (const int error = removeLink(rootFd, link))
                    sweep.failures << QStringLiteral("link not judged and cannot be removed: %1 (%2)")
                                          .arg(shown(link), errorText(error));
            }
            sweep.stopped = stopped;
            sweep.failures.prepend(stopped
                    ? QStringLiteral("stopped before every link was judged: %1 links removed unjudged")
                          .arg(unjudged.size())
                    : QStringLiteral("links too costly to judge (more than %1 steps): %2 links removed unjudged")
                          .arg(allowed)
                          .arg(unjudged.size()));
            return sweep;
        }
        if (escaping.isEmpty())
            return sweep;
        removeEscaping(escaping);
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

bool UnpackPathGuard::linkStaysInside(const QString& root, const QString& relativeLink)
{
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    qint64 budget = BaseStepBudget;
    const bool inside = judge(rootFd, QFile::encodeName(relativeLink), budget) == Verdict::Inside;
    ::close(rootFd);
    return inside;
}

UnpackPathGuard::LinkSweep UnpackPathGuard::removeEscapingLinks(
    int rootFd, const QStringList& relativeLinks, const StopRequest& stopRequested)
{
    QList<QByteArray> links;
    for (const QString& link : relativeLinks)
        links << QFile::encodeName(link);
    return removeLinks(rootFd, links, Shown(), stopRequested);
}

UnpackPathGuard::LinkSweep UnpackPathGuard::removeEscapingLinks(const QString& root, const StopRequest& stopRequested)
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
    const LinkSweep removal = removeLinks(rootFd, links, shown, stopRequested);
    ::close(rootFd);
    sweep.removed = removal.removed;
    sweep.failures << removal.failures;
    sweep.stopped = removal.stopped;
    return sweep;
}
