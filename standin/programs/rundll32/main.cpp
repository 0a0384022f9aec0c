// Stand-in for rundll32. Knows the printer entry "printui.dll,PrintUIEntry": /k /n <printer>
// prints a test page (a job on that printer's queue), /il and /im open the add-printer wizard.
// Every other entry is only recorded.
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QTextStream>

#include "Journal.h"
#include "Machine.h"
#include "ProgramMap.h"
#include "ShellExecution.h"
#include "WmiRepository.h"

namespace {
constexpr int kFailedExitCode = 1;
const char* const kPrintUiEntry = "printui.dll,PrintUIEntry";

// Appends a one-page job to the named printer's queue inside one locked machine change, so the job
// id and the queue are read and written as one step.
int printTestPage(const QString& printerName)
{
    QString actualName;
    // modify writes only when the lambda returns true, so an unknown printer changes nothing;
    // printed is also false when the lock, the read or the write fails.
    const bool printed = WinSim::Machine::modify([&](QJsonObject& root) {
        QJsonArray printers = root.value(QStringLiteral("printers")).toArray();
        const int index = WinSim::WmiRepository::findPrinter(root, printerName);
        if (index < 0)
            return false;
        QJsonObject printer = printers.at(index).toObject();
        QJsonArray jobs = printer.value(QStringLiteral("jobs")).toArray();
        // The new id is one above the largest JobId in the queue, or 1 for an empty queue: ids 2
        // and 5 give 6.
        int nextId = 1;
        for (const QJsonValue& job : jobs)
            nextId = qMax(nextId, job.toObject().value(QStringLiteral("JobId")).toInt() + 1);
        jobs.append(QJsonObject {{QStringLiteral("JobId"), nextId},
            {QStringLiteral("Document"), QStringLiteral("测试页")}, {QStringLiteral("TotalPages"), 1}});
        printer.insert(QStringLiteral("jobs"), jobs);
        actualName = printer.value(QStringLiteral("Name")).toString();
        printers.replace(index, printer);
        root.insert(QStringLiteral("printers"), printers);
        return true;
    });
    // Journaled on success and failure alike, with the name as the caller gave it.
    WinSim::Journal::append(QStringLiteral("printer.testPage"),
        {{QStringLiteral("printer"), printerName}, {QStringLiteral("ok"), printed}});
    if (!printed) {
        QTextStream(stderr) << QStringLiteral("无法完成操作。打印机名称无效。\n");
        return kFailedExitCode;
    }
    return 0;
}

// Options are matched case-insensitively; /n takes the next option as the printer name, and a
// trailing /n with nothing after it is ignored.
int printUiEntry(const QStringList& options)
{
    bool testPage = false;
    QString printerName;
    bool nameGiven = false;
    for (int i = 0; i < options.size(); ++i) {
        const QString option = options.at(i).toLower();
        if (option == QLatin1String("/k")) {
            testPage = true;
        } else if (option == QLatin1String("/n") && i + 1 < options.size()) {
            printerName = options.at(++i);
            nameGiven = true;
        } else if (option == QLatin1String("/il") || option == QLatin1String("/im")) {
            // A wizard option ends parsing at once: the printui program runs with the lowercased
            // option, its exit code is returned, and later options are never read.
            return QProcess::execute(WinSim::ProgramMap::program(QStringLiteral("printui")), {option});
        }
    }
    // Only /k together with /n prints; any other mix does nothing and exits 0.
    if (testPage && nameGiven)
        return printTestPage(printerName);
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    WinSim::Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), QStringLiteral("rundll32")},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(args)},
            {QStringLiteral("folder"), QDir::currentPath()},
            {QStringLiteral("elevated"), WinSim::isProcessElevated()}});
    // Only the first argument is checked against the entry name; everything after it goes to
    // printUiEntry.
    if (!args.isEmpty() && args.first().compare(QLatin1String(kPrintUiEntry), Qt::CaseInsensitive) == 0)
        return printUiEntry(args.mid(1));
    return 0;
}
