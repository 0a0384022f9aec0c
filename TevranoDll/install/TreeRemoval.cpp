#include "install/TreeRemoval.h"

#include "install/ZipNameCodec.h"
#include "system/FileHandle.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
// Looks over the top for names made there while it was emptied (a program still writing there): a writer that
// keeps on wins, and the folder stays.
constexpr int TopPasses = 4;
// The names the passes after the first may take together, beside as many as the first found: a folder nearly empty
// still takes a few late ones.
constexpr size_t LaterNamesFloor = 64;
// A fresh marker, when the folder stays and its own has gone meanwhile, is made as the marker is.
constexpr mode_t RestoredLastMode = 0644;
// The names the marker takes while the folder goes (see asideName): beside the folder while it is set aside, inside
// it on its way back. Only these: a run that ended meanwhile leaves nothing a later run does not look for.
constexpr int AsideTries = 8;
constexpr size_t Unbounded = std::numeric_limits<size_t>::max();
// The letters after the marker's name and a dot.
constexpr int AsideLetters = 6;
// The folder's mark while its marker is away: it goes with the folder, and nothing else gives it one.
constexpr char EmptyingMark[] = "user.tevrano-emptying";

QString systemError(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// The name by which the system reaches what fd is open on, whatever its names are now.
QByteArray handlePath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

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

// Whether entry, read from the folder open as fd, is a folder.
bool isFolder(int fd, const dirent* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat info;
    return fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// The names in the folder open as fd but "." and ".." and skip (unless a folder: that is part of the tree), sorted,
// so that what is kept is named the same way each time. Of more than limit only the limit first by name are kept:
// a folder a program fills meanwhile costs the reader no more memory than that. found counts them all, skipped
// tells whether skip was there. 0 or the errno.
int readNames(int fd, std::vector<QByteArray>& names, size_t limit, size_t& found, const QByteArray& skip = {},
    bool* skipped = nullptr)
{
    found = 0;
    if (skipped)
        *skipped = false;
    FileHandle listing(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid())
        return errno;
    DIR* dir = fdopendir(listing.get());
    if (!dir)
        return errno;
    listing.release();
    const auto later = [](const QByteArray& a, const QByteArray& b) { return a < b; };
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!skip.isEmpty() && skip == entry->d_name && !isFolder(fd, entry)) {
            if (skipped)
                *skipped = true;
            continue;
        }
        ++found;
        if (names.size() < limit) {
            names.emplace_back(entry->d_name);
            if (names.size() == limit && limit != Unbounded)
                std::make_heap(names.begin(), names.end(), later);
        } else if (limit > 0 && qstrcmp(entry->d_name, names.front().constData()) < 0) {
            // The largest kept gives way.
            std::pop_heap(names.begin(), names.end(), later);
            names.back() = entry->d_name;
            std::push_heap(names.begin(), names.end(), later);
        }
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

const char AsideLetterSet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr quint32 AsideLetterCount = sizeof(AsideLetterSet) - 1;

// The try-th (below AsideTries) name for the folder's marker while the folder goes: the folder's own, the same
// each time (its name's hash, then the try), so that what a run ended meanwhile left beside it is found by the next
// run for the folder without reading the download folder.
QByteArray asideName(const QByteArray& last, const QByteArray& folder, int attempt)
{
    QByteArray name = last + '.';
    // FNV-1a: the same in every build.
    quint32 hash = 2166136261u;
    for (const char c : folder) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    for (int i = 0; i < AsideLetters - 1; ++i) {
        name += AsideLetterSet[hash % AsideLetterCount];
        hash /= AsideLetterCount;
    }
    return name + AsideLetterSet[attempt];
}

// Moves from in the folder fromFd to to in toFd unless to is there already (EEXIST); on a system without that
// choice, by a plain rename after a look.
int renameNoReplace(int fromFd, const char* from, int toFd, const char* to)
{
    if (renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    struct stat info;
    if (fstatat(toFd, to, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return renameat(fromFd, from, toFd, to) == 0 ? 0 : errno;
}

// Empties and removes one folder; what it keeps goes into result.
class Emptying
{
public:
    Emptying(int parentFd, const QByteArray& rawName, const QString& top, const QByteArray& last,
        const TreeRemoval::StopRequest& stopRequested, TreeRemoval::Removal& result)
        : parentFd(parentFd)
        , rawName(rawName)
        , top(top)
        , last(last)
        , stopRequested(stopRequested)
        , result(result)
    {
    }

    void run();

private:
    void add(const QString& text)
    {
        if (result.kept.size() < TreeRemoval::KeptNamed)
            result.kept << text;
        else
            ++result.more;
    }
    QString shown(const QByteArray& entry) const
    {
        QString path = top;
        for (size_t i = 1; i < levels.size(); ++i)
            path += QLatin1Char('/') + ZipNameCodec::readName(levels[i].name);
        return path + QLatin1Char('/') + ZipNameCodec::readName(entry);
    }
    void keep(const QByteArray& entry, const QString& why)
    {
        add(QStringLiteral("%1 (%2)").arg(shown(entry), why));
        levels.back().keeps = true;
    }
    bool stopAsked()
    {
        if (stopRequested && stopRequested())
            result.stopped = true;
        return result.stopped;
    }
    bool removeTop();
    void staying(int why);
    int setMarkerAside();
    void putMarkerBack();
    int markerInTop(QByteArray& spare);
    bool holdsMarker(const QByteArray& name) const;
    void removeAside();
    void removeInTop(const QByteArray& name);
    void unflag();

    const int parentFd;
    const QByteArray& rawName;
    const QString& top;
    const QByteArray& last;
    const TreeRemoval::StopRequest& stopRequested;
    TreeRemoval::Removal& result;
    // One level a folder on the way, the top first; a single handle on the folder it stands in, and one on the top.
    std::vector<TreeLevel> levels;
    FileHandle here;
    FileHandle topFd;
    bool marked = false; // last was there when the top was first read
    bool flagged = false; // the top carries its mark of being emptied
    // The marker, held from before it left the top: only that file is ever taken for it.
    FileHandle markerHandle;
    mode_t markerMode = 0;
    dev_t markerDevice = 0;
    ino_t markerInode = 0;
    bool markerOut = false; // its name in the top has gone
    QByteArray aside; // its second name beside the top while it is out, if it got one
};

void Emptying::run()
{
    levels.resize(1);
    int error = 0;
    here = enterFolder(parentFd, rawName.constData(), levels.back(), error);
    if (!here.valid()) {
        if (error != ENOENT)
            add(QStringLiteral("%1 (%2)").arg(top, whyNot(error)));
        return;
    }
    topFd = FileHandle(fcntl(here.get(), F_DUPFD_CLOEXEC, 0));
    size_t found = 0;
    if (!topFd.valid() || (error = readNames(here.get(), levels.back().names, Unbounded, found, last, &marked)) != 0) {
        add(QStringLiteral("%1 (%2)").arg(top, systemError(topFd.valid() ? error : errno)));
        return;
    }
    // What the first pass read; the passes after it may take as many names again, and read no more.
    size_t firstFound = found;
    int topPasses = 1;
    size_t allowance = 0;
    for (;;) {
        TreeLevel& level = levels.back();
        if (level.next < level.names.size()) {
            if (stopAsked())
                return;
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
                error = readNames(folder.get(), child.names, topPasses == 1 ? Unbounded : allowance, found);
            if (error != 0) {
                keep(entry, whyNot(error));
                continue;
            }
            if (topPasses == 1) {
                firstFound += found;
            } else if (found > allowance) {
                return staying(ENOTEMPTY);
            } else {
                allowance -= found;
            }
            levels.push_back(std::move(child));
            here = std::move(folder);
            continue;
        }
        if (levels.size() == 1) {
            // Whatever stays keeps the name that says whose the folder is.
            if (level.keeps)
                return;
            if (stopAsked())
                return;
            // Names made in the top meanwhile (a program still writing there) are taken in another pass; last
            // goes only once a fresh look finds nothing else.
            if (topPasses == 1)
                allowance = std::max(firstFound, LaterNamesFloor);
            std::vector<QByteArray> names;
            if ((error = readNames(here.get(), names, allowance, found, last)) != 0) {
                add(QStringLiteral("%1 (%2)").arg(top, systemError(error)));
                return;
            }
            if (found == 0) {
                if (!removeTop())
                    return;
                // A folder took the marker's name as the top was to go: a late name like any other, for another
                // pass.
                found = 1;
                --topPasses;
            }
            if (topPasses == TopPasses || found > allowance)
                return staying(ENOTEMPTY);
            allowance -= found;
            ++topPasses;
            level.names = std::move(names);
            level.next = 0;
            continue;
        }
        const TreeLevel done = std::move(level);
        levels.pop_back();
        // Up to the very folder it came from, or no further: one moved away meanwhile leads elsewhere.
        FileHandle up(openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat info;
        if (!up.valid() || fstat(up.get(), &info) != 0 || info.st_dev != levels.back().device
            || info.st_ino != levels.back().inode) {
            add(QStringLiteral("%1 (a folder on the way changed during the removal)").arg(shown(done.name)));
            return;
        }
        here = std::move(up);
        if (done.keeps)
            levels.back().keeps = true;
        else if (unlinkat(here.get(), done.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            keep(done.name, systemError(errno));
    }
}

// The marker out of the top, then the top itself. A name made in between keeps the top, which then gets its marker
// back. Until then the top carries a mark of its own: a run that ends between these calls leaves it the program's.
// True when a folder took the marker's name meanwhile: the top is read again, that folder is part of it.
bool Emptying::removeTop()
{
    if (stopAsked())
        return false;
    if (marked && !markerOut) {
        // Where the file system takes no such mark, an empty folder is still the program's own.
        if (!flagged)
            flagged = setxattr(handlePath(topFd.get()).constData(), EmptyingMark, "", 0, 0) == 0;
        const int error = setMarkerAside();
        if (error == EISDIR)
            return true;
        if (error != 0) {
            add(QStringLiteral("%1 (%2)").arg(
                top + QLatin1Char('/') + ZipNameCodec::readName(last), systemError(error)));
            unflag();
            removeAside();
            return false;
        }
    }
    if (unlinkat(parentFd, rawName.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        removeAside();
        return false;
    }
    const int why = errno;
    const qint64 namedBefore = result.kept.size() + result.more;
    if (marked)
        putMarkerBack();
    staying(result.kept.size() + result.more == namedBefore ? why : 0);
    return false;
}

// Takes the marker's name out of the top. The marker is known by the file at that name before anything moves, and
// gets a second name beside the top first (one of the folder's own; none when all of them are taken, or the file
// system makes no second names: it comes back made anew). 0 once its name in the top has gone (or it had gone
// already), EISDIR when a folder holds that name, or the errno.
int Emptying::setMarkerAside()
{
    markerHandle = FileHandle(openat(topFd.get(), last.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!markerHandle.valid() || fstat(markerHandle.get(), &info) != 0) {
        const int error = errno;
        markerHandle = FileHandle();
        // Gone already (another program took it away): the folder may go all the same.
        markerOut = error == ENOENT;
        return markerOut ? 0 : error;
    }
    if (S_ISDIR(info.st_mode)) {
        markerHandle = FileHandle();
        return EISDIR;
    }
    markerMode = info.st_mode;
    markerDevice = info.st_dev;
    markerInode = info.st_ino;
    for (int i = 0; i < AsideTries; ++i) {
        const QByteArray name = asideName(last, rawName, i);
        if (linkat(AT_FDCWD, handlePath(markerHandle.get()).constData(), parentFd, name.constData(), AT_SYMLINK_FOLLOW)
            == 0) {
            aside = name;
            break;
        }
        if (errno != EEXIST)
            break;
    }
    // Whatever holds the name now is part of the folder. A folder there now took it after the look: the marker is
    // out all the same, under its name beside the top.
    if (unlinkat(topFd.get(), last.constData(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        markerOut = error == EISDIR;
        return error;
    }
    markerOut = true;
    return 0;
}

// The marker back in its place, or made anew when it has gone: first under a name of its own inside the top, then
// into place, where whatever holds its name gives way: a file or link is replaced, a folder changes places with it
// and goes where it then stands, as part of the tree. Nothing goes beside the top on the way. Only the very file
// set aside comes back, linked from the handle held on it.
void Emptying::putMarkerBack()
{
    const QString marker = top + QLatin1Char('/') + ZipNameCodec::readName(last);
    QByteArray spare;
    int error = markerInTop(spare);
    if (error != 0) {
        add(QStringLiteral("%1 (cannot put back: %2)").arg(marker, systemError(error)));
        removeAside();
        return;
    }
    // A few tries: what holds the name may change meanwhile.
    bool taken = false;
    for (int i = 0; i < AsideTries; ++i) {
        error = renameNoReplace(topFd.get(), spare.constData(), topFd.get(), last.constData());
        if (error != EEXIST)
            break;
        taken = true;
        struct stat info;
        if (fstatat(topFd.get(), last.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            error = errno;
        else if (!S_ISDIR(info.st_mode))
            error = renameat(topFd.get(), spare.constData(), topFd.get(), last.constData()) == 0 ? 0 : errno;
        else
            error = renameat2(topFd.get(), spare.constData(), topFd.get(), last.constData(), RENAME_EXCHANGE) == 0
                ? 0
                : errno;
        // What held the name changed meanwhile.
        if (error != ENOENT && error != EISDIR && error != ENOTDIR)
            break;
    }
    if (error != 0) {
        add(QStringLiteral("%1 (cannot put back: %2)").arg(marker, systemError(error)));
    } else {
        markerOut = false;
        unflag();
        if (taken)
            add(QStringLiteral("%1 (made during the removal)").arg(marker));
    }
    // What stands at the spare name: the marker that could not go into place, or what held its place.
    removeInTop(spare);
    removeAside();
}

// The marker under a name of its own inside the top (spare): the very file, linked from its handle; where no link
// can be made (a full file system, or one without second names), its name beside the top moved in while it still
// holds it; a fresh one when it has gone or has no name beside. 0 or the errno.
int Emptying::markerInTop(QByteArray& spare)
{
    bool mine = markerHandle.valid() && S_ISREG(markerMode);
    int error = EEXIST;
    for (int i = 0; i < AsideTries && error == EEXIST; ++i) {
        spare = asideName(last, rawName, i);
        if (mine) {
            error = linkat(AT_FDCWD, handlePath(markerHandle.get()).constData(), topFd.get(), spare.constData(),
                        AT_SYMLINK_FOLLOW)
                    == 0
                ? 0
                : errno;
            if (error == ENOENT) {
                // Its last name went meanwhile: it is made anew.
                mine = false;
                error = EEXIST;
                --i;
            } else if (error != 0 && error != EEXIST) {
                if (holdsMarker(aside)) {
                    error = renameNoReplace(parentFd, aside.constData(), topFd.get(), spare.constData());
                } else {
                    // No second name can be had for it here (a file system without them): it is made anew.
                    mine = false;
                    error = EEXIST;
                    --i;
                }
            }
            continue;
        }
        const int fd = openat(
            topFd.get(), spare.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, RestoredLastMode);
        error = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
    }
    return error;
}

// Whether the name beside the top holds the marker: the very file held, not one like it.
bool Emptying::holdsMarker(const QByteArray& name) const
{
    struct stat info;
    return !name.isEmpty() && markerHandle.valid()
        && fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_mode == markerMode
        && info.st_dev == markerDevice && info.st_ino == markerInode;
}

// The marker's name beside the top goes while it still holds the marker; anything else there stays.
void Emptying::removeAside()
{
    if (!holdsMarker(aside))
        return;
    if (unlinkat(parentFd, aside.constData(), 0) == 0 || errno == ENOENT)
        return;
    const QString shownAside = top.left(top.lastIndexOf(QLatin1Char('/')) + 1) + ZipNameCodec::readName(aside);
    add(QStringLiteral("%1 (%2)").arg(shownAside, systemError(errno)));
}

// The top's own mark off again, once its marker is back.
void Emptying::unflag()
{
    if (flagged)
        removexattr(handlePath(topFd.get()).constData(), EmptyingMark);
    flagged = false;
}

// Removes name right inside the top, a folder with all it holds.
void Emptying::removeInTop(const QByteArray& name)
{
    if (unlinkat(topFd.get(), name.constData(), 0) == 0 || errno == ENOENT)
        return;
    const QString shown = top + QLatin1Char('/') + ZipNameCodec::readName(name);
    if (errno != EISDIR) {
        add(QStringLiteral("%1 (%2)").arg(shown, systemError(errno)));
        return;
    }
    Emptying(topFd.get(), name, shown, QByteArray(), stopRequested, result).run();
}

// What stays in the top once the removal ends with it there: the names made meanwhile, the first few named; when
// none is found, why (not 0) the top could not go.
void Emptying::staying(int why)
{
    std::vector<QByteArray> names;
    size_t found = 0;
    const int error = readNames(topFd.get(), names, TreeRemoval::KeptNamed, found, last);
    if (error != 0) {
        add(QStringLiteral("%1 (%2)").arg(top, systemError(error)));
        return;
    }
    for (const QByteArray& entry : names)
        add(QStringLiteral("%1/%2 (made during the removal)").arg(top, ZipNameCodec::readName(entry)));
    result.more += qint64(found - names.size());
    if (found == 0 && why != 0)
        add(QStringLiteral("%1 (%2)").arg(top, systemError(why)));
}
} // namespace

QString TreeRemoval::Removal::errorString() const
{
    QString named = kept.join(QStringLiteral("; "));
    if (more > 0)
        named += QStringLiteral(" and %1 more").arg(more);
    return named;
}

TreeRemoval::Removal TreeRemoval::removeTree(
    const QString& parent, const QString& name, const QByteArray& last, const StopRequest& stopRequested)
{
    Removal result;
    const QString top = QDir(QDir::cleanPath(parent)).filePath(name);
    const QByteArray rawName = QFile::encodeName(name);
    if (rawName.isEmpty() || rawName.contains('/') || rawName == "." || rawName == "..") {
        result.kept << QStringLiteral("%1 (no name right inside %2)").arg(top, parent);
        return result;
    }
    const FileHandle parentFd(::open(QFile::encodeName(parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        result.kept << QStringLiteral("%1 (%2)").arg(parent, systemError(errno));
        return result;
    }
    Emptying(parentFd.get(), rawName, top, last, stopRequested, result).run();
    return result;
}

TreeRemoval::Removal TreeRemoval::removeTree(int parentFd, const QByteArray& rawName, const QString& top,
    const QByteArray& last, const StopRequest& stopRequested)
{
    Removal result;
    Emptying(parentFd, rawName, top, last, stopRequested, result).run();
    return result;
}

bool TreeRemoval::beingEmptied(const QString& folder)
{
    return lgetxattr(QFile::encodeName(folder).constData(), EmptyingMark, nullptr, 0) >= 0;
}

int TreeRemoval::removeEmpty(const QString& parent, const QString& name)
{
    const QByteArray rawName = QFile::encodeName(name);
    if (rawName.isEmpty() || rawName.contains('/') || rawName == "." || rawName == "..")
        return EINVAL;
    const FileHandle parentFd(::open(QFile::encodeName(parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid())
        return errno;
    // Removing the folder itself fails while it holds a name: nothing in it is ever taken.
    return unlinkat(parentFd.get(), rawName.constData(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

QStringList TreeRemoval::asideNames(const QString& name, const QByteArray& last)
{
    QStringList names;
    for (int i = 0; i < AsideTries; ++i)
        names << QFile::decodeName(asideName(last, QFile::encodeName(name), i));
    return names;
}

void TreeRemoval::removeLeftAside(const QString& parent, const QString& name, const QByteArray& last)
{
    const FileHandle parentFd(::open(QFile::encodeName(parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid() || last.isEmpty())
        return;
    // What the program set aside is its marker as made: an empty plain file of this user's. A link, a folder or a
    // file with something in it is someone else's, whatever its name.
    for (int i = 0; i < AsideTries; ++i) {
        const QByteArray aside = asideName(last, QFile::encodeName(name), i);
        struct stat info;
        if (fstatat(parentFd.get(), aside.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && info.st_size == 0 && info.st_uid == geteuid())
            unlinkat(parentFd.get(), aside.constData(), 0);
    }
}
