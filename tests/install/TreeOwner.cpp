/*
 * Gives a path and everything under it to one id as both owner and group, with lchown so that
 * links are changed rather than followed.
 */
#include "TreeOwner.h"

#include <QList>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

bool TreeOwner::giveTree(const QByteArray& path, uid_t user)
{
    struct stat info;
    if (lchown(path.constData(), user, user) != 0 || lstat(path.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return true;
    DIR* dir = opendir(path.constData());
    if (!dir)
        return false;
    QList<QByteArray> names;
    while (const dirent* entry = readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    }
    closedir(dir);
    // all_of stops at the first child that fails, so names after it keep their owner.
    return std::all_of(
        names.cbegin(), names.cend(), [&](const QByteArray& name) { return giveTree(path + '/' + name, user); });
}
