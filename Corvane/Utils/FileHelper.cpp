/*
 * Offers Windows-style file operations on a POSIX system. Each public overload takes a narrow
 * local 8-bit path or a wide path, converts it to QString and calls one Impl helper. The helper
 * turns backslashes into slashes and encodes the path for the system calls. Windows attribute bits
 * are kept as decimal text in an extended attribute, read by readAttributes and extended by
 * setHiddenSystem. A file without owner write permission is treated as read-only and is not
 * deleted, and folder removal leaves folders marked system, so either one makes the enclosing
 * rmdir fail.
 */
#include "Utils/FileHelper.h"

#include <cerrno>
#include <cstdio>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
// A Windows path in the system's own path text.
QByteArray native(const QString& path)
{
    // Only separators change: "C:\data\a.txt" becomes "C:/data/a.txt", and the drive prefix stays
    // as text.
    return QFile::encodeName(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

QString fromNarrow(const std::string& s)
{
    // Narrow paths are read as local 8-bit text, and toNarrow converts results back the same way.
    return QString::fromLocal8Bit(s.data(), int(s.size()));
}
QString fromWide(const std::wstring& s)
{
    return QString::fromStdWString(s);
}
std::string toNarrow(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}
std::wstring toWide(const QString& s)
{
    return s.toStdWString();
}

// The attribute bits live in an extended attribute, since the file system has none of its own.
const char kAttributeName[] = "user.tevrano.attributes";
// fullPath returns an empty string for a result of 260 characters or more.
constexpr int kMaxPath = 260;

bool readNativeAttributes(const QByteArray& p, unsigned* value)
{
    struct stat st;
    // The stat check makes a missing path fail. A file without the attribute, with more than 15
    // bytes in it, or with text that does not parse as a number reads as 0.
    if (::stat(p.constData(), &st) != 0)
        return false;
    char buffer[16] = {};
    const ssize_t n = ::getxattr(p.constData(), kAttributeName, buffer, sizeof(buffer) - 1);
    *value = n > 0 ? unsigned(QByteArray(buffer, int(n)).toUInt()) : 0;
    return true;
}

bool readAttributes(const QString& path, unsigned* value)
{
    return readNativeAttributes(native(path), value);
}

// A file given by its path in the system's own form (no separators to convert).
bool deleteNative(const QByteArray& p)
{
    struct stat st;
    // lstat rather than stat, so a link is judged and unlinked as itself; folders are refused
    // here.
    if (::lstat(p.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    // A file without write permission stands for one with the read-only attribute, which Windows won't delete.
    if (!(st.st_mode & S_IWUSR) && !S_ISLNK(st.st_mode))
        return false;
    return ::unlink(p.constData()) == 0;
}

bool deleteFileImpl(const QString& path)
{
    return deleteNative(native(path));
}

bool existsImpl(const QString& path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0;
}

// Removes what a folder holds and then the folder, all by system paths: an entry's name is only ever
// appended to its own folder's path, so a name holding "..\" or backslashes names nothing outside it,
// and a link is removed as the link, never followed. True when the folder itself is gone.
bool removeNativeTree(const QByteArray& folder)
{
    // Hidden and system entries are listed too, so nothing in the folder is skipped for being
    // hidden.
    const QDir dir(QFile::decodeName(folder));
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QByteArray child = folder + '/' + QFile::encodeName(entry.fileName());
        struct stat st;
        // An entry that cannot be examined is skipped, and the final rmdir then decides the
        // result.
        if (::lstat(child.constData(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            deleteNative(child);
            continue;
        }
        unsigned attributes = 0;
        // A failed read leaves the bits at 0, so such a folder is descended. A folder with the
        // system bit stays, and that keeps this folder's rmdir from succeeding.
        readNativeAttributes(child, &attributes);
        if (!(attributes & FileHelper::kAttributeSystem))
            removeNativeTree(child);
    }
    // rmdir removes only an empty folder, so any entry left behind makes the result false.
    return ::rmdir(folder.constData()) == 0;
}

bool removeDirectoryImpl(const QString& path)
{
    QByteArray folder = native(path);
    // Trailing slashes are dropped but a lone "/" is kept; "C:\tmp\" becomes "C:/tmp".
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    struct stat st;
    if (folder.isEmpty() || ::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false; // the search finds nothing at all
    // A folder that could not be removed (a read-only file or a system folder left in it) is a failure.
    return removeNativeTree(folder);
}

bool makeDirectoryImpl(const QString& path)
{
    // Dot paths and paths that already exist count as success, so making an existing folder
    // returns true.
    if (path == QLatin1String(".") || path == QLatin1String("..") || existsImpl(path))
        return true;
    // Parents are made first by recursing on the text before the last backslash, and their results
    // are ignored. "a\b\c" makes "a", then "a\b", then "a\b\c", and only the last mkdir decides
    // the result.
    const int last = path.lastIndexOf(QLatin1Char('\\'));
    if (last > 0)
        makeDirectoryImpl(path.left(last));
    return ::mkdir(native(path).constData(), 0777) == 0;
}

QString fileNameImpl(const QString& path)
{
    if (path.size() < 2)
        return QString();
    // The search starts before the last character, so a trailing backslash is ignored. "a\b\"
    // gives "b" and "a\b.txt" gives "b.txt", but a path with no backslash, such as "b.txt", gives
    // an empty name.
    const int last = path.lastIndexOf(QLatin1Char('\\'), path.size() - 2);
    if (last < 0)
        return QString();
    QString name = path.mid(last + 1);
    if (name.endsWith(QLatin1Char('\\')))
        name.chop(1);
    return name;
}

QString extensionImpl(const QString& path)
{
    const QString name = fileNameImpl(path);
    // The extension keeps its dot and takes the last one: "a\b.tar.gz" gives ".gz". hasExtension
    // is true for a dot anywhere in the name.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

QString fullPathImpl(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString native = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A relative path resolves against the current directory, which changeDirectory sets.
    // cleanPath folds "." and ".." parts and drops a trailing slash, which the next step puts
    // back.
    QString absolute = QDir::cleanPath(QFileInfo(native).absoluteFilePath());
    if (native.endsWith(QLatin1Char('/')) && !absolute.endsWith(QLatin1Char('/')))
        absolute += QLatin1Char('/');
    if (absolute.size() >= kMaxPath)
        return QString();
    // The result uses backslashes throughout: "/tmp/x" comes back as "\tmp\x".
    return absolute.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString directoryOfImpl(const QString& path)
{
    const QString full = fullPathImpl(path);
    if (full.size() < 2)
        return QString();
    // The folder keeps its trailing backslash: "\tmp\a.txt" gives "\tmp\".
    const int last = full.lastIndexOf(QLatin1Char('\\'), full.size() - 2);
    return last < 0 ? QString() : full.left(last + 1);
}

bool setHiddenSystemImpl(const QString& path)
{
    unsigned value = 0;
    // A missing path fails before anything is written; existing bits are kept and the hidden and
    // system bits are OR'ed in.
    if (!readAttributes(path, &value))
        return false;
    value |= FileHelper::kAttributeHidden | FileHelper::kAttributeSystem;
    const QByteArray text = QByteArray::number(value);
    // The bits are stored as decimal text, the same form readNativeAttributes parses.
    return ::setxattr(native(path).constData(), kAttributeName, text.constData(), size_t(text.size()), 0) == 0;
}

bool createEmptyFileImpl(const QString& path)
{
    // Mode "wb" creates the file, or truncates an existing one to zero length.
    FILE* file = std::fopen(native(path).constData(), "wb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

int moveFileImpl(const QString& source, const QString& target)
{
    // Returns 0 when the source is missing or the target already exists, so a move never replaces
    // a file, and 1 when the rename succeeds.
    if (!existsImpl(source) || existsImpl(target))
        return 0;
    return ::rename(native(source).constData(), native(target).constData()) == 0 ? 1 : 0;
}

bool copyFileImpl(const QString& source, const QString& target, bool overwrite)
{
    const QString from = QString::fromLocal8Bit(native(source));
    const QString to = QString::fromLocal8Bit(native(target));
    if (!QFileInfo(from).isFile())
        return false;
    // With overwrite set, the old target is removed first, because QFile::copy does not replace an
    // existing file.
    if (QFileInfo::exists(to)) {
        if (!overwrite || !QFile::remove(to))
            return false;
    }
    return QFile::copy(from, to);
}

bool readFileImpl(const QString& path, std::string& content)
{
    FILE* file = std::fopen(native(path).constData(), "rb");
    if (!file)
        return false;
    std::fseek(file, 0, SEEK_END);
    // The size comes from seeking to the end, and the content is read in one call into a string of
    // that length; an empty file gives an empty string.
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    content.assign(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        std::fread(&content[0], 1, size_t(length), file);
    std::fclose(file);
    return true;
}

bool writeFileImpl(const QString& path, const unsigned char* data, int length)
{
    FILE* file = std::fopen(native(path).constData(), "wb");
    if (!file)
        return false;
    // A zero or negative length leaves the file empty, since "wb" has already truncated it.
    if (length > 0)
        std::fwrite(data, 1, size_t(length), file);
    std::fflush(file);
    std::fclose(file);
    return true;
}
} // namespace

bool FileHelper::deleteFile(const std::string& p)
{
    return deleteFileImpl(fromNarrow(p));
}
bool FileHelper::deleteFile(const std::wstring& p)
{
    return deleteFileImpl(fromWide(p));
}
bool FileHelper::removeDirectory(const std::string& p)
{
    return removeDirectoryImpl(fromNarrow(p));
}
bool FileHelper::removeDirectory(const std::wstring& p)
{
    return removeDirectoryImpl(fromWide(p));
}
bool FileHelper::makeDirectory(const std::string& p)
{
    return makeDirectoryImpl(fromNarrow(p));
}
bool FileHelper::makeDirectory(const std::wstring& p)
{
    return makeDirectoryImpl(fromWide(p));
}
bool FileHelper::exists(const std::string& p)
{
    return existsImpl(fromNarrow(p));
}
bool FileHelper::exists(const std::wstring& p)
{
    return existsImpl(fromWide(p));
}
std::string FileHelper::fileName(const std::string& p)
{
    return toNarrow(fileNameImpl(fromNarrow(p)));
}
std::wstring FileHelper::fileName(const std::wstring& p)
{
    return toWide(fileNameImpl(fromWide(p)));
}
bool FileHelper::hasExtension(const std::string& p)
{
    return fileNameImpl(fromNarrow(p)).contains(QLatin1Char('.'));
}
bool FileHelper::hasExtension(const std::wstring& p)
{
    return fileNameImpl(fromWide(p)).contains(QLatin1Char('.'));
}
std::string FileHelper::extension(const std::string& p)
{
    return toNarrow(extensionImpl(fromNarrow(p)));
}
std::wstring FileHelper::extension(const std::wstring& p)
{
    return toWide(extensionImpl(fromWide(p)));
}
// suffix is the same as extension and keeps the dot.
std::string FileHelper::suffix(const std::string& p)
{
    return extension(p);
}
std::wstring FileHelper::suffix(const std::wstring& p)
{
    return extension(p);
}
std::string FileHelper::fullPath(const std::string& p)
{
    return toNarrow(fullPathImpl(fromNarrow(p)));
}
std::wstring FileHelper::fullPath(const std::wstring& p)
{
    return toWide(fullPathImpl(fromWide(p)));
}
std::string FileHelper::directoryOf(const std::string& p)
{
    return toNarrow(directoryOfImpl(fromNarrow(p)));
}
std::wstring FileHelper::directoryOf(const std::wstring& p)
{
    return toWide(directoryOfImpl(fromWide(p)));
}
bool FileHelper::setHiddenSystem(const std::string& p)
{
    return setHiddenSystemImpl(fromNarrow(p));
}
bool FileHelper::setHiddenSystem(const std::wstring& p)
{
    return setHiddenSystemImpl(fromWide(p));
}
bool FileHelper::createEmptyFile(const std::string& p)
{
    return createEmptyFileImpl(fromNarrow(p));
}
bool FileHelper::createEmptyFile(const std::wstring& p)
{
    return createEmptyFileImpl(fromWide(p));
}
int FileHelper::moveFile(const std::string& s, const std::string& t)
{
    return moveFileImpl(fromNarrow(s), fromNarrow(t));
}
int FileHelper::moveFile(const std::wstring& s, const std::wstring& t)
{
    return moveFileImpl(fromWide(s), fromWide(t));
}

bool FileHelper::copyFile(const std::string& s, const std::string& t, bool overwrite)
{
    return copyFileImpl(fromNarrow(s), fromNarrow(t), overwrite);
}

bool FileHelper::copyFile(const std::wstring& s, const std::wstring& t, bool overwrite)
{
    return copyFileImpl(fromWide(s), fromWide(t), overwrite);
}

bool FileHelper::changeDirectory(const std::string& p)
{
    // This changes the process-wide current directory, which fullPath and directoryOf use to
    // resolve relative paths.
    return ::chdir(native(fromNarrow(p)).constData()) == 0;
}
bool FileHelper::changeDirectory(const std::wstring& p)
{
    return ::chdir(native(fromWide(p)).constData()) == 0;
}
bool FileHelper::readFile(const std::string& p, std::string& c)
{
    return readFileImpl(fromNarrow(p), c);
}
bool FileHelper::readFile(const std::wstring& p, std::string& c)
{
    return readFileImpl(fromWide(p), c);
}

bool FileHelper::writeFile(const std::string& p, const std::string& c)
{
    // The string's bytes are written as they are, with no text conversion; the size is narrowed to
    // int.
    return writeFileImpl(fromNarrow(p), reinterpret_cast<const unsigned char*>(c.data()), int(c.size()));
}

bool FileHelper::writeFile(const std::wstring& p, const std::string& c)
{
    return writeFileImpl(fromWide(p), reinterpret_cast<const unsigned char*>(c.data()), int(c.size()));
}

bool FileHelper::writeFile(const std::string& p, const unsigned char* d, int n)
{
    return writeFileImpl(fromNarrow(p), d, n);
}
bool FileHelper::writeFile(const std::wstring& p, const unsigned char* d, int n)
{
    return writeFileImpl(fromWide(p), d, n);
}

bool FileHelper::attributes(const std::wstring& path, unsigned* value)
{
    // Only a wide overload exists; it returns false for a path that does not exist, and 0 bits for
    // one without the attribute.
    return readAttributes(fromWide(path), value);
}
