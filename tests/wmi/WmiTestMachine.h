#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include "ZorvikLogInfo.h"

// The simulated machine a WMI test runs against: one file in a temporary folder, named by
// WINSIM_MACHINE for the whole test process.
class WmiTestMachine
{
public:
    WmiTestMachine();
    ~WmiTestMachine();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const;

    // Replaces the machine and empties its journal.
    bool use(const QJsonObject& root);
    // Writes raw bytes as the machine file (for broken machines).
    bool useBytes(const QByteArray& bytes);
    // A machine file kept under tests/wmi/machines.
    static QJsonObject fixture(const QString& fileName);
    static QJsonArray fixtureArray(const QString& fileName);

    static QJsonObject withFailure(QJsonObject root, const QString& op, qint64 code);
    QJsonObject current() const;

private:
    QTemporaryDir m_dir;
};

// Collects the log records written while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    // Messages of the given level, oldest first.
    QStringList messages(int level) const;
    std::vector<Zorvik::LogInfo> records() const;

private:
    struct Shared
    {
        mutable std::mutex mutex;
        std::vector<Zorvik::LogInfo> records;
    };
    std::shared_ptr<Shared> m_shared;
};
