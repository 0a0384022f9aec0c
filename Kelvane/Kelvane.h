#pragma once

#include "kelvane_global.h"

#include <QHash>
#include <QObject>
#include <QString>

// Registers the archive file type "File7z" for an archiver program, points archive extensions
// at it or takes them back, and restarts the host elevated when the registry refuses the
// registration (once: a host that is elevated already is not restarted again). Host order:
// construct, setAppPath (or leave it empty for the host itself), registerExtRelations, then quit
// when needExit() is true.
class KELVANE_EXPORT Kelvane : public QObject
{
    Q_OBJECT

public:
    // flags: type id -> true to associate, false to take back; extensions: type id -> "zip".
    Kelvane(const QHash<int, bool>& flags, const QHash<int, QString>& extensions, QObject* parent = nullptr);
    ~Kelvane() override;

    void setAppPath(const QString& path);
    QString getAppPath() const;
    void setFlagHash(const QHash<int, bool>& flags);
    QHash<int, bool> getFlagHash() const;
    void setArchTypeHash(const QHash<int, QString>& extensions);
    QHash<int, QString> getArchTypeHash() const;
    // True once an elevated copy of the host has been started.
    bool needExit() const;

    // Registers the file type once (only into an empty key) together with every extension.
    void registerExtRelations();
    // Associates or takes back every extension of the tables.
    void forceRegisterExtRelations();
    // ext with its dot.
    void registerFileRelation(const QString& ext);
    void removeFileRelation(const QString& ext, const QString& description);

private:
    bool exitRequested = false;
    QHash<int, bool> flagHash;
    QString appPath;
    QHash<int, QString> archTypeHash;
};
