/*
 * Test helper that replaces Zorvik's global logger callback with one recording the level, message
 * and file of each record, and restores the previous callback on destruction. Records are appended
 * and read under a mutex, so records logged from worker threads are collected alongside those of
 * the test thread.
 */
#pragma once

#include <memory>
#include <mutex>

#include <QString>
#include <QStringList>
#include <QVector>

#include "ZorvikLoggerCore.h"

// Installs a log sink for the life of the object and keeps every record it receives.
class LogCapture
{
public:
    struct Record
    {
        int level = 0;
        QString message;
        QString file;
    };

    // The saved callback is not called while the capture lives, so records go only here; nested
    // captures restore correctly only when destroyed in reverse order.
    LogCapture()
    {
        m_saved = Zorvik::logger::m_callback;
        Zorvik::logger::m_callback = [this](const std::shared_ptr<Zorvik::LogInfo>& info) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.append({info->level, QString::fromStdWString(info->message), QString::fromStdString(info->file)});
        };
    }
    ~LogCapture() { Zorvik::logger::m_callback = m_saved; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy, so callers iterate over it without holding the lock.
    QVector<Record> records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    // Messages of one level (all levels for -1), oldest first.
    QStringList messages(int level = -1) const
    {
        QStringList out;
        for (const Record& record : records()) {
            if (level < 0 || record.level == level)
                out.append(record.message);
        }
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }

private:
    mutable std::mutex m_mutex;
    QVector<Record> m_records;
    Zorvik::logger::Callback m_saved;
};
