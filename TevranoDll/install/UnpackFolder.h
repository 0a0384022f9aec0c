#pragma once

#include "system/FileHandle.h"

#include <QString>
#include <QStringList>

#include <functional>

// The folder an archive unpacks into. Every entry is made by its path relative to the folder,
// starting from the folder's own handle, so what an entry costs does not depend on how deep the
// folder lies; nothing is ever made through a link. Failures are thrown as ArchiveException.
class UnpackFolder
{
public:
    // Creates the folder (with its parents) when missing and opens it.
    explicit UnpackFolder(const QString& root);
    ~UnpackFolder();
    UnpackFolder(const UnpackFolder&) = delete;
    UnpackFolder& operator=(const UnpackFolder&) = delete;

    const QString& path() const { return rootPath; }
    int handle() const { return rootFd; }

    // Makes the folder and its missing parents; a folder already there is fine, anything else in its
    // place (a file, a link) fails. A name costs only what it does not share with the one made before it, however
    // deep that lies, so sorted names cost what they add. Not for concurrent use.
    void makeFolder(const QString& relative);
    // Creates the file below a folder made by makeFolder and returns its open descriptor. Something
    // already there fails, unless replace, when a file or link there gives way (never a folder).
    // Safe from several threads at once.
    int createFile(const QString& relative, quint32 permissions, bool replace) const;
    // Makes a link, with the same rule for what is already there.
    void makeLink(const QString& relative, const QByteArray& target, bool replace) const;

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
    // the tree. Once nothing else is found it moves aside, beside the folder, and comes back when the folder
    // stays, in place of whatever took its name meanwhile; where it cannot, the result says so.
    static Removal removeTree(
        const QString& parent, const QString& name, const QByteArray& last = {}, const StopRequest& stopRequested = {});
    // The same for name in the folder open as parentFd; shownAs names the folder in what is returned.
    static Removal removeTree(int parentFd, const QByteArray& name, const QString& shownAs, const QByteArray& last = {},
        const StopRequest& stopRequested = {});

private:
    // Makes the folder name below the one open as parentFd; end is where it ends in relative's encoded
    // name, for the message (-1: all of it).
    static void makeOne(int parentFd, const char* name, const QString& relative, int end = -1);
    // The known folder of path's first end bytes, opened never through a link.
    FileHandle openKnown(const QByteArray& path, int end, const QString& relative) const;

    QString rootPath;
    int rootFd = -1;
    // The last folder made, and the one it was made in, kept open (its name the first lastParentEnd bytes, 0: the
    // root): sorted names bring siblings one after another.
    QByteArray lastFolder;
    int lastParentEnd = 0;
    FileHandle lastParentHandle;
};
