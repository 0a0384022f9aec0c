#include "http/HttpHeaderMap.h"

#include <QStringList>

void HttpHeaderMap::parse(const QByteArray& raw)
{
    if (raw.isEmpty())
        return;
    // Read by its length: a NUL would end the text early and take every header after it along. HTTP has a
    // recipient take a NUL in a value as a space.
    QString text = QString::fromUtf8(raw.constData(), raw.size());
    text.replace(QChar::Null, QLatin1Char(' '));
    // Lines end in CRLF, or in a bare LF from some servers; trimming takes the CR.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        const int colon = line.indexOf(QLatin1Char(':'));
        // Status lines and blank lines have no colon; a colon first has no name.
        if (colon <= 0)
            continue;
        const QString name = line.left(colon).trimmed().toLower();
        insert(name, line.mid(colon + 1).trimmed());
    }
}

bool HttpHeaderMap::contains(const QString& name) const
{
    return QMap<QString, QString>::contains(name.toLower());
}

QString HttpHeaderMap::value(const QString& name) const
{
    return QMap<QString, QString>::value(name.toLower());
}
