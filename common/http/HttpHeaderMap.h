#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Response header lines by lower-case name. A name that repeats (redirects, interim responses) keeps the value
// of its last line.
class HttpHeaderMap : public QMap<QString, QString>
{
public:
    void parse(const QByteArray& raw);
    bool contains(const QString& name) const;
    QString value(const QString& name) const;
};
