/*
 * Writes this archive type's registry keys and points each archive extension at it or takes it
 * back. registerExtRelations fills the type's key only when it is empty, and then runs
 * forceRegisterExtRelations. That method goes over the flag table and, for each type id, either
 * associates the extension or takes it back. After each change the shell is told that associations
 * changed. If the type's key is still empty after the writes, the host is started again with the
 * "runas" verb, unless it already runs as administrator.
 */
#include "Kelvane.h"

#include "RegistrySettings.h"
#include "Shell.h"
#include "WinError.h"

#include <string>

#include <QCoreApplication>
#include <QDebug>

namespace {
const QString ProgId = QStringLiteral("File7z");
const QString ProgIdKeyFormat = QStringLiteral("HKEY_CLASSES_ROOT\\%1\\");
const QString ClassesRoot = QStringLiteral("HKEY_CLASSES_ROOT\\");
const QString UserClasses = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Classes\\");
const QString FileExts
    = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\");
const QString OpenWithProgids = QStringLiteral("OpenWithProgids");
// ShellExecuteW reports success with a value above 32; a value of 32 or less is an error code.
constexpr WinSim::INT_PTR ShellExecuteErrorLimit = 32;

// Registry and shell paths need backslashes, so every '/' becomes '\'. The argument is taken by
// value, so the caller's string is not changed.
QString backslashes(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Tells the shell that file associations changed, so that it picks up the new icons and open
// commands.
void notifyShell()
{
    WinSim::SHChangeNotify(WinSim::SHCNE_ASSOCCHANGED, WinSim::SHCNF_IDLIST, nullptr, nullptr);
}
} // namespace

Kelvane::Kelvane(const QHash<int, bool>& flags, const QHash<int, QString>& extensions, QObject* parent)
    : QObject(parent)
    , flagHash(flags)
    , archTypeHash(extensions)
{
}

Kelvane::~Kelvane() = default;

void Kelvane::setAppPath(const QString& path)
{
    appPath = path;
}

QString Kelvane::getAppPath() const
{
    return appPath;
}

void Kelvane::setFlagHash(const QHash<int, bool>& flags)
{
    flagHash = flags;
}

QHash<int, bool> Kelvane::getFlagHash() const
{
    return flagHash;
}

void Kelvane::setArchTypeHash(const QHash<int, QString>& extensions)
{
    archTypeHash = extensions;
}

QHash<int, QString> Kelvane::getArchTypeHash() const
{
    return archTypeHash;
}

bool Kelvane::needExit() const
{
    return exitRequested;
}

void Kelvane::registerExtRelations()
{
    // An empty path means the host itself. It is stored in backslash form and used as both the
    // icon and the open command.
    if (appPath.isEmpty())
        appPath = backslashes(QCoreApplication::applicationFilePath());

    WinSim::RegistrySettings settings(ProgIdKeyFormat.arg(ProgId));
    // Only an empty key is filled, so a type registered earlier keeps its values and its
    // extensions are not rewritten on every run.
    if (settings.allKeys().isEmpty()) {
        qDebug() << "create regedit keys and values";
        settings.setValue(QStringLiteral("Application\\ApplicationDescription"), QStringLiteral("Quillmar"));
        settings.setValue(QStringLiteral("."), QStringLiteral("压缩包"));
        // No "URL Protocol" value: it would let any web page start the archiver with its own arguments.
        settings.setValue(QStringLiteral("DefaultIcon/."), appPath);
        // Quoted, so that a path with blanks is not split into another program and arguments.
        settings.setValue(
            QStringLiteral("shell/open/command/."), QLatin1Char('"') + appPath + QStringLiteral("\" \"-e -o ;%1\""));
        forceRegisterExtRelations();
    }

    // Keys present now, whether just written or left from before, mean nothing more is needed.
    // Still empty means the writes were refused.
    if (!settings.allKeys().isEmpty())
        return;
    // Refused with administrator rights already: another elevated copy would be refused the same
    // way and start the next one, without end.
    if (WinSim::IsUserAnAdmin()) {
        qDebug() << "registry refused although elevated";
        return;
    }
    // The registry refused the writes: start the host again with administrator rights.
    const QString hostPath = QCoreApplication::applicationFilePath();
    const QString file = backslashes(QStringLiteral("\"%1\"").arg(hostPath));
    // The working folder is the host's directory. The path is normalized to '/', cut at the last
    // '/', then turned back to backslashes; for example C:/App/host.exe gives C:\App.
    QString folder = hostPath;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    folder = backslashes(folder.left(folder.lastIndexOf(QLatin1Char('/'))));
    // The wide strings are kept in variables because ShellExecuteW takes raw pointers into them,
    // which must stay valid for the call.
    const std::wstring fileText = file.toStdWString();
    const std::wstring folderText = folder.toStdWString();
    const WinSim::HINSTANCE result = WinSim::ShellExecuteW(
        nullptr, L"runas", fileText.c_str(), nullptr, folderText.c_str(), WinSim::SW_SHOWNORMAL);
    // On success the elevated copy takes over and needExit() tells the host to quit. On failure
    // only the error is logged, and this copy keeps running.
    if (reinterpret_cast<WinSim::INT_PTR>(result) > ShellExecuteErrorLimit)
        exitRequested = true;
    else
        qDebug() << "launch error:" << WinSim::GetLastError();
}

void Kelvane::forceRegisterExtRelations()
{
    // Goes by the flag table's keys, so a type id found only in archTypeHash is left alone. The
    // order of a QHash is unspecified.
    const QList<int> keys = flagHash.keys();
    for (int key : keys) {
        const QString extension = archTypeHash.value(key);
        if (extension.isEmpty())
            continue; // no extension for this type: nothing to point at the file type
        // true associates the extension; false takes it back, but only if it now points at this
        // type (see removeFileRelation).
        if (flagHash.value(key))
            registerFileRelation(QLatin1Char('.') + extension);
        else
            removeFileRelation(QLatin1Char('.') + extension, extension + QStringLiteral(" archive"));
    }
}

void Kelvane::registerFileRelation(const QString& ext)
{
    {
        // Scoped, so that this settings object ends before the per-user key is written and the
        // shell is notified.
        WinSim::RegistrySettings settings(ClassesRoot + ext + QLatin1Char('\\'));
        settings.setValue(QStringLiteral("."), ProgId);
        // Listed before this type's OpenWithProgids entry is written. The cleanup below can then
        // only see that entry if an earlier registration left it.
        const QStringList keysBefore = settings.allKeys();
        settings.beginGroup(OpenWithProgids);
        settings.setValue(OpenWithProgids, ProgId);
        settings.endGroup();
        // For .zip and .png only, every other key containing OpenWithProgids is removed, which
        // leaves this type as the only open-with entry.
        if (ext == QLatin1String(".zip") || ext == QLatin1String(".png")) {
            const QString ownEntry = OpenWithProgids + QLatin1Char('/') + OpenWithProgids;
            for (const QString& key : keysBefore) {
                // Our own entry, left by an earlier registration, stays.
                if (key.contains(OpenWithProgids) && key != ownEntry)
                    settings.remove(key);
            }
        }
    }
    // Also written under the current user's classes, which take precedence over the machine-wide
    // classes for that user.
    WinSim::RegistrySettings userSettings(UserClasses + ext + QLatin1Char('\\'));
    userSettings.setValue(QStringLiteral("."), ProgId);
    notifyShell();
}

void Kelvane::removeFileRelation(const QString& ext, const QString& description)
{
    Q_UNUSED(description)
    WinSim::RegistrySettings settings(ClassesRoot + ext + QLatin1Char('\\'));
    // Takes back only an extension that points at this type; one that belongs to another program
    // is left as it is.
    if (settings.value(QStringLiteral(".")).toString() != ProgId)
        return;
    // The default value and both Explorer Progid values are set to empty rather than deleted.
    settings.setValue(QStringLiteral("."), QString());
    WinSim::RegistrySettings fileExts(FileExts + ext + QLatin1Char('\\'));
    fileExts.setValue(QStringLiteral("Progid"), QString());
    WinSim::RegistrySettings userChoice(FileExts + ext + QStringLiteral("\\UserChoice\\"));
    userChoice.setValue(QStringLiteral("Progid"), QString());
    notifyShell();
}
