#include "install/UnpackPathGuard.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
bool startsWithDriveLetter(const QString& name)
{
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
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

bool UnpackPathGuard::isSafeLinkTarget(const QString& entryPath, const QString& linkTarget)
{
    QString target = linkTarget;
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || startsWithDriveLetter(target))
        return false;
    const QString entryDir = QFileInfo(entryPath).path();
    const QString root = QStringLiteral("/root");
    const QString resolved = QDir::cleanPath(root + QLatin1Char('/') + entryDir + QLatin1Char('/') + target);
    return isInside(root, resolved);
}

bool UnpackPathGuard::isInside(const QString& root, const QString& path)
{
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    const QString prefix = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    return cleanPath.startsWith(prefix) && cleanPath.size() > prefix.size();
}

bool UnpackPathGuard::resolvesInside(const QString& root, const QString& path)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return false;
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return false;
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return false; // a dangling link
    if (canonical == canonicalRoot)
        return !rest.isEmpty();
    return isInside(canonicalRoot, canonical);
}

QStringList UnpackPathGuard::removeEscapingLinks(const QString& root)
{
    QStringList removed;
    const QString cleanRoot = QDir::cleanPath(root);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const auto within = [&](const QString& path) {
        return path == cleanRoot || path == canonicalRoot || isInside(cleanRoot, path)
            || (!canonicalRoot.isEmpty() && isInside(canonicalRoot, path));
    };
    QDirIterator it(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (!info.isSymLink())
            continue;
        // A dangling link is judged by where it points, so nothing can later be written through it.
        const QString canonical = info.canonicalFilePath();
        const QString resolved = canonical.isEmpty() ? QDir::cleanPath(info.symLinkTarget()) : canonical;
        if (within(resolved))
            continue;
        QFile::remove(path);
        removed << path;
    }
    return removed;
}
