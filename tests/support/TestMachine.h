#pragma once

#include <functional>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

// A simulated machine for one test: a machine file in its own temporary folder, with
// WINSIM_MACHINE pointing at it for the life of the object (the previous value comes back when
// it is destroyed).
class TestMachine
{
public:
    // From the sample machine.
    TestMachine();
    // From a document of the test's own.
    explicit TestMachine(const QJsonObject& machine);
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // The sample machine (standin/windows/sample-machine.json) as a document, to change before use.
    static QJsonObject sample();

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }
    QString dir() const { return m_dir.path(); }
    QString journalPath() const;

    QJsonObject read() const;
    bool write(const QJsonObject& machine);
    // Replaces the file with raw bytes (to make it malformed), or removes it.
    bool writeRaw(const QByteArray& bytes);
    bool remove();
    // Read-modify-write through the machine's own lock.
    bool modify(const std::function<bool(QJsonObject&)>& change);

    // Failure switches: machine["failures"][op] = code (0 removes it).
    bool setFailure(const QString& op, int code);
    // A switch on one object of an area, found by its "Name" (printers) or "DeviceID" (devices)
    // or "Name" (services): object["failures"][op] = code.
    bool setObjectFailure(const QString& area, const QString& name, const QString& op, int code);

    // Journal entries, oldest first; only those of one kind when kind is given.
    QVector<QJsonObject> journal(const QString& kind = QString()) const;
    bool clearJournal();

private:
    void init(const QJsonObject& machine);

    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_previous;
    bool m_hadPrevious = false;
    bool m_valid = false;
};
