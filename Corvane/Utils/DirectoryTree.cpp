#include "Utils/DirectoryTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool removeDirectoryTree(const QString& path)
{
    QDir dir(path);
    if (!dir.exists())
        return false;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // A link is removed as the link; what it points at lies outside the folder.
        if (entry.isDir() && !entry.isSymLink())
            removeDirectoryTree(entry.absoluteFilePath());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    // What is left (hidden entries are not listed) keeps the folder, and that is a failure.
    return dir.rmdir(dir.absolutePath());
}
