/*
 * Free functions for sizes, paths and folders, each working only on its arguments and Qt's
 * file-system classes, with no state kept between calls. The path splitters first turn backslashes
 * into slashes, so Windows-style and slash-style paths split the same way.
 */
#include "FileInfoHelper.h"

#include <QDir>

namespace {
constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1048576;
constexpr qint64 kGiB = 1073741824;
constexpr int kSizeDecimals = 2;
constexpr int kMaxFileNameLength = 255;

QString withUnit(const QString& format, double value)
{
    return format.arg(QString::number(value, 'f', kSizeDecimals));
}
} // namespace

namespace FileInfoHelper {
QString formatSize(qint64 size)
{
    // The thresholds are strict: exactly 1024 bytes gives "0KB", 1048576 bytes gives "1024.00KB"
    // and 1572864 bytes gives "1.50MB".
    if (size > kGiB)
        return withUnit(QStringLiteral("%1GB"), size / double(kGiB));
    if (size > kMiB)
        return withUnit(QStringLiteral("%1MB"), size / double(kMiB));
    if (size > kKiB)
        return withUnit(QStringLiteral("%1KB"), size / double(kKiB));
    return QStringLiteral("0KB");
}

QString getFileName(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // Without any separator the whole text is the name, and a trailing slash yields an empty name.
    return slash < 0 ? path : path.mid(slash + 1);
}

QString getFileDir(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // The folder keeps the normalized slashes; e.g. "C:\a\b.txt" gives "C:/a".
    return slash < 0 ? path : path.left(slash);
}

QString formatPath(const QString& path)
{
    return QStringLiteral("\"%1\"").arg(path);
}

QStringList getDirFileList(const QString& dir, const QStringList& nameFilters)
{
    QStringList result;
    // Names are joined to dir exactly as given, so a relative dir gives relative paths.
    const QStringList names = QDir(dir).entryList(nameFilters);
    result.reserve(names.size());
    for (const QString& name : names)
        result.append(dir + QLatin1Char('/') + name);
    return result;
}

bool createDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A relative path is taken from the current folder.
    if (QDir(path).exists())
        return true;
    // mkpath creates every missing parent level in one call.
    return QDir().mkpath(path);
}

bool isValidFileName(const QString& name)
{
    // The length is counted in UTF-16 code units, so a character outside the basic plane counts as
    // two.
    if (name.isEmpty() || name.size() > kMaxFileNameLength)
        return false;
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return false;
    }
    return true;
}
} // namespace FileInfoHelper
