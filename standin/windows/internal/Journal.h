#pragma once

#include "InternalOnly.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

namespace WinSim {
// The machine's journal, "<machine>.journal.jsonl": one JSON object a line for every change of
// the machine and every outside effect (program start, opened URL, shell notice, window
// activation). Tests assert on it.
class Journal
{
public:
    static QString path();
    // Appends {"kind": kind, ...fields, "pid": <process id>, "time": <ISO time, UTC>} as one line.
    // Safe from several threads and processes at once (the line is written under a lock).
    static bool append(const QString& kind, const QJsonObject& fields = QJsonObject());
    // Every entry, oldest first; only those of one kind when kind is given.
    static QVector<QJsonObject> entries(const QString& kind = QString());
    // Removes all entries.
    static bool clear();
};
} // namespace WinSim
