#include "install/UnpackPathGuard.h"

#include "install/ZipNameCodec.h"
#include "system/FileHandle.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// As the system's own limit on links followed in one path.
constexpr int MaxLinkHops = 40;
// No errno: a folder on the way is no longer the one the sweep found there.
constexpr int FolderChanged = -1;
// The folders not looked through that a walk stopped early names, the first it would have gone on with; the rest
// it counts.
constexpr int FoldersNamed = 10;

bool startsWithDriveLetter(const QString& name)
{
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
}

// A handle on the folder reached from the one open as fd by name, never through a link. A handle
// and not a path, so that depth is no limit.
FileHandle folderAt(int fd, const char* name)
{
    return FileHandle(openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

// Which folder a handle stands in, as the system tells folders apart.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

bool identityOf(int fd, Identity& identity)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

// A name in one folder, as a key: what a removed link was, and what a judged link followed.
QByteArray nameKey(const Identity& folder, const QByteArray& name)
{
    QByteArray key(reinterpret_cast<const char*>(&folder.device), int(sizeof(folder.device)));
    key.append(reinterpret_cast<const char*>(&folder.inode), int(sizeof(folder.inode)));
    return key + name;
}

// The steps a sweep has taken: parts of link texts read while judging and moves from folder to folder. Past
// limit, judging stops.
struct Cost
{
    qint64 steps = 0;
    qint64 limit = std::numeric_limits<qint64>::max();

    bool take() { return ++steps <= limit; }
    bool over() const { return steps > limit; }
};

// The folders a sweep knows, each by its parent and raw name. Its identity is taken when it is first
// found, and every later step into it is checked against it.
struct Folder
{
    int parent;
    QByteArray name;
    int depth;
    Identity identity;
    bool known;
};

// One handle that moves through the known folders: up by "..", down by name, each step one look-up
// checked against the folder's identity; where a step fails, again from the top by names. So a sweep
// holds the same few handles at any depth, and links taken in folder order cost the folders on their way
// once, not once a link.
class Cursor
{
public:
    Cursor(int rootFd, std::vector<Folder>& folders, Cost& cost)
        : rootFd(rootFd)
        , folders(folders)
        , cost(cost)
    {
    }

    int fd() const { return here.get(); }

    // 0 once standing in the folder, else the errno (or FolderChanged) of the step that failed.
    int moveTo(int target)
    {
        if (at == target)
            return 0;
        if (at >= 0) {
            int up = at;
            int down = target;
            std::vector<int> descent;
            int climbs = 0;
            while (folders[size_t(down)].depth > folders[size_t(up)].depth) {
                descent.push_back(down);
                down = folders[size_t(down)].parent;
            }
            while (folders[size_t(up)].depth > folders[size_t(down)].depth) {
                up = folders[size_t(up)].parent;
                ++climbs;
            }
            while (up != down) {
                up = folders[size_t(up)].parent;
                ++climbs;
                descent.push_back(down);
                down = folders[size_t(down)].parent;
            }
            bool moved = true;
            for (int i = 0; moved && i < climbs; ++i)
                moved = stepUp() == 0;
            for (auto it = descent.rbegin(); moved && it != descent.rend(); ++it)
                moved = stepDown(*it) == 0;
            if (moved)
                return 0;
        }
        return fromTheTop(target);
    }

private:
    int fromTheTop(int target)
    {
        std::vector<int> way;
        for (int folder = target; folder > 0; folder = folders[size_t(folder)].parent)
            way.push_back(folder);
        cost.take();
        at = -1;
        here = FileHandle(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
        if (!here.valid())
            return errno;
        if (const int error = check(here, 0)) {
            here = FileHandle();
            return error;
        }
        at = 0;
        for (auto it = way.rbegin(); it != way.rend(); ++it) {
            if (const int error = stepDown(*it)) {
                here = FileHandle();
                at = -1;
                return error;
            }
        }
        return 0;
    }

    int stepUp()
    {
        cost.take();
        return stepInto(
            FileHandle(openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)), folders[size_t(at)].parent);
    }

    int stepDown(int child)
    {
        cost.take();
        return stepInto(folderAt(here.get(), folders[size_t(child)].name.constData()), child);
    }

    // Stands in folder through next, once next is known to be it; else the errno (or FolderChanged).
    int stepInto(FileHandle next, int folder)
    {
        if (!next.valid())
            return errno;
        if (const int error = check(next, folder))
            return error;
        here = std::move(next);
        at = folder;
        return 0;
    }

    // 0 when the handle is the folder's (its identity taken, the first time), else why not.
    int check(const FileHandle& handle, int folder)
    {
        Identity identity;
        if (!identityOf(handle.get(), identity))
            return errno;
        Folder& known = folders[size_t(folder)];
        if (!known.known) {
            known.identity = identity;
            known.known = true;
            return 0;
        }
        return known.identity == identity ? 0 : FolderChanged;
    }

    const int rootFd;
    std::vector<Folder>& folders;
    Cost& cost;
    FileHandle here;
    int at = -1;
};

// The parts of the texts a walk still has to follow, read one at a time, so that a text costs what is read of it.
class PendingParts
{
public:
    explicit PendingParts(const QByteArray& first) { push(first); }

    void push(const QByteArray& text) { texts.push_back({text, 0}); }

    // The next part, empty and "." ones too, into part; false when none is left.
    bool take(QByteArray& part)
    {
        while (!texts.empty()) {
            Text& top = texts.back();
            const int size = top.text.size();
            if (top.at < size) {
                int end = top.text.indexOf('/', top.at);
                if (end < 0)
                    end = size;
                part = top.text.mid(top.at, end - top.at);
                top.at = end + 1;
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

// Where the link name in the folder open as folderFd, depth below the root, leads: followed part by
// part as the system would, each part one look-up from where the last one stands. Every part read is a
// step of cost, an empty or "." one too: the text of a link is read again for every link that passes it,
// so its length is what it costs. The links followed on the way go to followed: only taking one of them
// away can change the verdict.
Verdict judge(int folderFd, int depth, const QByteArray& name, Cost& cost, std::vector<QByteArray>& followed)
{
    if (name.isEmpty())
        return Verdict::Outside;
    FileHandle owned;
    int here = folderFd;
    // Where we stand: a real folder, depth below the root, then as many names again that are not
    // there (yet), taken as folders.
    int missing = 0;
    // The texts still to follow, the innermost last, each read part by part from where it was left.
    PendingParts pending(name);
    int hops = 0;
    QByteArray part;
    while (pending.take(part)) {
        if (!cost.take())
            return Verdict::OverBudget;
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (missing > 0) {
                --missing;
                continue;
            }
            if (depth == 0)
                return Verdict::Outside;
            owned = FileHandle(openat(here, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            here = owned.get();
            if (!owned.valid())
                return Verdict::Outside;
            --depth;
            continue;
        }
        if (missing > 0) {
            ++missing;
            continue;
        }
        FileHandle next = folderAt(here, part.constData());
        if (next.valid()) {
            owned = std::move(next);
            here = owned.get();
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
        const int error = readLinkAt(here, part.constData(), target);
        if (error == EINVAL) {
            // A file: what lies "below" it is not there.
            missing = 1;
            continue;
        }
        Identity folder;
        if (error != 0 || ++hops > MaxLinkHops || target.isEmpty() || target.startsWith('/')
            || !identityOf(here, folder))
            return Verdict::Outside;
        followed.push_back(nameKey(folder, part));
        pending.push(target);
    }
    return depth + missing > 0 ? Verdict::Inside : Verdict::Outside;
}

QString errorText(int error)
{
    if (error == FolderChanged)
        return QStringLiteral("a folder on the way changed during the sweep");
    return QString::fromLocal8Bit(std::strerror(error));
}

struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

// A folder the sweeping user owns but may not list or look into, as an archive may leave it, is opened
// up to its owner. The handle is a bare O_PATH one that takes no fchmod; its name in /proc leads to that
// very folder.
bool openUpToOwner(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid())
        return false;
    const mode_t mode = info.st_mode & 07777;
    const mode_t opened = mode | S_IRUSR | S_IXUSR;
    return opened != mode && chmod(("/proc/self/fd/" + QByteArray::number(fd)).constData(), opened) == 0;
}

// Every raw name in the folder open as fd but "." and "..", sorted: a name that is no valid UTF-8 (7-Zip leaves
// GBK names so) is a name like any other. 0 or the errno.
int listFolder(int fd, std::vector<QByteArray>& names)
{
    FileHandle listing(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid() && errno == EACCES && openUpToOwner(fd))
        listing = FileHandle(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid())
        return errno;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(listing.get()));
    if (!dir)
        return errno;
    listing.release();
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            const int error = errno;
            // In the order of their names, so that a sweep reports the same way each time.
            std::sort(names.begin(), names.end());
            return error;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
}

// One sweep: the folders and links it knows, judged and removed through one cursor in folder order.
class Sweep
{
public:
    Sweep(int rootFd, const QString& shownRoot, const UnpackPathGuard::StopRequest& stopRequested)
        : shownRoot(shownRoot)
        , stopRequested(stopRequested)
        , cursor(rootFd, folders, cost)
    {
        folders.push_back({-1, QByteArray(), 0, Identity(), false});
    }

    // A link named by its path below the folder, with the folders on its way.
    void addLinkPath(const QByteArray& path)
    {
        QList<QByteArray> names = parts(path);
        if (names.isEmpty())
            return;
        const QByteArray name = names.takeLast();
        int folder = 0;
        for (const QByteArray& part : qAsConst(names)) {
            const QPair<int, QByteArray> key(folder, part);
            auto found = childFolders.constFind(key);
            if (found == childFolders.cend()) {
                found = childFolders.insert(key, int(folders.size()));
                folders.push_back({folder, part, folders[size_t(folder)].depth + 1, Identity(), false});
            }
            folder = found.value();
        }
        if (!namedLinks.contains({folder, name})) {
            namedLinks.insert({folder, name});
            links.push_back({folder, name});
        }
    }

    // Every link below the folder, depth first with the folders still to visit on a list, so that depth
    // takes no handle. What cannot be read goes to the failures, so nothing is passed over unseen. A stop
    // is asked before each folder is read and before each name in it is looked at, as before each link
    // while judging; false when it came, with the folders not looked through kept, the next one first.
    bool collectLinks()
    {
        std::vector<int> toVisit {0};
        std::vector<QByteArray> names;
        while (!toVisit.empty()) {
            if (stopRequested && stopRequested()) {
                notLookedThrough.assign(toVisit.rbegin(), toVisit.rend());
                return false;
            }
            const int folder = toVisit.back();
            toVisit.pop_back();
            int error = cursor.moveTo(folder);
            names.clear();
            if (error == 0)
                error = listFolder(cursor.fd(), names);
            if (error != 0) {
                result.failures
                    << QStringLiteral("cannot read folder %1: %2").arg(shownFolder(folder), errorText(error));
                continue;
            }
            const size_t firstChild = toVisit.size();
            for (const QByteArray& name : names) {
                if (stopRequested && stopRequested()) {
                    // Named as a whole: what it holds is not looked for in the folders found in it so far.
                    toVisit.resize(firstChild);
                    toVisit.push_back(folder);
                    notLookedThrough.assign(toVisit.rbegin(), toVisit.rend());
                    return false;
                }
                struct stat info;
                if (fstatat(cursor.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    result.failures
                        << QStringLiteral("cannot read folder %1: %2").arg(shownName(folder, name), errorText(errno));
                } else if (S_ISLNK(info.st_mode)) {
                    links.push_back({folder, name});
                } else if (S_ISDIR(info.st_mode)) {
                    toVisit.push_back(int(folders.size()));
                    folders.push_back(
                        {folder, name, folders[size_t(folder)].depth + 1, Identity {info.st_dev, info.st_ino}, true});
                }
            }
            // Taken in the order listed.
            std::reverse(toVisit.begin() + std::ptrdiff_t(firstChild), toVisit.end());
        }
        return true;
    }

    // After a stop while walking: the links found go unjudged, so none stays; the folders not looked through
    // are not walked to find more, and are named.
    UnpackPathGuard::LinkSweep removeFoundLinks()
    {
        inFolderOrder();
        return failClosed(End::StoppedWalking, 0);
    }

    // Judges every link, pass by pass until none leads out, then removes what leads out. A stop or the
    // budget ends it closed.
    UnpackPathGuard::LinkSweep removeEscaping()
    {
        inFolderOrder();
        const qint64 allowed
            = UnpackPathGuard::BaseStepBudget + UnpackPathGuard::StepBudgetPerLink * qint64(links.size());
        cost.limit = cost.steps + allowed;
        std::vector<int> toJudge(links.size());
        for (size_t i = 0; i < links.size(); ++i)
            toJudge[i] = int(i);
        QHash<QByteArray, std::vector<int>> followers;
        while (!toJudge.empty()) {
            // Removed only after the pass: a link's verdict may depend on another link.
            std::vector<int> escaping;
            for (const int index : toJudge) {
                Link& link = links[size_t(index)];
                const bool stopped = stopRequested && stopRequested();
                if (stopped || cost.over())
                    return failClosed(stopped ? End::Stopped : End::TooCostly, allowed);
                if (const int error = cursor.moveTo(link.folder)) {
                    if (cost.over())
                        return failClosed(End::TooCostly, allowed);
                    link.state = Link::Failed;
                    result.failures << QStringLiteral("link not judged and cannot be removed: %1 (%2)")
                                           .arg(shownName(link.folder, link.name), errorText(error));
                    continue;
                }
                std::vector<QByteArray> followed;
                const Verdict verdict
                    = judge(cursor.fd(), folders[size_t(link.folder)].depth, link.name, cost, followed);
                if (verdict == Verdict::OverBudget)
                    return failClosed(End::TooCostly, allowed);
                if (verdict == Verdict::Inside) {
                    link.state = Link::Staying;
                    for (const QByteArray& key : followed)
                        followers[key].push_back(index);
                } else {
                    link.state = Link::Escaping;
                    escaping.push_back(index);
                }
            }
            // Taking a link away changes where only the paths that followed it lead: those are judged again.
            toJudge.clear();
            for (const int index : escaping) {
                if (!removeEscaping(index))
                    continue;
                const Link& link = links[size_t(index)];
                const auto found = followers.constFind(nameKey(folders[size_t(link.folder)].identity, link.name));
                if (found != followers.cend())
                    toJudge.insert(toJudge.end(), found->cbegin(), found->cend());
            }
            std::sort(toJudge.begin(), toJudge.end());
            toJudge.erase(std::unique(toJudge.begin(), toJudge.end()), toJudge.end());
            toJudge.erase(std::remove_if(toJudge.begin(), toJudge.end(),
                              [&](int index) { return links[size_t(index)].state != Link::Staying; }),
                toJudge.end());
        }
        result.steps = cost.steps;
        return result;
    }

    UnpackPathGuard::LinkSweep& sweep() { return result; }
    int linkCount() const { return int(links.size()); }

private:
    struct Link
    {
        enum State { Unjudged, Staying, Escaping, Removed, Failed };

        Link(int folder, const QByteArray& name)
            : folder(folder)
            , name(name)
        {
        }

        int folder;
        QByteArray name;
        State state = Unjudged;
    };

    // The links sorted as a depth-first walk meets their folders, so that the cursor takes each way once.
    void inFolderOrder()
    {
        std::vector<std::vector<int>> children(folders.size());
        for (size_t i = 1; i < folders.size(); ++i)
            children[size_t(folders[i].parent)].push_back(int(i));
        std::vector<int> rank(folders.size());
        std::vector<int> toVisit {0};
        int next = 0;
        while (!toVisit.empty()) {
            const int folder = toVisit.back();
            toVisit.pop_back();
            rank[size_t(folder)] = next++;
            toVisit.insert(toVisit.end(), children[size_t(folder)].rbegin(), children[size_t(folder)].rend());
        }
        std::stable_sort(links.begin(), links.end(),
            [&](const Link& a, const Link& b) { return rank[size_t(a.folder)] < rank[size_t(b.folder)]; });
    }

    // 0 or the errno (or FolderChanged). A link already gone counts as removed: its folder is reached and
    // the name is not there.
    int removeLink(const Link& link)
    {
        if (const int error = cursor.moveTo(link.folder))
            return error;
        if (unlinkat(cursor.fd(), link.name.constData(), 0) != 0 && errno != ENOENT)
            return errno;
        return 0;
    }

    bool removeEscaping(int index)
    {
        Link& link = links[size_t(index)];
        const int error = removeLink(link);
        if (error == 0) {
            link.state = Link::Removed;
            result.removed << shownName(link.folder, link.name);
            return true;
        }
        // A link that cannot be removed is not judged again, so the passes end.
        link.state = Link::Failed;
        result.failures << QStringLiteral("link leads outside the folder and cannot be removed: %1 (%2)")
                               .arg(shownName(link.folder, link.name), errorText(error));
        return false;
    }

    enum class End { Stopped, TooCostly, StoppedWalking };

    // With some links not judged, no verdict of this pass holds, and a link taken away never leads anywhere:
    // every link still there goes, in folder order, whatever the budget.
    UnpackPathGuard::LinkSweep failClosed(End end, qint64 allowed)
    {
        cost.limit = std::numeric_limits<qint64>::max();
        int unjudged = 0;
        for (size_t i = 0; i < links.size(); ++i) {
            Link& link = links[i];
            if (link.state == Link::Escaping) {
                removeEscaping(int(i));
                continue;
            }
            if (link.state == Link::Removed || link.state == Link::Failed)
                continue;
            ++unjudged;
            if (const int error = removeLink(link)) {
                link.state = Link::Failed;
                result.failures << QStringLiteral("link not judged and cannot be removed: %1 (%2)")
                                       .arg(shownName(link.folder, link.name), errorText(error));
            } else {
                link.state = Link::Removed;
            }
        }
        result.stopped = end != End::TooCostly;
        switch (end) {
        case End::Stopped:
            result.failures.prepend(
                QStringLiteral("stopped before every link was judged: %1 links removed unjudged").arg(unjudged));
            break;
        case End::TooCostly:
            result.failures.prepend(
                QStringLiteral("links too costly to judge (more than %1 steps): %2 links removed unjudged")
                    .arg(allowed)
                    .arg(unjudged));
            break;
        case End::StoppedWalking:
            result.failures.prepend(
                QStringLiteral("stopped before every folder was looked through: %1 links removed unjudged, %2 "
                               "folders not looked through: %3")
                    .arg(unjudged)
                    .arg(notLookedThrough.size())
                    .arg(notLookedThroughNamed()));
            break;
        }
        result.steps = cost.steps;
        return result;
    }

    // The first folders not looked through, and how many more there are.
    QString notLookedThroughNamed()
    {
        QStringList named;
        for (size_t i = 0; i < notLookedThrough.size() && i < size_t(FoldersNamed); ++i)
            named << shownFolder(notLookedThrough[i]);
        QString text = named.join(QStringLiteral(", "));
        if (notLookedThrough.size() > size_t(FoldersNamed))
            text += QStringLiteral(" and %1 more").arg(notLookedThrough.size() - size_t(FoldersNamed));
        return text;
    }

    // The folder's path below the top in its readable form, name by name: one folder's name may be UTF-8 and
    // the next one's GBK.
    QString readablePath(int folder)
    {
        const auto found = readableFolders.constFind(folder);
        if (found != readableFolders.cend())
            return found.value();
        QStringList names;
        for (int at = folder; at > 0; at = folders[size_t(at)].parent)
            names.prepend(ZipNameCodec::readName(folders[size_t(at)].name));
        return readableFolders.insert(folder, names.join(QLatin1Char('/'))).value();
    }

    // Names a folder for a message: as a path below the folder's own, when it has one.
    QString shownFolder(int folder)
    {
        const QString readable = readablePath(folder);
        if (shownRoot.isEmpty())
            return readable;
        return readable.isEmpty() ? shownRoot : QDir(shownRoot).filePath(readable);
    }

    QString shownName(int folder, const QByteArray& name)
    {
        const QString readable = readablePath(folder);
        const QString path
            = (readable.isEmpty() ? QString() : readable + QLatin1Char('/')) + ZipNameCodec::readName(name);
        return shownRoot.isEmpty() ? path : QDir(shownRoot).filePath(path);
    }

    const QString shownRoot;
    const UnpackPathGuard::StopRequest& stopRequested;
    std::vector<Folder> folders;
    QHash<QPair<int, QByteArray>, int> childFolders;
    QSet<QPair<int, QByteArray>> namedLinks;
    std::vector<Link> links;
    std::vector<int> notLookedThrough;
    QHash<int, QString> readableFolders;
    Cost cost;
    Cursor cursor;
    UnpackPathGuard::LinkSweep result;
};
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
    // In one pass, no part copied on its own: a package may hold tens of thousands of names of thousands of parts.
    const QChar* const data = name.constData();
    const QChar dot(QLatin1Char('.'));
    QString kept;
    kept.reserve(name.size());
    for (int start = 0; start < name.size();) {
        int end = name.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = name.size();
        const int length = end - start;
        if (length == 2 && data[start] == dot && data[start + 1] == dot)
            return {};
        if (length > 1 || (length == 1 && data[start] != dot)) {
            if (!kept.isEmpty())
                kept += QLatin1Char('/');
            kept.append(data + start, length);
        }
        start = end + 1;
    }
    return kept;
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
    const FileHandle rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid())
        return false;
    QList<QByteArray> names = parts(QFile::encodeName(relativeLink));
    if (names.isEmpty())
        return false;
    const QByteArray name = names.takeLast();
    std::vector<Folder> folders {{-1, QByteArray(), 0, Identity(), false}};
    for (const QByteArray& folder : qAsConst(names))
        folders.push_back({int(folders.size()) - 1, folder, int(folders.size()), Identity(), false});
    Cost cost;
    cost.limit = BaseStepBudget;
    Cursor cursor(rootFd.get(), folders, cost);
    std::vector<QByteArray> followed;
    return cursor.moveTo(int(folders.size()) - 1) == 0
        && judge(cursor.fd(), int(folders.size()) - 1, name, cost, followed) == Verdict::Inside;
}

UnpackPathGuard::LinkSweep UnpackPathGuard::removeEscapingLinks(
    int rootFd, const QStringList& relativeLinks, const StopRequest& stopRequested)
{
    Sweep sweep(rootFd, QString(), stopRequested);
    for (const QString& link : relativeLinks)
        sweep.addLinkPath(QFile::encodeName(link));
    return sweep.removeEscaping();
}

UnpackPathGuard::LinkSweep UnpackPathGuard::removeEscapingLinks(const QString& root, const StopRequest& stopRequested)
{
    // Never through a link in the folder's place: the walk would judge, and remove, what lies elsewhere. A bare
    // handle, so that a folder its owner may not list is still reached.
    const FileHandle rootFd(::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFd.valid()) {
        const int error = errno;
        LinkSweep sweep;
        sweep.failures << QStringLiteral("cannot read folder %1: %2").arg(root, errorText(error));
        return sweep;
    }
    Sweep sweep(rootFd.get(), root, stopRequested);
    if (!sweep.collectLinks())
        return sweep.removeFoundLinks();
    return sweep.removeEscaping();
}
