/*
 * Lists the links under a folder whose destination, as the kernel resolves it, is not strictly
 * inside that folder, without relying on the unpacker's own judgement. leadingOut resolves the
 * root with realpath and hands it to walk, which reads raw names with opendir and readdir,
 * recurses into real folders found by lstat and sends each link to landing. landing uses realpath
 * where the path resolves whole, and otherwise follows dangling links and missing last names by
 * hand, bounded by MaxHops. The report turns raw names into text one name at a time.
 */
#include "LinkCheck.h"

#include <QFile>
#include <QTextCodec>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// As the kernel's own limit on links followed in one path.
constexpr int MaxHops = 40;

// A name that decodes as UTF-8 without invalid or left-over bytes stays as is; any other is read
// whole as GBK.
QString readable(const QByteArray& raw)
{
    QTextCodec::ConverterState state;
    const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(raw.constData(), raw.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return utf8;
    return QTextCodec::codecForName("GBK")->toUnicode(raw);
}

QString readablePath(const QByteArray& raw)
{
    QStringList names;
    // Decoded per name, so a path mixing UTF-8 and GBK folder names reads correctly in each part.
    for (const QByteArray& name : raw.split('/'))
        names << readable(name);
    return names.join(QLatin1Char('/'));
}

QByteArray parentOf(const QByteArray& path)
{
    // "/a/b" gives "/a"; "/a" and any path without a slash after its first byte give "/".
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Where the path leads: its real path where the kernel resolves it whole; else, for a dangling link, where its
// target leads, and for a missing last name, that name below where its folder leads. Empty where nothing can
// ever land (a loop of links).
QByteArray landing(const QByteArray& path, int hops = 0)
{
    // Each link followed and each step to a parent counts one hop; past 40 the result is empty, as
    // for a loop.
    if (hops > MaxHops)
        return {};
    char resolved[PATH_MAX];
    if (realpath(path.constData(), resolved))
        return QByteArray(resolved);
    if (errno == ELOOP)
        return {};
    struct stat info;
    if (lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = readlink(path.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return {};
        target.truncate(int(n));
        // A relative target is taken from the link's own folder: /r/a/up pointing to ".."
        // continues as /r/a/../ .
        return landing(target.startsWith('/') ? target : parentOf(path) + '/' + target, hops + 1);
    }
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return {};
    const QByteArray name = path.mid(slash + 1);
    // For /r/x/new where /r/x leads to /etc, the folder lands at /etc and the result is /etc/new.
    const QByteArray folder = landing(parentOf(path), hops + 1);
    if (folder.isEmpty())
        return {};
    if (name.isEmpty() || name == ".")
        return folder;
    if (name == "..")
        return parentOf(folder);
    return folder == "/" ? "/" + name : folder + '/' + name;
}

void walk(const QByteArray& rootReal, const QByteArray& root, const QByteArray& relative, QStringList& out)
{
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    DIR* dir = opendir(folder.constData());
    // A folder refused with EACCES is given mode 0700 and opened again, so the walk changes the
    // tree it checks.
    if (!dir && errno == EACCES && chmod(folder.constData(), 0700) == 0)
        dir = opendir(folder.constData());
    if (!dir) {
        out << QStringLiteral("%1 -> (cannot be read)").arg(readablePath(relative));
        return;
    }
    // Names are gathered and the folder closed before recursing, so open handles do not pile up
    // with depth.
    QList<QByteArray> names;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    closedir(dir);
    for (const QByteArray& name : qAsConst(names)) {
        const QByteArray child = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray path = root + '/' + child;
        struct stat info;
        if (lstat(path.constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            walk(rootReal, root, child, out);
        } else if (S_ISLNK(info.st_mode)) {
            const QByteArray lands = landing(path);
            // With rootReal /d/pkg: /d/pkg/a is inside; /d/pkg itself and /d/pkg2 are reported.
            // Loops (empty landing) are not reported.
            if (!lands.isEmpty() && !(lands.startsWith(rootReal + '/') && lands.size() > rootReal.size() + 1))
                out << QStringLiteral("%1 -> %2").arg(readablePath(child), QFile::decodeName(lands));
        }
    }
}
} // namespace

QStringList LinkCheck::leadingOut(const QString& root)
{
    const QByteArray path = QFile::encodeName(root);
    char resolved[PATH_MAX];
    if (!realpath(path.constData(), resolved))
        return {QStringLiteral("%1 cannot be read").arg(root)};
    QStringList out;
    // The resolved root is what landings are compared with; the given path is what child paths are
    // built from.
    walk(QByteArray(resolved), path, QByteArray(), out);
    return out;
}

QString LinkCheck::linkOf(const QString& entry)
{
    return entry.section(QStringLiteral(" -> "), 0, 0);
}
