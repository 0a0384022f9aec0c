#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Crash/CrashHandler.h"
#include "TestMachine.h"
#include "TestSupport.h"
#include "VistrelTests.h"

class CrashTest : public QObject
{
    Q_OBJECT

private slots:
    void crashStartsDumpProgramWithBlock();
    void crashWithoutDumpProgramEndsAtOnce();
    void debugOutputIsPassedOn_data();
    void debugOutputIsPassedOn();
    void storeNeedsPath();

private:
    // Runs the crasher in dir; returns its process id, 0 when it did not crash.
    qint64 runCrasher(const QString& dir);
};

qint64 CrashTest::runCrasher(const QString& dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vistrel_crasher"), QStringList());
    if (!process.waitForStarted(10000)) {
        qWarning() << process.errorString();
        return 0;
    }
    const qint64 pid = process.processId();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::CrashExit) {
        qWarning() << process.exitStatus() << process.exitCode() << process.readAllStandardError();
        return 0;
    }
    return pid;
}

void CrashTest::crashStartsDumpProgramWithBlock()
{
    TestMachine machine;
    QVERIFY(machine.isValid());
    QTemporaryDir dir;
    QVERIFY(
        QFile::copy(TestSupport::binDir() + QStringLiteral("/Orrisk.exe"), dir.path() + QStringLiteral("/Orrisk.exe")));
    QVERIFY(QFile::setPermissions(
        dir.path() + QStringLiteral("/Orrisk.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const qint64 pid = runCrasher(dir.path());
    QVERIFY(pid > 0);
    const QVector<QJsonObject> entries = machine.journal(QStringLiteral("orrisk"));
    QCOMPARE(entries.size(), 1);
    const QJsonObject entry = entries.first();
    QCOMPARE(entry.value(QStringLiteral("args")).toArray(),
        QJsonArray({QStringLiteral("Vistrel"), QStringLiteral("Mapping_VistrelDumpData")}));
    QCOMPARE(qint64(entry.value(QStringLiteral("processId")).toDouble()), pid);
    // The crash happened on a worker, not on the main thread (whose id is the process id).
    const qint64 thread = qint64(entry.value(QStringLiteral("threadId")).toDouble());
    QVERIFY(thread > 0 && thread != pid);
    QVERIFY(entry.value(QStringLiteral("record")).toDouble() > 0);
}

void CrashTest::crashWithoutDumpProgramEndsAtOnce()
{
    TestMachine machine;
    QTemporaryDir dir;
    QVERIFY(runCrasher(dir.path()) > 0);
    QVERIFY(machine.journal(QStringLiteral("orrisk")).isEmpty());
}

void CrashTest::debugOutputIsPassedOn_data()
{
    QTest::addColumn<uint>("code");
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
    QCOMPARE(storeDumpParams(nullptr, L"Vistrel"), -1);
}

QObject* createCrashTest()
{
    return new CrashTest;
}

#include "tst_crash.moc"
