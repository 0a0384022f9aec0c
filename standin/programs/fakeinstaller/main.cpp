// Stand-in for a driver installer (DPInst) or setup program inside a driver package. It records
// its start, then installs the printer drivers its folder holds: every *.inf below the working
// folder adds the driver it names ("DriverName = ..." line, else the file's base name) to the
// machine's "printerDrivers". A "fake-installer.json" in the folder can set "exitCode", "stdout",
// "stderr", "hang" (never end) and "ask" (ask on standard output whether to go on and wait for the
// answer on standard input; no answer, end of input, ends it with exit code 2), for the installer
// behaviours a package may show.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include "Journal.h"
#include "Machine.h"
#include "ShellExecution.h"

namespace {
QString driverName(const QString& infPath)
{
    QFile file(infPath);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression line(
            QStringLiteral("^\\s*DriverName\\s*=\\s*(.+?)\\s*$"), QRegularExpression::CaseInsensitiveOption);
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QRegularExpressionMatch match = line.match(in.readLine());
            if (match.hasMatch())
                return match.captured(1);
        }
    }
    return QFileInfo(infPath).completeBaseName();
}

QStringList infFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.inf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = QDir::currentPath();
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    WinSim::Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), program},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(app.arguments().mid(1))},
            {QStringLiteral("folder"), folder}, {QStringLiteral("elevated"), WinSim::isProcessElevated()}});

    QJsonObject behaviour;
    QFile settings(folder + QStringLiteral("/fake-installer.json"));
    if (settings.open(QIODevice::ReadOnly))
        behaviour = QJsonDocument::fromJson(settings.readAll()).object();

    for (const QString& inf : infFiles(folder)) {
        const QString name = driverName(inf);
        const bool added = WinSim::Machine::modify([&](QJsonObject& root) {
            QJsonArray drivers = root.value(QStringLiteral("printerDrivers")).toArray();
            for (const QJsonValue& driver : drivers) {
                if (driver.toObject().value(QStringLiteral("Name")).toString() == name)
                    return false;
            }
            drivers.append(QJsonObject {{QStringLiteral("Name"), name},
                {QStringLiteral("InfName"), QFileInfo(inf).fileName()}, {QStringLiteral("installedBy"), program}});
            root.insert(QStringLiteral("printerDrivers"), drivers);
            return true;
        });
        if (added)
            WinSim::Journal::append(
                QStringLiteral("driver.install"), {{QStringLiteral("name"), name}, {QStringLiteral("inf"), inf}});
    }

    QTextStream(stdout) << behaviour.value(QStringLiteral("stdout")).toString();
    QTextStream(stderr) << behaviour.value(QStringLiteral("stderr")).toString();
    if (behaviour.value(QStringLiteral("ask")).toBool()) {
        QTextStream(stdout) << "Continue? [y/n] " << Qt::flush;
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly) || input.readLine().trimmed() != "y")
            return 2;
    }
    if (behaviour.value(QStringLiteral("hang")).toBool()) {
        for (;;)
            QThread::sleep(1);
    }
    return behaviour.value(QStringLiteral("exitCode")).toInt();
}
