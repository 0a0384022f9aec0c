/*
 * Keeps one process-wide loader state, guarded by a mutex, that holds the library file name and
 * the resolved entry points. api() resolves on demand and caches only a complete set, so a failed
 * load is retried on the next call. setLibraryFileName clears the cache, so the next api() loads
 * the new name.
 */
#include "MediaInfoLibrary.h"

#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

namespace {
const char* const kDefaultLibrary = "libmediainfo.so.0";

struct LoaderState
{
    QMutex mutex;
    QString fileName = QString::fromLatin1(kDefaultLibrary);
    MediaInfoApi api;
};

LoaderState& state()
{
    // A function-local static is built on first use, and its construction is thread-safe.
    static LoaderState instance;
    return instance;
}

MediaInfoApi resolve(const QString& fileName)
{
    // The library stays loaded for the life of the process: its handles may outlive any one call.
    QLibrary library(fileName);
    MediaInfoApi api;
    if (!library.load())
        return api;
    api.create = reinterpret_cast<MediaInfoApi::NewFn>(library.resolve("MediaInfo_New"));
    api.open = reinterpret_cast<MediaInfoApi::OpenFn>(library.resolve("MediaInfo_Open"));
    api.get = reinterpret_cast<MediaInfoApi::GetFn>(library.resolve("MediaInfo_Get"));
    api.close = reinterpret_cast<MediaInfoApi::CloseFn>(library.resolve("MediaInfo_Close"));
    api.destroy = reinterpret_cast<MediaInfoApi::DeleteFn>(library.resolve("MediaInfo_Delete"));
    // A partly resolved set counts as none, so no caller ever sees some entry points without the
    // others.
    if (!api.isValid())
        return MediaInfoApi();
    return api;
}
} // namespace

MediaInfoApi MediaInfoLibrary::api()
{
    LoaderState& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.api.isValid())
        s.api = resolve(s.fileName);
    return s.api;
}

QString MediaInfoLibrary::unavailableText()
{
    return QStringLiteral("Unable to load MediaInfo.dll");
}

void MediaInfoLibrary::setLibraryFileName(const QString& fileName)
{
    LoaderState& s = state();
    QMutexLocker lock(&s.mutex);
    s.fileName = fileName;
    s.api = MediaInfoApi();
}

QString MediaInfoLibrary::libraryFileName()
{
    LoaderState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.fileName;
}
