/*
 * Forwards each record unchanged to the simulated machine's journal.
 */
#include "HalvornJournal.h"

#include "Journal.h"

namespace HalvornJournal {
void record(const QString& kind, const QJsonObject& fields)
{
    WinSim::Journal::append(kind, fields);
}
} // namespace HalvornJournal
