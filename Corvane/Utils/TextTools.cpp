/*
 * Small text helpers: in-place replacement, a size in megabytes shown as MB or G, percent encoding
 * of UTF-8 text, and AES with Base64 through StringHelper, UTF-8 in and out.
 */
#include "Utils/TextTools.h"

#include <QUrl>

#include "core/StringHelper.h"

namespace {
constexpr double kMegabytesPerGigabyte = 1024.0;
constexpr int kSizeDecimals = 2;
} // namespace

void replaceAll(QString& text, const QString& before, const QString& after)
{
    if (before.isEmpty())
        return;
    // Each search restarts at 0, so a match formed by a replacement and its neighbours is replaced
    // too: "aab" with "ab" to "b" becomes "ab", then "b".
    for (int at = text.indexOf(before, 0, Qt::CaseSensitive); at >= 0; at = text.indexOf(before, 0, Qt::CaseSensitive))
        text.replace(at, before.size(), after);
}

QString formatSizeText(double megabytes)
{
    // 1536 is above 1024, so it shows 1536 / 1024 as "1.50G"; exactly 1024 stays "1024.00MB".
    if (megabytes > kMegabytesPerGigabyte)
        return QStringLiteral("%1G").arg(megabytes / kMegabytesPerGigabyte, 0, 'f', kSizeDecimals);
    return QStringLiteral("%1MB").arg(megabytes, 0, 'f', kSizeDecimals);
}

QString urlEncodeText(const QString& text)
{
    // Letters, digits and -._~ are kept; every other UTF-8 byte becomes %XX.
    return QString::fromUtf8(QUrl::toPercentEncoding(text));
}
QString urlDecodeText(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QString aesEncryptText(const QString& text, const char* key)
{
    return QString::fromStdString(StringHelper::aesEncryptBase64(text.toUtf8().toStdString(), key));
}

QString aesDecryptText(const QString& text, const char* key)
{
    // Empty input returns empty without calling the decryption.
    if (text.isEmpty())
        return QString();
    return QString::fromUtf8(
        QByteArray::fromStdString(StringHelper::aesDecryptBase64(text.toUtf8().toStdString(), key)));
}
