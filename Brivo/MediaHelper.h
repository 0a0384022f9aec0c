#pragma once

#include "brivo_global.h"

#include <QSize>
#include <QString>

// Format and picture size of video and image files, read through MediaInfo.
namespace MediaHelper {
enum MediaType : int { Video = 0, Image = 1 };

// "Format" of the first stream of that kind; empty for an unknown type or an unreadable file.
BRIVO_EXPORT QString getMediaFormat(const QString& path, MediaHelper::MediaType type);
// Width and height of the first stream of that kind; (0, 0) when unknown.
BRIVO_EXPORT QSize getMediaSize(const QString& path, MediaHelper::MediaType type);
// Whether the first video stream is HEVC.
BRIVO_EXPORT bool isX265Codec(const QString& path);
} // namespace MediaHelper
