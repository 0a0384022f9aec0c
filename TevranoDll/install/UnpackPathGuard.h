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
    // True when path lies strictly inside root (both taken textually, after cleaning).
    static bool isInside(const QString& root, const QString& path);
    // True when the link at relativeLink below the folder (open as rootFd) really leads to a place
    // strictly inside it: its target is followed step by step through the links it meets, as the
    // system would, and a part that does not exist yet is taken as a folder. An absolute target, a
    // step above the folder or a chain of links too long to follow leads out.
    static bool linkStaysInside(int rootFd, const QString& relativeLink);
    static bool linkStaysInside(const QString& root, const QString& relativeLink);
    // Removes every link of relativeLinks (below the folder open as rootFd) that does not stay inside
    // it and returns those. Taking a link away may change where another one leads, so the rest are
    // judged again until none leads out.
    static QStringList removeEscapingLinks(int rootFd, const QStringList& relativeLinks);
    // Walks root (not following links) and removes every link that does not stay inside it;
    // returns the removed entries.
    static QStringList removeEscapingLinks(const QString& root);
};
