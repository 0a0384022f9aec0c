/*
 * Sets up the simulated machine file that WMI tests run against and records logger output while a
 * test runs. The constructor publishes the file path through the WINSIM_MACHINE environment
 * variable, and the destructor removes it. use writes a JSON root and then empties the journal,
 * while useBytes writes raw bytes and leaves the journal as it is. The fixture readers load files
 * from the source tree. LogCapture installs a callback on Zorvik::logger::m_callback that appends
 * a copy of each record, under a mutex, into state shared with the capture object.
 */
#include "WmiTestMachine.h"

#include <QFile>
#include <QJsonDocument>

#include "Journal.h"
#include "Machine.h"
#include "TestSupport.h"
#include "ZorvikLoggerCore.h"

WmiTestMachine::WmiTestMachine()
{
    // m_dir is a member, so it is built before this body runs and the variable names a folder that
    // exists for this object's lifetime. The file itself only appears once use or useBytes writes
    // it.
    qputenv("WINSIM_MACHINE", QFile::encodeName(path()));
}

WmiTestMachine::~WmiTestMachine()
{
    // After this, any code that reads WINSIM_MACHINE finds no machine.
    qunsetenv("WINSIM_MACHINE");
}

QString WmiTestMachine::path() const
{
    return m_dir.filePath(QStringLiteral("machine.json"));
}

bool WmiTestMachine::use(const QJsonObject& root)
{
    if (!TestSupport::writeFile(path(), QJsonDocument(root).toJson()))
        return false;
    // The journal is emptied only after a successful write. If the write fails, the old entries
    // are kept.
    WinSim::Journal::clear();
    return true;
}

bool WmiTestMachine::useBytes(const QByteArray& bytes)
{
    // Unlike use, this leaves the journal untouched.
    return TestSupport::writeFile(path(), bytes);
}

QJsonObject WmiTestMachine::fixture(const QString& fileName)
{
    const QByteArray data =
        TestSupport::readFile(TestSupport::sourceDir() + QStringLiteral("/tests/wmi/machines/") + fileName);
    // A missing or malformed file gives a null document, and object() on that is empty.
    // initTestCase relies on this to catch a bad fixture.
    return QJsonDocument::fromJson(data).object();
}

QJsonArray WmiTestMachine::fixtureArray(const QString& fileName)
{
    const QByteArray data =
        TestSupport::readFile(TestSupport::sourceDir() + QStringLiteral("/tests/wmi/machines/") + fileName);
    return QJsonDocument::fromJson(data).array();
}

// root is taken by value, so the caller's object is unchanged. Earlier failures are kept, and the
// same op key is overwritten, e.g. op "ConnectServer" adds {"failures":{"ConnectServer":code}}.
QJsonObject WmiTestMachine::withFailure(QJsonObject root, const QString& op, qint64 code)
{
    QJsonObject failures = root.value(QStringLiteral("failures")).toObject();
    failures.insert(op, code);
    root.insert(QStringLiteral("failures"), failures);
    return root;
}

QJsonObject WmiTestMachine::current() const
{
    return QJsonDocument::fromJson(TestSupport::readFile(path())).object();
}

LogCapture::LogCapture()
    : m_shared(std::make_shared<Shared>())
{
    // The lambda holds its own shared_ptr copy, so the vector and mutex stay alive as long as the
    // callback does.
    auto shared = m_shared;
    Zorvik::logger::m_callback = [shared](const std::shared_ptr<Zorvik::LogInfo>& record) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->records.push_back(*record);
    };
}

LogCapture::~LogCapture()
{
    // Records stop being collected here. A capture created while another lives replaces the first
    // one's callback.
    Zorvik::logger::m_callback = nullptr;
}

QStringList LogCapture::messages(int level) const
{
    // This takes the same mutex as the callback, so a read never overlaps an append from another
    // thread.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    QStringList out;
    for (const auto& record : m_shared->records) {
        if (record.level == level)
            out.append(QString::fromStdWString(record.message));
    }
    return out;
}

std::vector<Zorvik::LogInfo> LogCapture::records() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Returns a copy taken under the lock, so callers can iterate while logging continues.
    return m_shared->records;
}
