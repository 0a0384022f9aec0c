// Stand-in for the add-printer helper "Tandrel": journals its start (arguments, folder and whether it
// runs elevated) and ends; the real helper's own work lies outside the system.
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>

#include "Journal.h"
#include "ShellExecution.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    WinSim::Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), QStringLiteral("Tandrel")},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(app.arguments().mid(1))},
            {QStringLiteral("folder"), QDir::currentPath()},
            {QStringLiteral("elevated"), WinSim::isProcessElevated()}});
    return 0;
}
