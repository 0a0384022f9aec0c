/*
 * Answers questions about a media file by asking the run-time-loaded MediaInfo library for
 * parameters of the first video or image stream. Each public function maps its MediaType to a
 * stream kind, then calls readFirstStream. That function opens a fresh handle, reads each
 * requested parameter in order and releases the handle, answering with exactly one string per
 * parameter. Sizes come back as text and are turned into numbers by leadingNumber.
 */
#include "MediaHelper.h"

#include "MediaInfoLibrary.h"

#include <QStringList>

#include <climits>
#include <string>

namespace {
constexpr std::size_t kFirstStream = 0;

// One MediaInfo handle per call: create, open, read the parameters of the first stream, close, delete.
QStringList readFirstStream(const QString& path, MediaInfoLibrary::StreamKind kind, const QStringList& parameters)
{
    const MediaInfoApi api = MediaInfoLibrary::api();
    QStringList answers;
    // Without the library every parameter gets the unavailable text, so getMediaFormat then
    // returns that text rather than an empty string.
    if (!api.isValid()) {
        for (int i = 0; i < parameters.size(); ++i)
            answers.append(MediaInfoLibrary::unavailableText());
        return answers;
    }
    void* handle = api.create();
    if (!handle) {
        for (int i = 0; i < parameters.size(); ++i)
            answers.append(QString());
        return answers;
    }
    const std::wstring file = path.toStdWString();
    api.open(handle, file.c_str());
    for (const QString& parameter : parameters) {
        const std::wstring name = parameter.toStdWString();
        const wchar_t* answer
            = api.get(handle, kind, kFirstStream, name.c_str(), MediaInfoLibrary::InfoText, MediaInfoLibrary::InfoName);
        // A null answer becomes an empty string, keeping the answers aligned with the parameters
        // by position.
        answers.append(answer ? QString::fromWCharArray(answer) : QString());
    }
    api.close(handle);
    api.destroy(handle);
    return answers;
}

bool streamKindOf(MediaHelper::MediaType type, MediaInfoLibrary::StreamKind* kind)
{
    switch (type) {
    case MediaHelper::Video:
        *kind = MediaInfoLibrary::StreamVideo;
        return true;
    case MediaHelper::Image:
        *kind = MediaInfoLibrary::StreamImage;
        return true;
    }
    // Reached only for a value outside the enum, such as an int 2 cast to MediaType.
    return false;
}

// Leading decimal digits of the answer; anything else, or a value beyond int, reads as 0.
int leadingNumber(const QString& answer)
{
    qint64 value = 0;
    for (const QChar c : answer) {
        // Reading stops at the first non-digit: "1920 pixels" gives 1920, while a leading space or
        // sign gives 0.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        // The loop stops as soon as the value passes INT_MAX, so the qint64 never comes near
        // overflow.
        if (value > INT_MAX)
            return 0;
    }
    return int(value);
}
} // namespace

namespace MediaHelper {
QString getMediaFormat(const QString& path, MediaHelper::MediaType type)
{
    MediaInfoLibrary::StreamKind kind;
    if (!streamKindOf(type, &kind))
        return QString();
    return readFirstStream(path, kind, {QStringLiteral("Format")}).value(0);
}

QSize getMediaSize(const QString& path, MediaHelper::MediaType type)
{
    MediaInfoLibrary::StreamKind kind;
    if (!streamKindOf(type, &kind))
        return QSize(0, 0);
    const QStringList answers = readFirstStream(path, kind, {QStringLiteral("Width"), QStringLiteral("Height")});
    // value() gives an empty string when the list is short, and leadingNumber reads that as 0.
    return QSize(leadingNumber(answers.value(0)), leadingNumber(answers.value(1)));
}

bool isX265Codec(const QString& path)
{
    // An exact match is needed, so an empty answer or the unavailable text gives false.
    return readFirstStream(path, MediaInfoLibrary::StreamVideo, {QStringLiteral("Format")}).value(0)
        == QLatin1String("HEVC");
}
} // namespace MediaHelper
