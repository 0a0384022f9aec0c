#include "Kelvane.h"

#include <QCoreApplication>
#include <QTextStream>

// Registers the zip association for itself, as a host of the library does, and reports
// whether it must quit for an elevated copy.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Kelvane kelvane({{0, true}}, {{0, QStringLiteral("zip")}});
    kelvane.registerExtRelations();
    // The elevated copy shares this output: each line names its process.
    QTextStream(stdout) << QCoreApplication::applicationPid() << " needExit=" << (kelvane.needExit() ? 1 : 0)
                        << Qt::endl;
    return 0;
}
