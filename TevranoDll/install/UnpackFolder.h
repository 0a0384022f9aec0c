#pragma once

#include "system/FileHandle.h"

#include <QString>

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
