/*
 * Registers the archiver whose path InitManager gives as the program for thirteen fixed archive
 * extensions, through the Kelvane class.
 */
#include "install/ArchiveAssociations.h"

#include "Kelvane.h"
#include "settings/InitManager.h"

#include <QHash>
#include <QString>

void registerArchiveAssociations()
{
    const QStringList extensions {QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"),
        QStringLiteral("bz2"), QStringLiteral("gz"), QStringLiteral("lzh"), QStringLiteral("iso"),
        QStringLiteral("deb"), QStringLiteral("rpm"), QStringLiteral("tar"), QStringLiteral("dmg"),
        QStringLiteral("wim"), QStringLiteral("001")};
    QHash<int, QString> types;
    QHash<int, bool> flags;
    // Both tables use the list index as key, so id 0 pairs "zip" with its flag and id 12 pairs
    // "001" with its flag. Every flag is true.
    for (int id = 0; id < extensions.size(); ++id) {
        types.insert(id, extensions.at(id));
        flags.insert(id, true);
    }
    Kelvane kelvane(flags, types, nullptr);
    QString appPath = InitManager::instance()->archiverExePath();
    // The path is set before registerExtRelations() runs. It is first turned into backslash form,
    // since Qt paths use forward slashes.
    kelvane.setAppPath(appPath.replace(QLatin1Char('/'), QLatin1Char('\\')));
    kelvane.registerExtRelations();
}
