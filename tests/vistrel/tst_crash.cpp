/*
 * Runs a helper program that crashes on purpose under a simulated machine, whose journal records
 * each start of the dump program, and checks what the crash handler passes to that program.
 * runCrasher copies the crasher into one folder, starts it from another, and returns its process
 * id only when it ended in a crash. Each test then reads the machine's dump-program entries for
 * the arguments, process id, thread id and record the program reported. A few tests instead call
 * crashFilter and storeDumpParams directly in this process. Every test makes its TestMachine
 * before it starts any process.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Crash/CrashHandler.h"
#include "TestMachine.h"
#include "TestSupport.h"
#include "VistrelTests.h"

#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Each private slot is one test case, and QTest runs them in the order they are declared.
class CrashTest : public QObject
{
    Q_OBJECT

private slots:
    void crashStartsDumpProgramWithBlock();
    void dumpProgramInStartFolderIsNotStarted();
    void stackOverflowIsHandedOff_data();
    void stackOverflowIsHandedOff();
    void crashWithoutDumpProgramEndsAtOnce();
    void blockStaysWithItsMachine();
    void debugOutputIsPassedOn_data();
    void debugOutputIsPassedOn();
    void storeNeedsPath();
    void stackAThreadHasIsKept();
    void unknownSessionMakesNoBlock();

private:
    // Copies the crasher into programDir and runs it from startDir; returns its process id, 0 when it did
    // not crash.
    qint64 runCrasher(const QString& programDir, const QString& startDir, const QString& mode = QString());
};

namespace {
// The copy can be run only by its owner. QFile::copy fails when the target already exists, so
// callers that may copy twice must check first.
bool copyExecutable(const QString& from, const QString& to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Puts the dump program from the build's bin folder into dir. The tests below show it is started
// from the crasher's own folder but not from the folder the crasher was started in.
bool placeDumpProgram(const QString& dir)
{
    return copyExecutable(TestSupport::binDir() + QStringLiteral("/Orrisk.exe"), dir + QStringLiteral("/Orrisk.exe"));
}
} // namespace

qint64 CrashTest::runCrasher(const QString& programDir, const QString& startDir, const QString& mode)
{
    // A copy left in this folder by an earlier call is reused, because copying over it would fail.
    const QString program = programDir + QStringLiteral("/vistrel_crasher");
    if (!QFileInfo::exists(program)
        && !copyExecutable(QCoreApplication::applicationDirPath() + QStringLiteral("/vistrel_crasher"), program))
        return 0;
    QProcess process;
    process.setWorkingDirectory(startDir);
    // With no mode the crasher gets no arguments at all, rather than one empty argument.
    process.start(program, mode.isEmpty() ? QStringList() : QStringList {mode});
    if (!process.waitForStarted(TestSupport::waitMs())) {
        qWarning() << process.errorString();
        return 0;
    }
    // The id is read while the process is still running, because QProcess reports 0 once it has
    // finished.
    const qint64 pid = process.processId();
    // A timeout and a normal exit both count as no crash. The warning prints the exit status, the
    // code and the error output so the two can be told apart.
    if (!process.waitForFinished(TestSupport::waitMs()) || process.exitStatus() != QProcess::CrashExit) {
        qWarning() << process.exitStatus() << process.exitCode() << process.readAllStandardError();
        return 0;
    }
    return pid;
}

void CrashTest::crashStartsDumpProgramWithBlock()
{
    TestMachine machine;
    QVERIFY(machine.isValid());
    QTemporaryDir programDir;
    QTemporaryDir startDir;
    QVERIFY(placeDumpProgram(programDir.path()));

    const qint64 pid = runCrasher(programDir.path(), startDir.path());
    QVERIFY(pid > 0);
    // Exactly one start of the dump program is expected for one crash.
    const QVector<QJsonObject> entries = machine.journal(QStringLiteral("orrisk"));
    QCOMPARE(entries.size(), 1);
    const QJsonObject entry = entries.first();
    // The second argument has the same form as the session-0 name built in
    // unknownSessionMakesNoBlock, without its Sessions_0_ prefix.
    QCOMPARE(entry.value(QStringLiteral("args")).toArray(),
        QJsonArray({QStringLiteral("Vistrel"), QStringLiteral("Mapping_VistrelDumpData")}));
    QCOMPARE(qint64(entry.value(QStringLiteral("processId")).toDouble()), pid);
    // The crash happened on a worker, not on the main thread (whose id is the process id).
    const qint64 thread = qint64(entry.value(QStringLiteral("threadId")).toDouble());
    QVERIFY(thread > 0 && thread != pid);
    // The dump program must also have reported a positive record value.
    QVERIFY(entry.value(QStringLiteral("record")).toDouble() > 0);
}

void CrashTest::dumpProgramInStartFolderIsNotStarted()
{
    // A program planted in the folder the process was started from is not the dump program.
    TestMachine machine;
    QTemporaryDir programDir;
    QTemporaryDir startDir;
    // Only the start folder gets the program and programDir has none, so any journal entry would
    // mean the start folder had been searched.
    QVERIFY(placeDumpProgram(startDir.path()));
    QVERIFY(runCrasher(programDir.path(), startDir.path()) > 0);
    QVERIFY(machine.journal(QStringLiteral("orrisk")).isEmpty());
}

void CrashTest::stackOverflowIsHandedOff_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("onMainThread");
    // Each row names a crasher mode. onMainThread says whether the overflow happens on the thread
    // whose id equals the process id.
    QTest::newRow("main thread") << QStringLiteral("overflow") << true;
    QTest::newRow("worker pool") << QStringLiteral("overflow-worker") << false;
    QTest::newRow("HTTP worker") << QStringLiteral("overflow-http") << false;
    QTest::newRow("standard thread") << QStringLiteral("overflow-thread") << false;
    QTest::newRow("Qt thread pool") << QStringLiteral("overflow-qtpool") << false;
}

void CrashTest::stackOverflowIsHandedOff()
{
    QFETCH(QString, mode);
    QFETCH(bool, onMainThread);
    TestMachine machine;
    QTemporaryDir programDir;
    QVERIFY(placeDumpProgram(programDir.path()));
    // The program folder and the start folder are the same here, so the dump program is found
    // either way.
    const qint64 pid = runCrasher(programDir.path(), programDir.path(), mode);
    QVERIFY(pid > 0);
    const QVector<QJsonObject> entries = machine.journal(QStringLiteral("orrisk"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(qint64(entries.first().value(QStringLiteral("processId")).toDouble()), pid);
    const qint64 thread = qint64(entries.first().value(QStringLiteral("threadId")).toDouble());
    // A crash on the main thread reports the process id as its thread id; on any other thread the
    // two differ.
    QCOMPARE(thread == pid, onMainThread);
}

void CrashTest::blockStaysWithItsMachine()
{
    // A dump program of another machine (a second run side by side) looks for the block while this machine's
    // crash holds it: it finds nothing, and this machine's dump program finds its own.
    TestMachine other;
    TestMachine machine;
    QTemporaryDir programDir;
    QVERIFY(QDir(programDir.path()).mkdir(QStringLiteral("real")));
    const QString real = programDir.filePath(QStringLiteral("real/Orrisk.exe"));
    QVERIFY(copyExecutable(TestSupport::binDir() + QStringLiteral("/Orrisk.exe"), real));
    const QString dumpProgram = programDir.filePath(QStringLiteral("Orrisk.exe"));
    // The planted program is a shell script that runs the real dump program twice with the same
    // arguments. The first run points the machine variable at the other machine; the second, by
    // exec, keeps the setting inherited from this one.
    QVERIFY(TestSupport::writeFile(dumpProgram,
        "#!/bin/sh\nWINSIM_MACHINE='" + QFile::encodeName(other.path()) + "' '" + QFile::encodeName(real)
            + "' \"$@\"\nexec '" + QFile::encodeName(real) + "' \"$@\"\n"));
    QVERIFY(QFile::setPermissions(dumpProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const qint64 pid = runCrasher(programDir.path(), programDir.path());
    QVERIFY(pid > 0);
    const QVector<QJsonObject> own = machine.journal(QStringLiteral("orrisk"));
    QCOMPARE(own.size(), 1);
    QCOMPARE(qint64(own.first().value(QStringLiteral("processId")).toDouble()), pid);
    // (The journal calls read the machine in use, which is this one.)
    const QList<QByteArray> others = TestSupport::readFile(other.journalPath()).trimmed().split('\n');
    QCOMPARE(others.size(), 1);
    const QJsonObject found = QJsonDocument::fromJson(others.first()).object();
    QCOMPARE(found.value(QStringLiteral("kind")).toString(), QStringLiteral("orrisk"));
    // A processId in that entry would mean the other run found this crash's block, and the failure
    // message prints the id.
    QVERIFY2(!found.contains(QStringLiteral("processId")),
        qPrintable(QStringLiteral("the other machine read process %1")
                       .arg(qint64(found.value(QStringLiteral("processId")).toDouble()))));
}

void CrashTest::crashWithoutDumpProgramEndsAtOnce()
{
    TestMachine machine;
    QTemporaryDir dir;
    // No dump program is placed, so the crash must end within the wait time and leave nothing in
    // the journal.
    QVERIFY(runCrasher(dir.path(), dir.path()) > 0);
    QVERIFY(machine.journal(QStringLiteral("orrisk")).isEmpty());
}

void CrashTest::debugOutputIsPassedOn_data()
{
    QTest::addColumn<uint>("code");
    // Both debug-output codes must come back as kContinueSearch rather than being handled as a
    // crash.
    QTest::newRow("narrow") << uint(kDebugPrintCode);
    QTest::newRow("wide") << uint(kDebugPrintWideCode);
}

void CrashTest::debugOutputIsPassedOn()
{
    QFETCH(uint, code);
    CrashRecord record;
    record.code = code;
    QCOMPARE(crashFilter(&record), kContinueSearch);
}

void CrashTest::storeNeedsPath()
{
    // Without a path to the dump program, nothing is stored and -1 comes back.
    QCOMPARE(storeDumpParams(nullptr, L"Vistrel"), -1);
}

void CrashTest::stackAThreadHasIsKept()
{
    QProcess process;
    // Runs straight from the test's own folder. The own-stack mode must exit normally with code 0,
    // so no crash is expected here.
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vistrel_crasher"), {"own-stack"});
    QVERIFY(process.waitForFinished(TestSupport::waitMs()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void CrashTest::unknownSessionMakesNoBlock()
{
    TestMachine machine;
    QVERIFY(machine.isValid());
    // Makes the simulated ProcessIdToSessionId fail with code 5, so this process's session cannot
    // be found.
    QVERIFY(machine.setFailure(QStringLiteral("ProcessIdToSessionId"), 5));
    // Where a block would go if the unknown session were taken for session 0. The names are the system's, so the
    // program name carries this process's id: copies of this test side by side must not share the block.
    const QString programName = QStringLiteral("SessionTest%1").arg(QCoreApplication::applicationPid());
    // With process id 4321, this gives /Sessions_0_Mapping_SessionTest4321DumpData.
    const QByteArray sessionZero = "/Sessions_0_Mapping_" + programName.toUtf8() + "DumpData";
    // The object is created in advance and must still exist after crashFilter; otherwise the
    // message below reports that the crash used it.
    const int held = ::shm_open(sessionZero.constData(), O_CREAT | O_RDWR, 0600);
    QVERIFY(held >= 0);
    ::close(held);
    QTemporaryDir dir;

    // storeDumpParams returns the failure code 5 from the session lookup.
    QCOMPARE(storeDumpParams(
                 dir.filePath(QStringLiteral("Orrisk.exe")).toStdWString().c_str(), programName.toStdWString().c_str()),
        5);
    CrashRecord record;
    record.code = SIGSEGV;
    // Even then, a SIGSEGV record is still taken on with kExecuteHandler.
    QCOMPARE(crashFilter(&record), kExecuteHandler);
    const int left = ::shm_open(sessionZero.constData(), O_RDONLY, 0);
    // The object is unlinked before the check, because a failing QVERIFY2 returns at once and
    // would otherwise leave it in shared memory.
    if (left >= 0) {
        ::close(left);
        ::shm_unlink(sessionZero.constData());
    }
    QVERIFY2(left >= 0, "the crash used a block in session 0");

    // A crashing program still starts the dump program, which finds no block.
    QVERIFY(placeDumpProgram(dir.path()));
    // With the failure still set on this machine, a crash must start the dump program once, and
    // its entry must carry no processId.
    QVERIFY(runCrasher(dir.path(), dir.path()) > 0);
    const QVector<QJsonObject> entries = machine.journal(QStringLiteral("orrisk"));
    QCOMPARE(entries.size(), 1);
    QVERIFY(!entries.first().contains(QStringLiteral("processId")));
}

QObject* createCrashTest()
{
    // Returns a new test object, which the caller owns.
    return new CrashTest;
}

#include "tst_crash.moc"
