#pragma once

#include <QJsonObject>
#include <QString>

// Where the library's outside effects (maker's pages, login, update check, "online") are recorded: the
// simulated machine's journal, under kinds starting with "halvorn.".
namespace HalvornJournal {
void record(const QString& kind, const QJsonObject& fields = QJsonObject());
} // namespace HalvornJournal
