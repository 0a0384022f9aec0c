#pragma once

#include <QString>

// Replaces every occurrence, searching again from the start each time; after must not contain before.
void replaceAll(QString& text, const QString& before, const QString& after);
// "1.50G" above 1024 MB, else "0.50MB".
QString formatSizeText(double megabytes);
QString urlEncodeText(const QString& text);
QString urlDecodeText(const QString& text);
QString aesEncryptText(const QString& text, const char* key);
QString aesDecryptText(const QString& text, const char* key);
