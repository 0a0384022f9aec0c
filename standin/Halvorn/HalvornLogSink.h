#pragma once

#include "ZorvikLogInfo.h"

#include <QFile>
#include <QMutex>
#include <QString>

#include <memory>

// The library's log sink: appends one line per record to the log file, from any thread.
// The file is "$TEVRANO_LOG" when set, else "<temp>/Halvorn/<program name>.log".
class HalvornLogSink
{
public:
    static HalvornLogSink& instance();
    static QString defaultPath();
    // One line: "<local time> [<level name>] <file>:<line> <message>".
    static QString formatRecord(const Zorvik::LogInfo& record);
    static QString levelName(int level);

    void open();
    void close();
    void write(const std::shared_ptr<Zorvik::LogInfo>& record);
    QString path() const;

private:
    HalvornLogSink() = default;
    bool openLocked();

    mutable QMutex m_mutex;
    QFile m_file;
};
