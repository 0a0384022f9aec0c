#include "PackageBuilder.h"

#include "TestSupport.h"

#include <archive.h>
#include <archive_entry.h>

#include <QFile>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace PackageBuilder {
Entry file(const QString& name, const QByteArray& data, int mode)
{
    return Entry {name, data, mode, QString()};
}

Entry link(const QString& name, const QString& target)
{
    return Entry {name, QByteArray(), 0777, target};
}

Entry folder(const QString& name)
{
    return Entry {name, QByteArray(), 0755, QString(), true};
}

QByteArray installerScript()
{
    return TestSupport::readFile(TestSupport::binDir() + QStringLiteral("/fake-installer.sh"));
}

Entry installer(const QString& name)
{
    return file(name, installerScript(), 0755);
}

bool writeZip(const QString& path, const QList<Entry>& entries)
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    bool ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Entry& item : entries) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.name.toUtf8().constData());
        if (item.isFolder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, mode_t(item.mode));
            archive_entry_set_size(entry, 0);
        } else if (!item.linkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink_utf8(entry, item.linkTarget.toUtf8().constData());
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, mode_t(item.mode));
            archive_entry_set_size(entry, item.data.size());
        }
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && !item.data.isEmpty())
            ok = archive_write_data(writer, item.data.constData(), size_t(item.data.size())) == item.data.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

bool writeSelfExtracting(const QString& path, const QList<Entry>& entries)
{
    const QString zipPath = path + QStringLiteral(".part.zip");
    if (!writeZip(zipPath, entries))
        return false;
    const QByteArray zip = TestSupport::readFile(zipPath);
    QFile::remove(zipPath);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write("#!/bin/sh\necho self-extracting package\nexit 0\n");
    out.write(zip);
    out.close();
    return out.setPermissions(out.permissions() | QFile::ExeOwner);
}
} // namespace PackageBuilder
