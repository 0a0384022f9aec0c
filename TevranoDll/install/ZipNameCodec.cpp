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

QTextCodec* gbkCodec()
{
    static QTextCodec* const gbk = QTextCodec::codecForName("GBK");
    return gbk;
}

// The one character the GBK bytes read as; false when they read as none, several or a replacement one.
bool gbkCharacter(const char* bytes, int size, QString& character)
{
    if (!gbkCodec())
        return false;
    character = gbkCodec()->toUnicode(bytes, size);
    return character.size() == 1 && character.at(0) != QChar::ReplacementCharacter;
}

// The GBK reading of a name. Where a byte reads as nothing or as a replacement character, each such byte, and each
// backslash, is shown as \xHH, so that the form reads back to one name alone.
QString readableGbk(const QByteArray& raw)
{
    QString reading;
    QString escaped;
    bool whole = true;
    QString character;
    const auto hex = [](uchar byte) { return QStringLiteral("\\x%1").arg(QString::number(uint(byte), 16).toUpper()); };
    for (int at = 0; at < raw.size();) {
        const uchar byte = uchar(raw.at(at));
        if (byte < 0x80) {
            reading += QLatin1Char(char(byte));
            escaped += byte == '\\' ? hex(byte) : QString(QLatin1Char(char(byte)));
            ++at;
        } else if (at + 1 < raw.size() && gbkCharacter(raw.constData() + at, 2, character)) {
            reading += character;
            escaped += character;
            at += 2;
        } else if (gbkCharacter(raw.constData() + at, 1, character)) {
            reading += character;
            escaped += character;
            ++at;
        } else {
            whole = false;
            escaped += hex(byte);
            ++at;
        }
    }
    return whole ? reading : escaped;
}

struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

// Children before their folder, so that a renamed folder's path is no longer needed. shown is the folder's path
// for messages, in the readable form.
void renameBelow(int parentFd, const QByteArray& name, const QString& shown, QStringList& failures)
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
            renameBelow(fd, names.at(i), shown + QLatin1Char('/') + ZipNameCodec::readName(names.at(i)), failures);
        if (isUtf8(names.at(i)))
            continue;
        const QByteArray utf8 = ZipNameCodec::decode(names.at(i), false).toUtf8();
        // A name none of whose bytes read has no name to take: it is named as it stands.
        if (utf8.isEmpty()) {
            failures << QStringLiteral("name reads as nothing: %1/%2").arg(shown, ZipNameCodec::readName(names.at(i)));
            continue;
        }
        // Never over something already there: renameat2 with RENAME_NOREPLACE is not everywhere, so look first.
        struct stat existing;
        if (fstatat(fd, utf8.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
            || renameat(fd, names.at(i).constData(), fd, utf8.constData()) != 0)
            failures << QStringLiteral("entry already exists: %1/%2").arg(shown, QString::fromUtf8(utf8));
    }
}
} // namespace

QString ZipNameCodec::decode(const QByteArray& raw, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(raw);
    QTextCodec* const gbk = gbkCodec();
    return gbk ? gbk->toUnicode(raw) : QString::fromLatin1(raw);
}

QString ZipNameCodec::readName(const QByteArray& raw)
{
    return isUtf8(raw) ? QString::fromUtf8(raw) : readableGbk(raw);
}

QStringList ZipNameCodec::renameGbkNamesBelow(const QString& folder)
{
    QStringList failures;
    renameBelow(AT_FDCWD, QFile::encodeName(folder), folder, failures);
    return failures;
}
