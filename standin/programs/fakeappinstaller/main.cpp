// Stand-in for an application installer from Vistrel's download host, started under the installer's own name
// ("<app>-setup.exe", through the wrapper the host serves).
//
// With the argument "astart" it installs: it records its start, puts a program for the application under
// "C:\Program Files (x86)\<app>\<app>.exe" of the simulated machine and registers the application's uninstall
// entry (HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\<app>, "ExePath").
// A "<installer file>.json" beside the installer can set "softId", "register" (false: no entry), "seconds" (run
// that long first), "hang" (never end) and "exitCode".
//
// Without "astart" it is the installed application itself: it records its start and ends. Either way the start
// record carries the command interpreter ("ComSpec") that it was given.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "Journal.h"
#include "ShellExecution.h"
#include "ProgramMap.h"
#include "RegistrySettings.h"
#include "Shell.h"

namespace {
const QString kUninstallKey
    = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kInstallRoot = QStringLiteral("C:\\Program Files (x86)\\");

// The name the program was started under: the installer's file (or the installed program's).
QString startedAs(char* argv0)
{
    return QFile::decodeName(argv0);
}

void recordStart(const QString& program, const QStringList& arguments)
{
    WinSim::Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), QFileInfo(program).fileName()}, {QStringLiteral("path"), program},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
            {QStringLiteral("folder"), QDir::currentPath()}, {QStringLiteral("elevated"), WinSim::isProcessElevated()},
            // The command interpreter the program that started it hands on.
            {QStringLiteral("comSpec"), qEnvironmentVariable("ComSpec")}});
}

// "Lumen-setup.exe" installs "Lumen".
QString softIdOf(const QString& installer)
{
    QString name = QFileInfo(installer).fileName();
    for (const char* suffix : {".exe", "-setup", "_setup", "setup"}) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            name.chop(int(qstrlen(suffix)));
    }
    return name;
}

// The installed program: a small script that starts this program under the application's name.
bool placeProgram(const QString& windowsPath)
{
    const QString local = WinSim::ProgramMap::path(windowsPath);
    if (!QDir().mkpath(QFileInfo(local).absolutePath()))
        return false;
    QFile file(local);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString self = QCoreApplication::applicationFilePath();
    file.write("#!/bin/bash\nexec -a \"$0\" '" + QFile::encodeName(self) + "' \"$@\"\n");
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

int install(const QString& installer)
{
    QJsonObject behaviour;
    QFile settings(installer + QStringLiteral(".json"));
    if (settings.open(QIODevice::ReadOnly))
        behaviour = QJsonDocument::fromJson(settings.readAll()).object();
    const QString softId = behaviour.value(QStringLiteral("softId")).toString(softIdOf(installer));

    const int seconds = behaviour.value(QStringLiteral("seconds")).toInt();
    for (int i = 0; i < seconds; ++i)
        QThread::sleep(1);
    if (behaviour.value(QStringLiteral("hang")).toBool()) {
        for (;;)
            QThread::sleep(1);
    }

    if (behaviour.value(QStringLiteral("register")).toBool(true) && !softId.isEmpty()) {
        const QString program = kInstallRoot + softId + QLatin1Char('\\') + softId + QStringLiteral(".exe");
        if (!placeProgram(program))
            return 1;
        WinSim::RegistrySettings uninstall(kUninstallKey);
        uninstall.beginGroup(softId);
        uninstall.setValue(QStringLiteral("DisplayName"), softId);
        // The program's path as this machine's file system has it, so the caller can check and start it.
        uninstall.setValue(QStringLiteral("ExePath"), QStringLiteral("\"%1\"").arg(WinSim::ProgramMap::path(program)));
        uninstall.endGroup();
        if (uninstall.status() != QSettings::NoError)
            return 1;
    }
    return behaviour.value(QStringLiteral("exitCode")).toInt();
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString self = startedAs(argv[0]);
    const QStringList arguments = app.arguments().mid(1);
    recordStart(self, arguments);
    if (arguments.contains(QStringLiteral("astart")))
        return install(self);
    return 0;
}
