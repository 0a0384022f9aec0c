#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Keeps what an archive unpacks inside its unpack folder.
class UnpackPathGuard
{
public:
    // What a look for links leading out found. It fails closed: a link leading out that cannot be
    // removed or whose folder cannot be reached, and a folder that cannot be read or was not looked
    // through (so its links cannot be judged), are failures. Names are given in their readable form:
    // UTF-8, else GBK, a byte that reads as neither shown as "\xHH".
    struct LinkSweep
    {
        QStringList removed; // links that led out, now gone
        QStringList failures; // what was left in place or not looked at, each with its reason
        bool stopped = false; // ended on the stop request
        qint64 steps = 0; // parts read and moves from folder to folder, the walk and the removal included

        bool clean() const { return removed.isEmpty() && failures.isEmpty(); }
        // The failures, else the removed links after prefix; empty when clean.
        QString errorString(const QString& prefix) const;
    };

    // The entry name as a clean relative path ('\' taken as separator, as Windows packers write it);
    // empty when it is absolute, names a drive, climbs out with ".." or names nothing.
    static QString safeRelativePath(const QString& entryName);
    // True when path lies strictly inside root (both taken textually, after cleaning).
    static bool isInside(const QString& root, const QString& path);
    // Asked between links, and between folders and names while they are walked: true ends a sweep early.
    using StopRequest = std::function<bool()>;

    // The steps a sweep may take to judge its links: this many, and as many again for each link. A step is
    // one part of a link's text read (an empty or "." one too) or one move of the sweep from a folder to the
    // next.
    static constexpr qint64 BaseStepBudget = 1 << 14;
    static constexpr qint64 StepBudgetPerLink = 64;

    // True when the link relativeLink below root really leads to a place strictly inside it: its
    // target is followed part by part through the links it meets, as the system would, and a part
    // that does not exist yet is taken as a folder. An absolute target, a step above the folder, a
    // chain of links too long to follow or a part that cannot be looked at leads out.
    static bool linkStaysInside(const QString& root, const QString& relativeLink);
    // Removes every link of relativeLinks (below the folder open as rootFd) that does not stay inside
    // it. Taking a link away may change where another one leads, so the links whose way passed it are
    // judged again until none leads out. Names are given relative to the folder. A sweep that is
    // stopped, or that would take more steps than its budget, removes every link still there, judged or
    // not, and says so among the failures. The sweep holds a few handles at any depth, and its cost
    // grows with the links and their folders, not with depth times links.
    static LinkSweep removeEscapingLinks(
        int rootFd, const QStringList& relativeLinks, const StopRequest& stopRequested = {});
    // Walks root by its raw names (not following links) and removes every link that does not stay
    // inside it, as above. A folder the sweeping user owns but may not list or look into is opened up
    // to its owner first. A stop while walking removes every link found so far and names the folders
    // not looked through, which are left as they are. Names are given as paths below root.
    static LinkSweep removeEscapingLinks(const QString& root, const StopRequest& stopRequested = {});
};
