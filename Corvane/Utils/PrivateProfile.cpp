#include "Utils/PrivateProfile.h"

#include <algorithm>

#include <QFile>
#include <QString>
#include <QStringList>

namespace {
QString nativePath(const std::wstring& path)
{
    return QString::fromStdWString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isSection(const QString& line, QString* name)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')) || !trimmed.endsWith(QLatin1Char(']')))
        return false;
    *name = trimmed.mid(1, trimmed.size() - 2).trimmed();
    return true;
}

bool isKey(const QString& line, const QString& key, QString* value)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    *value = line.mid(eq + 1).trimmed();
    return true;
}
} // namespace

unsigned long PrivateProfile::getString(const std::wstring& section, const std::wstring& key,
    const std::wstring& defaultValue, wchar_t* buffer, unsigned long size, const std::wstring& path)
{
    if (!buffer || size == 0)
        return 0;
    std::wstring result = defaultValue;
    const QString wantedSection = QString::fromStdWString(section);
    const QString wantedKey = QString::fromStdWString(key);
    bool inSection = false;
    for (const QString& line : readLines(nativePath(path))) {
        QString name;
        QString value;
        if (isSection(line, &name))
            inSection = name.compare(wantedSection, Qt::CaseInsensitive) == 0;
        else if (inSection && isKey(line, wantedKey, &value)) {
            result = value.toStdWString();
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
    QStringList lines = readLines(filePath);
    const QString wantedSection = QString::fromStdWString(section);
    const QString wantedKey = QString::fromStdWString(key);
    const QString entry = wantedKey + QLatin1Char('=') + QString::fromStdWString(value);

    int sectionLine = -1;
    int insertAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        QString old;
        if (isSection(lines[i], &name)) {
            if (sectionLine >= 0)
                break;
            if (name.compare(wantedSection, Qt::CaseInsensitive) == 0) {
                sectionLine = i;
                insertAt = i + 1;
            }
        } else if (sectionLine >= 0) {
            if (isKey(lines[i], wantedKey, &old)) {
                lines[i] = entry;
                insertAt = -2;
                break;
            }
            if (!lines[i].trimmed().isEmpty())
                insertAt = i + 1;
        }
    }
    if (sectionLine < 0) {
        lines << QLatin1Char('[') + wantedSection + QLatin1Char(']') << entry;
    } else if (insertAt >= 0) {
        lines.insert(insertAt, entry);
    }

    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) >= 0;
}
