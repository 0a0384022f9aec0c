#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How the names in a zip archive read. An entry flagged UTF-8 (or carrying an Info-ZIP Unicode path
// that matches its name) is UTF-8; any other name is GBK, the code page of the Chinese Windows
// packers that made most driver packages.
class ZipNameCodec
{
public:
    static QString decode(const QByteArray& raw, bool utf8);
    // A name as it stands on disk, for messages: UTF-8 when it is valid UTF-8, else its GBK reading, with
    // each byte that reads as nothing (a lone lead byte) or as a replacement character, and each backslash,
    // shown as \xHH, so that the name shown is the real one.
    static QString readName(const QByteArray& raw);

    // The 7-Zip program writes such names here as their raw bytes. Renames every entry below folder
    // whose name is no UTF-8 to its GBK reading; returns why an entry could not be renamed, one text
    // each, with the readable names of its folders: an entry of that name already there, or (by its own
    // name as readName gives it) an entry none of whose bytes read.
    static QStringList renameGbkNamesBelow(const QString& folder);
};
