#include "install/ZipNameCodec.h"

#include <QFile>
#include <QTextCodec>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {
bool isUtf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

// Children before their folder, so that a renamed folder's path is no longer needed.
void renameBelow(int parentFd, const QByteArray& name, const QByteArray& path, QStringList& failures)
{
    const int fd = openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        return;
    }
    QList<QByteArray> names;
    QList<bool> folders;
    while (dirent* entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info;
        const bool isFolder = fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        names << name;
        folders << isFolder;
    }
    for (int i = 0; i < names.size(); ++i) {
        if (folders.at(i))
            renameBelow(fd, names.at(i), path + '/' + names.at(i), failures);
        if (isUtf8(names.at(i)))
            continue;
        const QByteArray utf8 = ZipNameCodec::decode(names.at(i), false).toUtf8();
        // Never over something already there: renameat2 with RENAME_NOREPLACE is not everywhere, so look first.
        struct stat existing;
        if (fstatat(fd, utf8.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
            || renameat(fd, names.at(i).constData(), fd, utf8.constData()) != 0)
            failures << QFile::decodeName(path) + QLatin1Char('/') + QString::fromUtf8(utf8);
    }
}
} // namespace

QString ZipNameCodec::decode(const QByteArray& raw, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(raw);
    static QTextCodec* const gbk = QTextCodec::codecForName("GBK");
    return gbk ? gbk->toUnicode(raw) : QString::fromLatin1(raw);
}

QString ZipNameCodec::readName(const QByteArray& raw)
{
    return decode(raw, isUtf8(raw));
}

QStringList ZipNameCodec::renameGbkNamesBelow(const QString& folder)
{
    QStringList failures;
    const QByteArray path = QFile::encodeName(folder);
    renameBelow(AT_FDCWD, path, path, failures);
    return failures;
}
