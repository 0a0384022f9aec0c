#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Keeps what an archive unpacks inside its unpack folder.
class UnpackPathGuard
{
public:
    // What a look for links leading out found. It fails closed: a link leading out that cannot be
    // removed, and a folder that cannot be read (so its links cannot be judged), are failures.
    struct LinkSweep
    {
        QStringList removed; // links that led out, now gone
        QStringList failures; // what was left in place or not looked at, each with its reason

        bool clean() const { return removed.isEmpty() && failures.isEmpty(); }
        // The failures, else the removed links after prefix; empty when clean.
        QString errorString(const QString& prefix) const;
    };

    // The entry name as a clean relative path ('\' taken as separator, as Windows packers write it);
    // empty when it is absolute, names a drive, climbs out with ".." or names nothing.
    static QString safeRelativePath(const QString& entryName);
    // True when path lies strictly inside root (both taken textually, after cleaning).
    static bool isInside(const QString& root, const QString& path);
    // True when the link at relativeLink (its raw bytes) below the folder open as rootFd really leads
    // to a place strictly inside it: its target is followed step by step through the links it meets,
    // as the system would, and a part that does not exist yet is taken as a folder. An absolute
    // target, a step above the folder or a chain of links too long to follow leads out.
    static bool linkStaysInside(int rootFd, const QByteArray& relativeLink);
    static bool linkStaysInside(const QString& root, const QString& relativeLink);
    // Removes every link of relativeLinks (below the folder open as rootFd) that does not stay inside
    // it. Taking a link away may change where another one leads, so the rest are judged again until
    // none leads out. Names are given relative to the folder.
    static LinkSweep removeEscapingLinks(int rootFd, const QStringList& relativeLinks);
    // Walks root by its raw names (not following links) and removes every link that does not stay
    // inside it. Names are given as paths below root.
    static LinkSweep removeEscapingLinks(const QString& root);
};
