#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds the driver packages the tests install: zip archives written through libarchive
// (hostile names included), self-extracting packages and fake installers.
namespace PackageBuilder {
struct Entry
{
    QString name;
    QByteArray data;
    int mode = 0644;
    QString linkTarget; // set: a symbolic link
    bool isFolder = false;
};

Entry file(const QString& name, const QByteArray& data = QByteArray("data"), int mode = 0644);
Entry folder(const QString& name);
Entry link(const QString& name, const QString& target);
// A program that runs the stand-in installer under its own name, from its own folder
// (the shipped installer script; it finds the stand-in through WINSIM_PROGRAMS).
Entry installer(const QString& name);
QByteArray installerScript();

bool writeZip(const QString& path, const QList<Entry>& entries);

// An entry written byte for byte, for what libarchive's writer does not make: names in a legacy code
// page without the UTF-8 flag, other compression methods, wrong check sums.
struct RawEntry
{
    QByteArray name;
    QByteArray data; // what the entry unpacks to
    bool utf8 = false; // the UTF-8 flag
    quint32 unixMode = 0; // 0: made on Windows (no Unix mode)
    quint16 method = 8; // 0 stored, 8 deflated, else payload holds the compressed bytes
    QByteArray payload; // the compressed bytes for other methods
    bool wrongCrc = false;
    QByteArray unicodePath; // set: an Info-ZIP Unicode path field with this UTF-8 name
    // What the central directory says instead of the entry's own header, as a hostile package may.
    int directoryMethod = -1; // -1: the header's method
    qint64 directoryCompressedSize = -1; // -1: the payload's size
};
RawEntry rawFile(const QByteArray& name, const QByteArray& data = QByteArray("data"));
RawEntry rawLink(const QByteArray& name, const QByteArray& target);
bool writeRawZip(const QString& path, const QList<RawEntry>& entries);
bool writeSelfExtracting(const QString& path, const QList<RawEntry>& entries);
// A script header followed by a zip archive: what 7-Zip opens as a self-extracting package.
bool writeSelfExtracting(const QString& path, const QList<Entry>& entries);
} // namespace PackageBuilder
