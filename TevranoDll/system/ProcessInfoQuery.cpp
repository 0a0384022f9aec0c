/*
 * Fetches every process command line on a task worker, converts each to a QString and emits the
 * whole list in one signal.
 */
#include "system/ProcessInfoQuery.h"

#include <string>
#include <vector>

#include "system/CHardwareManager.h"

ProcessInfoQuery::ProcessInfoQuery(QObject* parent)
    : QBaseTask(parent)
{
}

void ProcessInfoQuery::run()
{
    std::vector<std::wstring> lines;
    // Its success flag is ignored: whatever lines it filled, possibly none, are emitted.
    CHardwareManager::getProcessCommandLines(lines);
    QStringList list;
    list.reserve(static_cast<int>(lines.size()));
    for (const auto& line : lines)
        list.append(QString::fromStdWString(line));
    emit signalCommandLine(list);
}
