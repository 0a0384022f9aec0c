#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Empties and removes a folder an earlier unpack left, never following a link, and keeps it the program's own
// (marked) at every moment until it has gone: a run that ends anywhere in between leaves a folder the next run
// empties.
class TreeRemoval
{
public:
    // What removeTree could not remove.
    struct Removal
    {
        QStringList kept; // the first of what stays (KeptNamed at most), each with its reason, in the order met
        qint64 more = 0; // how many more stay beyond those named
        bool stopped = false; // ended on the stop request: the folder stays, marked as it was

        bool gone() const { return kept.isEmpty() && more == 0 && !stopped; }
        // What stays: the named joined by "; ", the rest counted ("… and 3 more"); empty when nothing stays.
        QString errorString() const;
    };
    // What stays is named up to this many, the rest counted: a leftover may hold thousands.
    static constexpr int KeptNamed = 10;
    // Asked between names: true ends the removal there.
    using StopRequest = std::function<bool()>;

    // Removes the folder name right inside parent with all it holds, as an earlier unpack left it. It must be a
    // real folder there; nothing is ever followed through a link: links are removed themselves, folders are
    // entered by handle and left by "..", checked to be the folder they came from. A folder of the removing
    // user's own that it may not read or change is opened up through its own handle. Handles and stack stay the
    // same at any depth. Names made in the folder meanwhile are looked for again before it goes, in a few more
    // passes that together take no more names than the first read found (or a few dozen): a program that keeps
    // writing there costs at most about twice a clean removal, and what it made is named. The name last, right
    // inside the folder, is the folder's marker: it is never named as kept, and a folder in its place is part of
    // the tree. Once nothing else is found the folder is marked as being emptied (see beingEmptied) and the marker
    // leaves it, known by the file it was before it moved, with a second name beside the folder while one of the
    // folder's own is free; when the folder stays, that very file comes back in place of whatever took its name
    // meanwhile, or a fresh one when it has gone; where neither can, the result says so.
    static Removal removeTree(
        const QString& parent, const QString& name, const QByteArray& last = {}, const StopRequest& stopRequested = {});
    // The same for name in the folder open as parentFd; shownAs names the folder in what is returned.
    static Removal removeTree(int parentFd, const QByteArray& name, const QString& shownAs, const QByteArray& last = {},
        const StopRequest& stopRequested = {});

    // Whether the folder carries the mark removeTree gives it while its marker last is away: a run ended there.
    static bool beingEmptied(const QString& folder);
    // Removes the folder name right inside parent only if it holds nothing at that very moment; 0 or the errno
    // (ENOTEMPTY or EEXIST when it holds a name).
    static int removeEmpty(const QString& parent, const QString& name);
    // The names right beside the folder name that its marker last takes while the folder goes, the same each time,
    // and no others: a run that ends meanwhile leaves it there.
    static QStringList asideNames(const QString& name, const QByteArray& last);
    // Removes what runs that ended while emptying the folder name right inside parent left under those names: only
    // an empty plain file of this user's, as the marker is made; anything else there stays.
    static void removeLeftAside(const QString& parent, const QString& name, const QByteArray& last);
};
