/*
 * These tests exercise the machine store. The store is a JSON document on disk that Machine reads
 * and changes through modify, under a file lock, with each write swapped in by a rename, plus the
 * JSON-lines journal that Journal appends beside it. Each test creates a TestMachine, and
 * Machine::path() then reports that machine's file for as long as it lives. The tests drive
 * Machine's static calls directly, from several threads and from helper processes. They then
 * inspect the file's bytes, its inode, the files beside it and the journal entries. Failure
 * switches are checked both on a bare root object and through the stored machine.
 */
#include "FileLock.h"
#include "Journal.h"
#include "Machine.h"
#include "TestMachine.h"
#include "TestSupport.h"

#include <sys/stat.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QtTest>

using WinSim::FileLock;
using WinSim::Journal;
using WinSim::Machine;

namespace {
// Adds one to "counter" through modify. A missing counter reads as 0 through toInt, so the first
// call stores 1. Returns modify's own result, which is false when the change is refused or the
// machine cannot be loaded.
bool increment()
{
    return Machine::modify([](QJsonObject& root) {
        root.insert(QStringLiteral("counter"), root.value(QStringLiteral("counter")).toInt() + 1);
        return true;
    });
}

// Returns the inode of path, or 0 when stat fails. Callers compare inodes before and after a
// change to tell a file replaced by rename from one rewritten in place.
quint64 inodeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}
} // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name.
class TestWinSimStore : public QObject
{
    Q_OBJECT

private slots:
    void pathComesFromTheEnvironment();
    void defaultMachineIsACopyOfTheSample();
    void unreadableMachineFailsEveryAccess_data();
    void unreadableMachineFailsEveryAccess();
    void modifyReplacesTheFileAtomically();
    void refusedChangeLeavesTheFileUntouched();
    void nestedChangeIsRefusedInsteadOfDeadlocking();
    void changeThatThrowsLeavesTheMachineUsable();
    void halfWrittenFileOfAKilledWriterIsCleanedUp();
    void fileLockIsHeldUntilItGoes();
    void concurrentThreadsLoseNoWrite();
    void readersNeverSeeAPartialFile();
    void twoProcessesAndThreadsLoseNoWrite();
    void failureSwitches_data();
    void failureSwitches();
    void objectFailureSwitch();
    void setFailureAddsAndRemoves();
    void journalRecordsEntries();
    void journalLinesStayWholeUnderConcurrentWriters();
    void sampleHasEveryArea();
};

// The lock and journal paths are the machine path with a suffix appended, so all three files sit
// in the same directory.
void TestWinSimStore::pathComesFromTheEnvironment()
{
    TestMachine machine;
    QVERIFY(machine.isValid());
    QCOMPARE(Machine::path(), machine.path());
    QCOMPARE(Machine::lockPath(), machine.path() + QStringLiteral(".lock"));
    QCOMPARE(Machine::journalPath(), machine.path() + QStringLiteral(".journal.jsonl"));
}

void TestWinSimStore::defaultMachineIsACopyOfTheSample()
{
    QTemporaryDir home;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldMachine = qgetenv("WINSIM_MACHINE");
    // With WINSIM_MACHINE unset, the path must fall under XDG_DATA_HOME, and the first read must
    // create the file with the sample's content.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qunsetenv("WINSIM_MACHINE");
    const QString path = Machine::path();
    const QJsonObject root = Machine::read();
    // The environment is restored before any QVERIFY, so a failing check cannot leave the process
    // pointed at a home that QTemporaryDir deletes on return.
    qputenv("XDG_DATA_HOME", oldData);
    // An empty old value is left unset rather than restored as an empty variable.
    if (!oldMachine.isEmpty())
        qputenv("WINSIM_MACHINE", oldMachine);
    QVERIFY2(path.startsWith(home.path()), qPrintable(path));
    QVERIFY(QFile::exists(path));
    QCOMPARE(root, TestMachine::sample());
}

void TestWinSimStore::unreadableMachineFailsEveryAccess_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("remove");
    // The "missing" row deletes the file. Every other row writes content that cannot be parsed
    // into a JSON object.
    QTest::newRow("missing") << QByteArray() << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("truncated") << QByteArray("{\"printers\": [") << false;
    QTest::newRow("not an object") << QByteArray("[1, 2, 3]") << false;
    // The length 12 is passed explicitly so the leading zero byte is kept instead of ending the
    // string.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12) << false;
}

void TestWinSimStore::unreadableMachineFailsEveryAccess()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, remove);
    TestMachine machine;
    QVERIFY(remove ? machine.remove() : machine.writeRaw(content));
    QJsonObject root;
    // Every access path must refuse a broken file. load fails and leaves root empty, isAvailable
    // is false, modify never calls its change, and failureFor reports 0.
    QVERIFY(!Machine::load(root));
    QVERIFY(root.isEmpty());
    QVERIFY(!Machine::isAvailable());
    bool called = false;
    QVERIFY(!Machine::modify([&](QJsonObject&) {
        called = true;
        return true;
    }));
    QVERIFY(!called);
    QCOMPARE(Machine::failureFor(QStringLiteral("anything")), 0);
    // A broken machine stays broken: nothing recreates or repairs it.
    QCOMPARE(QFile::exists(machine.path()), !remove);
}

void TestWinSimStore::modifyReplacesTheFileAtomically()
{
    TestMachine machine;
    // The inode is taken before the change. It is checked to be nonzero afterwards, so a failed
    // stat cannot make the comparison pass by accident.
    const quint64 before = inodeOf(machine.path());
    QVERIFY(increment());
    QVERIFY(before != 0);
    // A rename put a new file in place; a reader holding the old one kept a whole document.
    QVERIFY(inodeOf(machine.path()) != before);
    QCOMPARE(Machine::read().value(QStringLiteral("counter")).toInt(), 1);
    // No temporary files are left beside the machine.
    QStringList names = QDir(machine.dir()).entryList(QDir::Files);
    names.sort();
    // The lock file is expected to stay after modify; only the temporary copy must be gone.
    QCOMPARE(names, QStringList({QStringLiteral("machine.json"), QStringLiteral("machine.json.lock")}));
}

void TestWinSimStore::refusedChangeLeavesTheFileUntouched()
{
    TestMachine machine;
    QFile file(machine.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const quint64 inode = inodeOf(machine.path());
    // The change edits root but returns false. modify then returns false and writes nothing, so
    // both the inode and the bytes stay as they were.
    QVERIFY(!Machine::modify([](QJsonObject& root) {
        root.insert(QStringLiteral("counter"), 99);
        return false;
    }));
    QCOMPARE(inodeOf(machine.path()), inode);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestWinSimStore::nestedChangeIsRefusedInsteadOfDeadlocking()
{
    TestMachine machine;
    bool inner = true;
    // The inner increment runs while this thread already holds the change. It must return false at
    // once instead of waiting on a lock its own thread holds. The outer change is still saved,
    // without the inner counter.
    QVERIFY(Machine::modify([&](QJsonObject& root) {
        inner = increment();
        root.insert(QStringLiteral("outer"), true);
        return true;
    }));
    QVERIFY(!inner);
    QVERIFY(Machine::read().value(QStringLiteral("outer")).toBool());
    QVERIFY(!Machine::read().contains(QStringLiteral("counter")));
}

void TestWinSimStore::changeThatThrowsLeavesTheMachineUsable()
{
    TestMachine machine;
    const QByteArray before = TestSupport::readFile(machine.path());
    bool thrown = false;
    try {
        // The exception escapes modify to the caller, and the half-made change in root is
        // discarded.
        Machine::modify([](QJsonObject& root) -> bool {
            root.insert(QStringLiteral("half"), true);
            throw std::runtime_error("change failed");
        });
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(TestSupport::readFile(machine.path()), before);
    // Neither the thread's guard nor the lock stays behind: this thread and another change it again.
    QVERIFY(increment());
    bool other = false;
    // A second thread can only succeed if the file lock was released when the exception left
    // modify. Afterwards the counter reads 2, one from each thread.
    std::thread([&] { other = increment(); }).join();
    QVERIFY(other);
    QCOMPARE(Machine::read().value(QStringLiteral("counter")).toInt(), 2);
}

void TestWinSimStore::halfWrittenFileOfAKilledWriterIsCleanedUp()
{
    // A writer killed after it began its copy leaves the copy beside the machine; the next writer
    // writes its own in the same place, so nothing is left over afterwards.
    TestMachine machine;
    // ".writing" is the name of the writer's temporary copy. A half-written one is placed there
    // before increment runs.
    const QString pending = machine.path() + QStringLiteral(".writing");
    QVERIFY(TestSupport::writeFile(pending, QByteArray("{\"half\": ")));
    QVERIFY(increment());
    QVERIFY(!QFile::exists(pending));
    QCOMPARE(Machine::read().value(QStringLiteral("counter")).toInt(), 1);
    // QDir::Hidden is included so that any leftover file, hidden or not, would show up in the
    // list.
    QCOMPARE(QDir(machine.dir()).entryList({QStringLiteral("machine.json*")}, QDir::Files | QDir::Hidden),
        QStringList({QStringLiteral("machine.json"), QStringLiteral("machine.json.lock")}));
}

void TestWinSimStore::fileLockIsHeldUntilItGoes()
{
    TestMachine machine;
    const QString path = machine.dir() + QStringLiteral("/probe.lock");
    QScopedPointer<FileLock> holder(new FileLock(path));
    // While holder keeps the lock, a second FileLock on the same path is refused both the
    // exclusive and the shared mode. It reports the lock as held elsewhere, not by itself.
    QVERIFY(holder->lock());
    FileLock other(path);
    QVERIFY(!other.tryLock());
    QVERIFY(other.heldElsewhere());
    QVERIFY(!other.isLocked());
    QVERIFY(!other.tryLock(FileLock::Shared));
    // The holder going (or its process ending) frees it.
    holder.reset();
    QVERIFY(other.tryLock());
    QVERIFY(other.isLocked());
    // A lock on a file that could not be opened is never taken as held.
    FileLock missing(machine.dir() + QStringLiteral("/no/such/folder.lock"));
    QVERIFY(!missing.isOpen());
    QVERIFY(!missing.lock());
    QVERIFY(!missing.isLocked());
    QVERIFY(!missing.heldElsewhere());
}

void TestWinSimStore::concurrentThreadsLoseNoWrite()
{
    // The three pool workers and the GUI thread change the machine at once.
    TestMachine machine;
    // 4 threads × 100 increments must give 400. Any read-modify-write that overlapped another
    // would leave the counter short.
    constexpr int threads = 4;
    constexpr int perThread = 100;
    std::atomic<int> failures {0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                if (!increment())
                    ++failures;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(Machine::read().value(QStringLiteral("counter")).toInt(), threads * perThread);
}

void TestWinSimStore::readersNeverSeeAPartialFile()
{
    TestMachine machine;
    std::atomic<bool> done {false};
    std::atomic<int> badReads {0};
    std::atomic<int> reads {0};
    // A read fails if load fails or "printers" is missing; a partly written or empty file would
    // not have that key. Every load is counted, including failed ones.
    std::thread reader([&] {
        while (!done.load()) {
            QJsonObject root;
            if (!Machine::load(root) || !root.contains(QStringLiteral("printers")))
                ++badReads;
            ++reads;
        }
    });
    // Writing starts once the reader runs, so the two overlap even on a loaded machine.
    while (reads.load() == 0)
        std::this_thread::yield();
    // No QVERIFY before the join: leaving with the reader running would abort the test.
    int failedWrites = 0;
    for (int i = 0; i < 200; ++i)
        failedWrites += increment() ? 0 : 1;
    // done is set only after all 200 writes, so the reader overlaps the entire write run.
    done = true;
    reader.join();
    QCOMPARE(failedWrites, 0);
    QVERIFY(reads.load() > 0);
    QCOMPARE(badReads.load(), 0);
}

void TestWinSimStore::twoProcessesAndThreadsLoseNoWrite()
{
    TestMachine machine;
    constexpr int perProcess = 100;
    QProcess first;
    QProcess second;
    // WINSIM_MODIFIER_PATH names a helper program. It is given an increment count and a journal
    // kind, and each run must journal exactly perProcess entries of its kind.
    first.start(QStringLiteral(WINSIM_MODIFIER_PATH), {QString::number(perProcess), QStringLiteral("first")});
    second.start(QStringLiteral(WINSIM_MODIFIER_PATH), {QString::number(perProcess), QStringLiteral("second")});
    QVERIFY(first.waitForStarted(TestSupport::waitMs()));
    QVERIFY(second.waitForStarted(TestSupport::waitMs()));
    for (int i = 0; i < perProcess; ++i)
        QVERIFY(increment());
    QVERIFY(first.waitForFinished(TestSupport::waitMs()));
    QVERIFY(second.waitForFinished(TestSupport::waitMs()));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    // Two processes plus this thread, each making 100 increments, give 3 × 100 = 300.
    QCOMPARE(Machine::read().value(QStringLiteral("counter")).toInt(), 3 * perProcess);
    QCOMPARE(machine.journal(QStringLiteral("first")).size(), perProcess);
    QCOMPARE(machine.journal(QStringLiteral("second")).size(), perProcess);
}

void TestWinSimStore::failureSwitches_data()
{
    QTest::addColumn<QJsonObject>("failures");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("expected");
    // 2147749889.0 is 0x80041001 stored as a double above the int range. The rows expect it back
    // as int(0x80041001u), which has the same 32 bits. A value of 0 counts as no failure.
    const QJsonObject failures {{QStringLiteral("OpenPrinter"), 5}, {QStringLiteral("ExecQuery"), 1722},
        {QStringLiteral("ExecQuery:Win32_Printer"), 2147749889.0},
        {QStringLiteral("ConnectServer"), QStringLiteral("0x80041003")}, {QStringLiteral("StartService"), 0}};
    QTest::newRow("plain code") << failures << "OpenPrinter" << QString() << 5;
    QTest::newRow("no switch") << failures << "GetPrinter" << QString() << 0;
    QTest::newRow("switch set to 0") << failures << "StartService" << QString() << 0;
    // The "op:detail" key wins over the plain op, and the detail is matched regardless of case. An
    // unknown detail falls back to the plain "ExecQuery" value, 1722.
    QTest::newRow("detail first") << failures << "ExecQuery"
                                  << "Win32_Printer" << int(0x80041001u);
    QTest::newRow("detail case-insensitive") << failures << "ExecQuery"
                                             << "WIN32_PRINTER" << int(0x80041001u);
    QTest::newRow("other detail falls back") << failures << "ExecQuery"
                                             << "Win32_Process" << 1722;
    // A string value is read as hex text, so "0x80041003" yields the same bits as
    // int(0x80041003u).
    QTest::newRow("hex text") << failures << "ConnectServer" << QString() << int(0x80041003u);
    QTest::newRow("op is case-sensitive") << failures << "openprinter" << QString() << 0;
}

void TestWinSimStore::failureSwitches()
{
    QFETCH(QJsonObject, failures);
    QFETCH(QString, op);
    QFETCH(QString, detail);
    QFETCH(int, expected);
    // The same answer is required from a bare root and from a machine built from that root. This
    // keeps both lookup paths in agreement.
    const QJsonObject root {{QStringLiteral("failures"), failures}};
    QCOMPARE(Machine::failureFor(root, op, detail), expected);
    TestMachine machine(root);
    QCOMPARE(Machine::failureFor(op, detail), expected);
}

void TestWinSimStore::objectFailureSwitch()
{
    const QJsonObject printer {{QStringLiteral("Name"), QStringLiteral("P")},
        {QStringLiteral("failures"), QJsonObject {{QStringLiteral("SetPrinter"), 1801}}}};
    // objectFailure reads the object's own "failures" map. An op not in the map, or an object with
    // no map, gives 0.
    QCOMPARE(Machine::objectFailure(printer, QStringLiteral("SetPrinter")), 1801);
    QCOMPARE(Machine::objectFailure(printer, QStringLiteral("OpenPrinter")), 0);
    QCOMPARE(Machine::objectFailure(QJsonObject(), QStringLiteral("SetPrinter")), 0);
}

void TestWinSimStore::setFailureAddsAndRemoves()
{
    TestMachine machine;
    QVERIFY(machine.setFailure(QStringLiteral("EnumPrinters"), 5));
    QCOMPARE(Machine::failureFor(QStringLiteral("EnumPrinters")), 5);
    // Setting 0 removes the key outright instead of storing a zero.
    QVERIFY(machine.setFailure(QStringLiteral("EnumPrinters"), 0));
    QCOMPARE(Machine::failureFor(QStringLiteral("EnumPrinters")), 0);
    QVERIFY(!machine.read().value(QStringLiteral("failures")).toObject().contains(QStringLiteral("EnumPrinters")));
    QVERIFY(
        machine.setObjectFailure(QStringLiteral("printers"), QStringLiteral("fax"), QStringLiteral("OpenPrinter"), 5));
    // setObjectFailure fails when no entry in "printers" matches the given name, so nothing is
    // added for it.
    QVERIFY(!machine.setObjectFailure(
        QStringLiteral("printers"), QStringLiteral("nobody"), QStringLiteral("OpenPrinter"), 5));
}

void TestWinSimStore::journalRecordsEntries()
{
    TestMachine machine;
    QVERIFY(machine.journal().isEmpty());
    // Journal::append stores its kind, the pid of this process and an ISO time with milliseconds
    // next to the fields it was given.
    QVERIFY(Journal::append(QStringLiteral("program.start"),
        {{QStringLiteral("program"), QStringLiteral("printui.exe")},
            {QStringLiteral("arguments"), QJsonArray {QStringLiteral("/il")}}}));
    QVERIFY(
        Journal::append(QStringLiteral("url.open"), {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1/")}}));
    const QVector<QJsonObject> all = machine.journal();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).value(QStringLiteral("kind")).toString(), QStringLiteral("program.start"));
    QCOMPARE(all.at(0).value(QStringLiteral("program")).toString(), QStringLiteral("printui.exe"));
    QCOMPARE(all.at(0).value(QStringLiteral("arguments")).toArray(), QJsonArray {QStringLiteral("/il")});
    QCOMPARE(all.at(0).value(QStringLiteral("pid")).toInt(), int(QCoreApplication::applicationPid()));
    QVERIFY(QDateTime::fromString(all.at(0).value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).isValid());
    QCOMPARE(machine.journal(QStringLiteral("url.open")).size(), 1);
    // One JSON object a line, beside the machine.
    QFile file(machine.journalPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed drops the final newline, so splitting yields exactly one element per entry.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(QJsonDocument::fromJson(lines.at(1)).isObject());
    QVERIFY(machine.clearJournal());
    QVERIFY(machine.journal().isEmpty());
}

void TestWinSimStore::journalLinesStayWholeUnderConcurrentWriters()
{
    TestMachine machine;
    constexpr int threads = 4;
    constexpr int perThread = 200;
    // Long lines make torn writes likely if appends were not kept whole.
    const QString filler(2000, QLatin1Char('x'));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value, so each thread writes under its own kind, w0 to w3.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                Journal::append(
                    QStringLiteral("w%1").arg(t), {{QStringLiteral("i"), i}, {QStringLiteral("pad"), filler}});
        });
    }
    for (auto& worker : workers)
        worker.join();
    QFile file(machine.journalPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // 4 threads × 200 appends of over 2000 characters each must give exactly 800 lines. Each line
    // must parse on its own.
    QCOMPARE(lines.size(), threads * perThread);
    for (const QByteArray& line : lines)
        QVERIFY(QJsonDocument::fromJson(line).isObject());
    for (int t = 0; t < threads; ++t) {
        const QVector<QJsonObject> mine = machine.journal(QStringLiteral("w%1").arg(t));
        QCOMPARE(mine.size(), perThread);
        // Each writer's entries keep their order.
        for (int i = 0; i < perThread; ++i)
            QCOMPARE(mine.at(i).value(QStringLiteral("i")).toInt(), i);
    }
}

void TestWinSimStore::sampleHasEveryArea()
{
    const QJsonObject sample = TestMachine::sample();
    const QStringList areas {"system", "printers", "devices", "deviceClasses", "services", "firewall", "processes",
        "wmi", "registry", "fileVersions", "trustedHashes", "failures"};
    for (const QString& area : areas)
        QVERIFY2(sample.contains(area), qPrintable(area));
    // The failures map is empty, so a fresh machine made from the sample starts with no switch
    // set.
    QVERIFY(sample.value(QStringLiteral("failures")).toObject().isEmpty());
    // The stand-in packages' installer and the recommended applications' installer are signed on the sample, so
    // a demo install runs.
    QJsonArray hashes;
    for (const char* path :
        {"/standin/programs/fakeinstaller/driver-installer.sh", "/standin/programs/fakeappinstaller/app-installer.sh"}) {
        // The scripts are read from the source directory named by the environment. A missing
        // script fails the test and reports its path.
        QFile installer(qEnvironmentVariable("TEVRANO_SOURCE_DIR") + QLatin1String(path));
        QVERIFY2(installer.open(QIODevice::ReadOnly), qPrintable(installer.fileName()));
        hashes.append(
            QString::fromLatin1(QCryptographicHash::hash(installer.readAll(), QCryptographicHash::Sha256).toHex()));
    }
    // trustedHashes must list the SHA-256 hex digests of both scripts, in this order. Editing
    // either script without updating the sample fails this check.
    QCOMPARE(sample.value(QStringLiteral("trustedHashes")).toArray(), hashes);
}

QTEST_GUILESS_MAIN(TestWinSimStore)
#include "tst_winsim_store.moc"
