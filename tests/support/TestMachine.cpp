/*
 * Gives each test its own simulated machine file in a temporary folder and points WINSIM_MACHINE
 * at it, restoring the earlier value on destruction. Reading, writing, changes, failure switches
 * and the journal go through WinSim::Machine and WinSim::Journal calls that take no path. Only
 * writeRaw and remove touch m_path directly.
 */
#include "TestMachine.h"

#include "Journal.h"
#include "Machine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const char* const kMachineVariable = "WINSIM_MACHINE";
}

TestMachine::TestMachine()
{
    init(sample());
}

TestMachine::TestMachine(const QJsonObject& machine)
{
    init(machine);
}

TestMachine::~TestMachine()
{
    if (m_hadPrevious)
        qputenv(kMachineVariable, m_previous);
    else
        qunsetenv(kMachineVariable);
}

void TestMachine::init(const QJsonObject& machine)
{
    // Both whether the variable was set and its value are kept, so a variable that was unset is
    // unset again rather than left empty.
    m_hadPrevious = qEnvironmentVariableIsSet(kMachineVariable);
    m_previous = qgetenv(kMachineVariable);
    m_path = m_dir.filePath(QStringLiteral("machine.json"));
    // The variable is set before the first write, which gets no path of its own.
    qputenv(kMachineVariable, QFile::encodeName(m_path));
    // A temporary folder that could not be made marks the object invalid without trying to write.
    m_valid = m_dir.isValid() && write(machine);
}

QJsonObject TestMachine::sample()
{
    // An unreadable resource gives an empty object, and so does invalid JSON, through object() of
    // a null document.
    QFile file(QStringLiteral(":/winsim/sample-machine.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString TestMachine::journalPath() const
{
    // The journal sits beside the machine file, as machine.json.journal.jsonl.
    return m_path + QStringLiteral(".journal.jsonl");
}

QJsonObject TestMachine::read() const
{
    return WinSim::Machine::read();
}

bool TestMachine::write(const QJsonObject& machine)
{
    return WinSim::Machine::write(machine);
}

bool TestMachine::writeRaw(const QByteArray& bytes)
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure.
    return file.write(bytes) == bytes.size();
}

bool TestMachine::remove()
{
    return QFile::remove(m_path);
}

bool TestMachine::modify(const std::function<bool(QJsonObject&)>& change)
{
    return WinSim::Machine::modify(change);
}

bool TestMachine::setFailure(const QString& op, int code)
{
    return WinSim::Machine::setFailure(op, code);
}

bool TestMachine::setObjectFailure(const QString& area, const QString& name, const QString& op, int code)
{
    return modify([&](QJsonObject& root) {
        QJsonArray items = root.value(area).toArray();
        for (int i = 0; i < items.size(); ++i) {
            QJsonObject item = items.at(i).toObject();
            const QString itemName = item.value(QStringLiteral("Name")).toString();
            const QString deviceId = item.value(QStringLiteral("DeviceID")).toString();
            // An object matches when its Name or its DeviceID equals name, ignoring case, so one
            // search covers every area. Only the first match is changed.
            if (itemName.compare(name, Qt::CaseInsensitive) != 0 && deviceId.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            QJsonObject failures = item.value(QStringLiteral("failures")).toObject();
            // A code of 0 removes op's switch; any other code sets it.
            if (code == 0)
                failures.remove(op);
            else
                failures.insert(op, code);
            item.insert(QStringLiteral("failures"), failures);
            items.replace(i, item);
            // The changed object and array are copies, so they are put back into root. When no
            // object matches, the function returns false.
            root.insert(area, items);
            return true;
        }
        return false;
    });
}

QVector<QJsonObject> TestMachine::journal(const QString& kind) const
{
    return WinSim::Journal::entries(kind);
}

bool TestMachine::clearJournal()
{
    return WinSim::Journal::clear();
}
