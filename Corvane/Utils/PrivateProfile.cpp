#include "Utils/PrivateProfile.h"

#include <algorithm>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

namespace {
const QByteArray kLineBreak = QByteArrayLiteral("\r\n");

QString nativePath(const std::wstring& path)
{
    return QString::fromStdWString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// One line of the file as byte positions: its text runs from begin to end (without the line break), the next
// line starts at next. Only LF ends a line; the CR of a CR LF belongs to the break, any other CR to the text.
struct Line
{
    int begin = 0;
    int end = 0;
    int next = 0;
};

std::vector<Line> splitLines(const QByteArray& bytes)
{
    std::vector<Line> lines;
    int begin = 0;
    while (begin < bytes.size()) {
        const int lf = bytes.indexOf('\n', begin);
        Line line;
        line.begin = begin;
        line.next = lf < 0 ? bytes.size() : lf + 1;
        line.end = lf < 0 ? bytes.size() : (lf > begin && bytes.at(lf - 1) == '\r' ? lf - 1 : lf);
        lines.push_back(line);
        begin = line.next;
    }
    return lines;
}

// The file's bytes, every one of them (NUL bytes and bytes that are not UTF-8 included); empty when there is no
// file. False when a file is there but cannot be read.
bool readBytes(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return !QFileInfo::exists(path);
    *bytes = file.readAll();
    return file.error() == QFile::NoError;
}

QString text(const QByteArray& bytes, int begin, int end)
{
    return QString::fromUtf8(bytes.constData() + begin, end - begin);
}

bool isSection(const QByteArray& bytes, const Line& line, QString* name)
{
    const QByteArray trimmed = bytes.mid(line.begin, line.end - line.begin).trimmed();
    if (!trimmed.startsWith('[') || !trimmed.endsWith(']'))
        return false;
    *name = text(trimmed, 1, trimmed.size() - 1).trimmed();
    return true;
}

// True when the line sets key; value gets the bytes after "=", trimmed.
bool isKey(const QByteArray& bytes, const Line& line, const QString& key, QByteArray* value)
{
    const int eq = bytes.indexOf('=', line.begin);
    if (eq < 0 || eq >= line.end || text(bytes, line.begin, eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    *value = bytes.mid(eq + 1, line.end - eq - 1).trimmed();
    return true;
}

bool sameName(const QString& a, const std::wstring& b)
{
    return a.compare(QString::fromStdWString(b), Qt::CaseInsensitive) == 0;
}

// Written aside and put in place whole, so that a failed write leaves the file as it was; in a folder that takes
// no new file, written in place.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
} // namespace

unsigned long PrivateProfile::getString(const std::wstring& section, const std::wstring& key,
    const std::wstring& defaultValue, wchar_t* buffer, unsigned long size, const std::wstring& path)
{
    if (!buffer || size == 0)
        return 0;
    std::wstring result = defaultValue;
    QByteArray bytes;
    readBytes(nativePath(path), &bytes);
    const QString wantedKey = QString::fromStdWString(key);
    bool inSection = false;
    for (const Line& line : splitLines(bytes)) {
        QString name;
        QByteArray value;
        if (isSection(bytes, line, &name))
            inSection = sameName(name, section);
        else if (inSection && isKey(bytes, line, wantedKey, &value)) {
            result = QString::fromUtf8(value.constData(), value.size()).toStdWString();
            break;
        }
    }
    const unsigned long count = std::min<unsigned long>(result.size(), size - 1);
    std::copy_n(result.begin(), count, buffer);
    buffer[count] = L'\0';
    return count;
}

bool PrivateProfile::writeString(
    const std::wstring& section, const std::wstring& key, const std::wstring& value, const std::wstring& path)
{
    const QString filePath = nativePath(path);
    QByteArray bytes;
    if (!readBytes(filePath, &bytes))
        return false;
    const QString wantedKey = QString::fromStdWString(key);
    const QByteArray entry = (wantedKey + QLatin1Char('=') + QString::fromStdWString(value)).toUtf8();

    // Only the key's own line changes, or one line (with its section line when that is missing too) is added;
    // every other byte of the file stays as it was.
    bool inSection = false;
    bool sectionFound = false;
    int insertAt = bytes.size(); // after the section's last line that is not blank
    for (const Line& line : splitLines(bytes)) {
        QString name;
        QByteArray old;
        if (isSection(bytes, line, &name)) {
            if (inSection)
                break;
            inSection = sameName(name, section);
            if (inSection) {
                sectionFound = true;
                insertAt = line.next;
            }
        } else if (inSection) {
            if (isKey(bytes, line, wantedKey, &old))
                return writeBytes(filePath, bytes.replace(line.begin, line.end - line.begin, entry));
            if (!bytes.mid(line.begin, line.end - line.begin).trimmed().isEmpty())
                insertAt = line.next;
        }
    }
    QByteArray added = sectionFound ? QByteArray() : '[' + QString::fromStdWString(section).toUtf8() + ']' + kLineBreak;
    added += entry + kLineBreak;
    // A last line without its line break gets one before anything follows it.
    if (insertAt > 0 && bytes.at(insertAt - 1) != '\n')
        added.prepend(kLineBreak);
    return writeBytes(filePath, bytes.insert(insertAt, added));
}
