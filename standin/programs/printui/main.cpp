// Stand-in for the add-printer wizard (printui.exe /il, /im). The wizard "finishes" with the
// printer the machine holds under "printui"/"addPrinter", if any: that printer joins the printer
// list once; without one the user closed the wizard and nothing changes.
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>

#include "Journal.h"
#include "Machine.h"
#include "ShellExecution.h"
#include "WmiRepository.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    WinSim::Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), QStringLiteral("printui")},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(args)},
            {QStringLiteral("folder"), QDir::currentPath()},
            {QStringLiteral("elevated"), WinSim::isProcessElevated()}});
    QString added;
    WinSim::Machine::modify([&](QJsonObject& root) {
        QJsonObject wizard = root.value(QStringLiteral("printui")).toObject();
        const QJsonObject printer = wizard.value(QStringLiteral("addPrinter")).toObject();
        const QString name = printer.value(QStringLiteral("Name")).toString();
        if (name.isEmpty() || WinSim::WmiRepository::findPrinter(root, name) >= 0)
            return false;
        QJsonArray printers = root.value(QStringLiteral("printers")).toArray();
        printers.append(printer);
        root.insert(QStringLiteral("printers"), printers);
        wizard.remove(QStringLiteral("addPrinter"));
        root.insert(QStringLiteral("printui"), wizard);
        added = name;
        return true;
    });
    if (!added.isEmpty())
        WinSim::Journal::append(QStringLiteral("printer.add"), {{QStringLiteral("printer"), added}});
    return 0;
}
