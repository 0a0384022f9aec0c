#pragma once

#include <QString>
#include <QStringList>

// Keeps what an archive unpacks inside its unpack folder.
class UnpackPathGuard
{
public:
    // The entry name as a clean relative path ('\' taken as separator, as Windows packers write it);
    // empty when it is absolute, names a drive, climbs out with ".." or names nothing.
    static QString safeRelativePath(const QString& entryName);
    // True when a link stored at relative path entryPath with target linkTarget stays inside the folder.
    static bool isSafeLinkTarget(const QString& entryPath, const QString& linkTarget);
    // True when path lies strictly inside root (both taken textually, after cleaning).
    static bool isInside(const QString& root, const QString& path);
    // True when the deepest existing part of path, with every link resolved, lies inside root.
    static bool resolvesInside(const QString& root, const QString& path);
    // Walks root (not following links) and removes every link that leads outside it;
    // returns the removed entries.
    static QStringList removeEscapingLinks(const QString& root);
};
