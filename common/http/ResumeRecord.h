#pragma once

#include <QString>
#include <QtGlobal>

// What the bytes of a partial download are: the address they came from and the version of the file they belong
// to (its validators and whole length). Kept beside the file as "<file>.resume" while the download is
// unfinished, and written before the first byte, so a file without a record for its address is never taken for
// a partial download of it.
class ResumeRecord
{
public:
    QString url;
    QString etag;
    QString lastModified;
    // Length of the whole file; -1 when the server did not say.
    qint64 total = -1;

    static QString pathFor(const QString& file);
    // False when there is no readable record.
    static bool load(const QString& file, ResumeRecord* record);
    bool save(const QString& file) const;
    static void remove(const QString& file);

    // Whether the server named this version (ETag or Last-Modified). Without that, bytes of it cannot be told
    // from bytes of a later version of the same length, so they are never continued.
    bool hasValidator() const;
    // The validator an If-Range header may carry: a strong ETag, else Last-Modified, else empty (a weak ETag
    // must not be sent in If-Range).
    QString ifRange() const;
};
