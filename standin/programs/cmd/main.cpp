// Stand-in command interpreter. It takes the command after /c or /k as the argument list it was
// given and never re-reads it as text: quotes, &, |, % and the like are plain characters here, so
// outside text in an argument cannot change what runs.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include "Journal.h"
#include "ProgramMap.h"
#include "ShellExecution.h"

namespace {
// Exit status for a command that cannot be resolved or started, including a failed detached start.
constexpr int kNotFoundExitCode = 1;

void recordStart(const QStringList& args)
{
    // Journals the full raw argument list, switches included, before any /c or /k is looked for.
    WinSim::Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), QStringLiteral("cmd")},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(args)},
            {QStringLiteral("folder"), QDir::currentPath()},
            {QStringLiteral("elevated"), WinSim::isProcessElevated()}});
}

// "ms-settings:printers", "http://..." and the like open through the shell; "C:\..." does not.
bool isShellTarget(const QString& target)
{
    // Needs a letter plus at least one more character before the colon, so "ms-settings:printers"
    // matches while the drive letter in "C:\Windows" does not.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(target).hasMatch() || target.endsWith(QLatin1String(".msc"), Qt::CaseInsensitive);
}

QString resolveProgram(const QString& name)
{
    // The program map wins; otherwise backslashes become slashes and the name is used as-is only
    // if absolute and executable, else an empty string means not found.
    const QString mapped = WinSim::ProgramMap::program(name);
    if (!mapped.isEmpty())
        return mapped;
    const QString local = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(local).isAbsolute() && QFileInfo(local).isExecutable())
        return local;
    return QString();
}

int notFound(const QString& name)
{
    QTextStream(stderr) << QStringLiteral("'%1' 不是内部或外部命令，也不是可运行的程序\n或批处理文件。\n").arg(name);
    return kNotFoundExitCode;
}

int openThroughShell(const QString& target)
{
    WinSim::Journal::append(QStringLiteral("shell.open"),
        {{QStringLiteral("target"), target}, {QStringLiteral("via"), QStringLiteral("cmd")}});
    return 0;
}

// start [title] [/options] target [arguments]: does not wait.
int startCommand(QStringList args)
{
    // Drops the empty title of start "" prog; a non-empty title is not dropped and would be taken
    // as the target.
    if (!args.isEmpty() && args.first().isEmpty())
        args.removeFirst();
    // Options such as /b or /wait are skipped and none is honoured.
    while (!args.isEmpty() && args.first().startsWith(QLatin1Char('/')))
        args.removeFirst();
    if (args.isEmpty())
        return 0;
    const QString target = args.takeFirst();
    if (isShellTarget(target))
        return openThroughShell(target);
    const QString program = resolveProgram(target);
    if (program.isEmpty())
        return notFound(target);
    return QProcess::startDetached(program, args) ? 0 : kNotFoundExitCode;
}

int runCommand(const QStringList& command)
{
    const QString name = command.first();
    const QStringList rest = command.mid(1);
    if (name.compare(QLatin1String("start"), Qt::CaseInsensitive) == 0)
        return startCommand(rest);
    if (isShellTarget(name))
        return openThroughShell(name);
    const QString program = resolveProgram(name);
    if (program.isEmpty())
        return notFound(name);
    QProcess process;
    // The child writes straight to this process's standard output and error.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, rest);
    // A program that fails to start is reported the same way as an unknown name.
    if (!process.waitForStarted())
        return notFound(name);
    process.waitForFinished(-1);
    return process.exitCode();
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    recordStart(args);
    // Finds the first /c or /k; e.g. "/d /c ping host" gives at 1 and the command "ping host",
    // while with neither, at ends at the list size and the command is empty.
    int at = 0;
    while (at < args.size() && args.at(at).compare(QLatin1String("/c"), Qt::CaseInsensitive) != 0
        && args.at(at).compare(QLatin1String("/k"), Qt::CaseInsensitive) != 0)
        ++at;
    const QStringList command = args.mid(at + 1);
    if (command.isEmpty())
        return 0;
    return runCommand(command);
}
