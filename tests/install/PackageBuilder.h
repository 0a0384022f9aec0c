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
// A script header followed by a zip archive: what 7-Zip opens as a self-extracting package.
bool writeSelfExtracting(const QString& path, const QList<Entry>& entries);
} // namespace PackageBuilder
