#pragma once

#include "brivo_global.h"

#include <QString>

#include <cstddef>

// Entry points of MediaInfo's C interface (wide-text flavour), found at run time.
struct MediaInfoApi
{
    using NewFn = void* (*)();
    using OpenFn = std::size_t (*)(void* handle, const wchar_t* file);
    using GetFn = const wchar_t* (*)(void* handle, int streamKind, std::size_t streamNumber, const wchar_t* parameter,
        int kindOfInfo, int kindOfSearch);
    using CloseFn = void (*)(void* handle);
    using DeleteFn = void (*)(void* handle);

    NewFn create = nullptr;
    OpenFn open = nullptr;
    GetFn get = nullptr;
    CloseFn close = nullptr;
    DeleteFn destroy = nullptr;

    bool isValid() const { return create && open && get && close && destroy; }
};

// Loads the MediaInfo library by name on first use; while it cannot be loaded, every use tries again.
class BRIVO_EXPORT MediaInfoLibrary
{
public:
    // MediaInfo's stream kinds and info kinds as its C interface numbers them.
    enum StreamKind { StreamVideo = 1, StreamImage = 5 };
    enum InfoKind { InfoName = 0, InfoText = 1 };

    // The entry points, or an invalid set when the library cannot be loaded.
    static MediaInfoApi api();
    // What every query answers while the library is missing.
    static QString unavailableText();
    // The library file to load; the next use loads it afresh. Lets tests point at a missing library.
    static void setLibraryFileName(const QString& fileName);
    static QString libraryFileName();
};
