#include "ProgramMap.h"

#include "Machine.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace WinSim {
namespace {
// Windows program names (lower case, without ".exe") and their stand-ins.
const char* const kPrograms[][2] = {
    {"cmd", "cmd"},
    {"tasklist", "tasklist"},
    {"rundll32", "rundll32"},
    {"printui", "printui"},
};

QString libraryDir()
{
    Dl_info info;
    // Asks the loader which file holds ensureComspec, so the folder found is the one this library
    // was loaded from.
    if (::dladdr(reinterpret_cast<void*>(&ProgramMap::ensureComspec), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

struct ComspecSetter
{
    ComspecSetter() { ProgramMap::ensureComspec(); }
};
// Constructed during static initialisation, so COMSPEC is set before any caller of the library
// runs.
const ComspecSetter g_comspecSetter;
} // namespace

QString ProgramMap::programsDir()
{
    const QString fromEnv = qEnvironmentVariable("WINSIM_PROGRAMS");
    return fromEnv.isEmpty() ? libraryDir() : fromEnv;
}

QString ProgramMap::program(const QString& windowsProgram)
{
    // For example "C:\Windows\System32\CMD.EXE" keeps only "CMD.EXE", which the next two steps
    // turn into "cmd".
    QString name = QString(windowsProgram).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
    name = name.toLower();
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    for (const auto& entry : kPrograms) {
        if (name == QLatin1String(entry[0]))
            return programsDir() + QLatin1Char('/') + QLatin1String(entry[1]);
    }
    return QString();
}

QString ProgramMap::path(const QString& windowsPath)
{
    QString path = QString(windowsPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Matches "C:" alone or followed by '/', so a drive-relative "C:foo" is returned unchanged
    // apart from its separators.
    static const QRegularExpression drive(QStringLiteral("^([A-Za-z]):(/|$)"));
    const QRegularExpressionMatch match = drive.match(path);
    if (!match.hasMatch())
        return path;
    QString root = qEnvironmentVariable("WINSIM_ROOT");
    if (root.isEmpty())
        root = QFileInfo(Machine::path()).absolutePath() + QStringLiteral("/winroot");
    // For "d:\a\..\b" the match takes "d:/", so this builds "<root>/D/a/../b", which cleanPath
    // reduces to "<root>/D/b".
    return QDir::cleanPath(
        root + QLatin1Char('/') + match.captured(1).toUpper() + QLatin1Char('/') + path.mid(match.capturedLength()));
}

void ProgramMap::ensureComspec()
{
    if (!qEnvironmentVariableIsEmpty("COMSPEC"))
        return;
    const QString dir = programsDir();
    if (!dir.isEmpty())
        qputenv("COMSPEC", QFile::encodeName(dir + QStringLiteral("/cmd")));
}
} // namespace WinSim
