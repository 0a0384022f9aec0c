// Stand-in for tasklist: lists the simulated machine's processes, filtered as /FI asks
// ("IMAGENAME eq <name>", "PID eq <id>"; names compare case-insensitively).
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QLocale>
#include <QTextStream>

#include "Journal.h"
#include "ShellExecution.h"
#include "SimulatedProcesses.h"

namespace {
constexpr int kBadArgumentExitCode = 1;

// One /FI condition: field is upper-cased (IMAGENAME or PID), and value is the text after "eq".
struct Filter
{
    QString field;
    QString value;
};

// Needs at least three words with "eq" as the second; the value is the remaining words joined by
// single spaces, so "IMAGENAME eq my  app.exe" gives "my app.exe". filter is filled even when
// false is returned for an unknown field.
bool parseFilter(const QString& text, Filter& filter)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.at(1).compare(QLatin1String("eq"), Qt::CaseInsensitive) != 0)
        return false;
    filter.field = parts.at(0).toUpper();
    filter.value = parts.mid(2).join(QLatin1Char(' '));
    return filter.field == QLatin1String("IMAGENAME") || filter.field == QLatin1String("PID");
}

// All filters must hold; an empty list matches every process.
bool matches(const QJsonObject& process, const QVector<Filter>& filters)
{
    for (const Filter& filter : filters) {
        if (filter.field == QLatin1String("IMAGENAME")) {
            if (process.value(QStringLiteral("Name")).toString().compare(filter.value, Qt::CaseInsensitive) != 0)
                return false;
        } else if (QString::number(process.value(QStringLiteral("ProcessId")).toVariant().toLongLong())
            != filter.value) {
            // Reached when a PID filter's text differs from the decimal ProcessId, so "PID eq 042"
            // never matches process 42.
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    WinSim::Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), QStringLiteral("tasklist")},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(args)},
            {QStringLiteral("folder"), QDir::currentPath()},
            {QStringLiteral("elevated"), WinSim::isProcessElevated()}});
    QVector<Filter> filters;
    // Arguments other than /FI (any case) are skipped; each /FI consumes the next argument, which
    // ++i then steps over.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i).compare(QLatin1String("/FI"), Qt::CaseInsensitive) != 0)
            continue;
        Filter filter;
        // A /FI with no following argument reports an empty option, since value(i + 1) is empty
        // past the end.
        if (i + 1 >= args.size() || !parseFilter(args.at(i + 1), filter)) {
            QTextStream(stderr) << QStringLiteral("错误: 无效参数/选项 - '%1'。\n").arg(args.value(i + 1));
            return kBadArgumentExitCode;
        }
        filters.append(filter);
        ++i;
    }
    QTextStream out(stdout);
    QVector<QJsonObject> rows;
    for (const QJsonObject& process : WinSim::simulatedProcesses()) {
        if (matches(process, filters))
            rows.append(process);
    }
    // No match is not an error: the message goes to stdout and the exit code is 0.
    if (rows.isEmpty()) {
        out << QStringLiteral("信息: 没有运行的任务匹配指定标准。\n");
        return 0;
    }
    out << QStringLiteral("\n映像名称                       PID 会话名              会话#       内存使用\n");
    out << QStringLiteral("========================= ======== ================ =========== ============\n");
    for (const QJsonObject& process : rows) {
        // Working set in whole kilobytes, truncated: 10485760 bytes give 10240.
        const qint64 kilobytes = process.value(QStringLiteral("WorkingSetSize")).toVariant().toLongLong() / 1024;
        // A negative width left-aligns, so names pad on the right to 25 columns; a missing
        // SessionId counts as 1 and shows as Console, and 0 shows as Services.
        out << QStringLiteral("%1 %2 %3 %4 %5 K\n")
                   .arg(process.value(QStringLiteral("Name")).toString(), -25)
                   .arg(process.value(QStringLiteral("ProcessId")).toVariant().toLongLong(), 8)
                   .arg(process.value(QStringLiteral("SessionId")).toInt(1) == 0 ? QStringLiteral("Services")
                                                                                 : QStringLiteral("Console"),
                       -16)
                   .arg(process.value(QStringLiteral("SessionId")).toInt(1), 11)
                   .arg(QLocale::c().toString(kilobytes), 10);
    }
    return 0;
}
