#pragma once

#include "brivo_global.h"

#include <QString>
#include <QStringList>

// Path, file-name and size helpers. Stateless: safe from any thread.
namespace FileInfoHelper {
// "1.50GB", "12.00MB", "3.25KB"; sizes up to 1024 bytes (and negative ones) give "0KB".
BRIVO_EXPORT QString formatSize(qint64 size);
// Last component of a path written with "/" or "\".
BRIVO_EXPORT QString getFileName(QString path);
// Everything before the last separator, always with "/".
BRIVO_EXPORT QString getFileDir(QString path);
// The path in double quotes, for command lines.
BRIVO_EXPORT QString formatPath(const QString& path);
// Entries of dir matching the filters, as full paths, sorted by name ignoring case.
BRIVO_EXPORT QStringList getDirFileList(const QString& dir, const QStringList& nameFilters);
// Creates the folder with all missing parents; true when it exists afterwards.
BRIVO_EXPORT bool createDir(const QString& path);
// Not empty, at most 255 characters and none of \ / : * ? " < > |.
BRIVO_EXPORT bool isValidFileName(const QString& name);
} // namespace FileInfoHelper
