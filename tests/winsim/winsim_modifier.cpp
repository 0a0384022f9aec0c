// Helper process for the store tests: changes the machine named by WINSIM_MACHINE from a second
// program. Usage: winsim_modifier <count> <journal-kind>
#include "Journal.h"
#include "Machine.h"

#include <QCoreApplication>
#include <QJsonObject>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const int count = args.at(1).toInt();
    const QString kind = args.at(2);
    for (int i = 0; i < count; ++i) {
        const bool ok = WinSim::Machine::modify([](QJsonObject& root) {
            root.insert(QStringLiteral("counter"), root.value(QStringLiteral("counter")).toInt() + 1);
            return true;
        });
        if (!ok)
            return 1;
        if (!WinSim::Journal::append(kind, {{QStringLiteral("i"), i}}))
            return 1;
    }
    return 0;
}
