#include "http/ResumeRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace {
const char kSuffix[] = ".resume";
const char kUrlKey[] = "url";
const char kEtagKey[] = "etag";
const char kLastModifiedKey[] = "lastModified";
const char kTotalKey[] = "total";
const char kWeakPrefix[] = "W/";
} // namespace

QString ResumeRecord::pathFor(const QString& file)
{
    return file + QLatin1String(kSuffix);
}

bool ResumeRecord::load(const QString& file, ResumeRecord* record)
{
    QFile in(pathFor(file));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue url = object.value(QLatin1String(kUrlKey));
    if (!url.isString())
        return false;
    // A whole number that fits, or the record is damaged; a fraction or a number beyond 64 bits reads as a
    // double here, and no such value may be cast.
    const QVariant total = object.value(QLatin1String(kTotalKey)).toVariant();
    if (total.userType() != QMetaType::LongLong || total.toLongLong() < -1)
        return false;
    record->url = url.toString();
    record->etag = object.value(QLatin1String(kEtagKey)).toString();
    record->lastModified = object.value(QLatin1String(kLastModifiedKey)).toString();
    record->total = total.toLongLong();
    return true;
}

bool ResumeRecord::save(const QString& file) const
{
    QJsonObject object;
    object.insert(QLatin1String(kUrlKey), url);
    object.insert(QLatin1String(kEtagKey), etag);
    object.insert(QLatin1String(kLastModifiedKey), lastModified);
    object.insert(QLatin1String(kTotalKey), QJsonValue(total));
    // Not forced to disk (that would cost every download a journal commit): a record lost or cut short by a
    // crash reads as none, and its file as not started here, which only costs a download from the start.
    QFile out(pathFor(file));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return out.write(text) == text.size() && out.flush();
}

void ResumeRecord::remove(const QString& file)
{
    QFile::remove(pathFor(file));
}

bool ResumeRecord::hasValidator() const
{
    return !etag.isEmpty() || !lastModified.isEmpty();
}

QString ResumeRecord::ifRange() const
{
    if (!etag.isEmpty() && !etag.startsWith(QLatin1String(kWeakPrefix)))
        return etag;
    return lastModified;
}
