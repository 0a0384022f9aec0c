/*
 * Checks the simulated shell start and the file trust check. Before each test, init gives it a
 * fresh machine file and an empty journal. shellExecuteResults is data-driven: each row supplies a
 * verb, a target, an optional injected failure and the expected result code. It also checks that
 * each call leaves exactly one "shell.execute" journal entry carrying the verb and the result. The
 * elevated test runs a real script through "runas" and reads back what it wrote, and
 * signatureCheck trusts a file, tampers with it and counts the verifications.
 */
#include "Journal.h"
#include "Machine.h"
#include "Shell.h"
#include "ShellExecution.h"
#include "TestSupport.h"
#include "Trust.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// The simulated shell start and signature check.
class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dir.reset(new QTemporaryDir);
        qputenv("WINSIM_MACHINE", dir->filePath(QStringLiteral("machine.json")).toUtf8());
        QVERIFY(WinSim::Machine::write(QJsonObject()));
        // Cleared so the journal counts below see only this test's own calls.
        WinSim::Journal::clear();
    }

    void shellExecuteResults_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("failure");
        QTest::addColumn<qint64>("result");
        // A program path that does not exist yields SE_ERR_FNF.
        QTest::newRow("missing program") << "open"
                                         << "C:\\nowhere\\x.exe" << 0 << qint64(WinSim::SE_ERR_FNF);
        // "print" on the text document has no association, so the result is SE_ERR_NOASSOC.
        QTest::newRow("unknown verb") << "print"
                                      << "%1" << 0 << qint64(WinSim::SE_ERR_NOASSOC);
        QTest::newRow("web address") << "open"
                                     << "https://127.0.0.1/help" << 0 << qint64(WinSim::ShellExecuteSuccess);
        QTest::newRow("document") << "open"
                                  << "%1" << 0 << qint64(WinSim::ShellExecuteSuccess);
        // A failure of 5 injected on ShellExecute plays the user's refusal and must come back as
        // SE_ERR_ACCESSDENIED.
        QTest::newRow("user refuses elevation") << "runas"
                                                << "%1" << 5 << qint64(WinSim::SE_ERR_ACCESSDENIED);
    }

    void shellExecuteResults()
    {
        QFETCH(QString, verb);
        QFETCH(QString, file);
        QFETCH(int, failure);
        QFETCH(qint64, result);
        const QString document = dir->filePath(QStringLiteral("readme.txt"));
        // Creates the empty document so that rows using %1 name an existing file; the temporary
        // QFile closes at the end of the statement.
        QFile(document).open(QIODevice::WriteOnly);
        // The path goes in double quotes, so shellExecute must accept quoted targets.
        file.replace(QStringLiteral("%1"), QLatin1Char('"') + document + QLatin1Char('"'));
        if (failure)
            QVERIFY(WinSim::Machine::setFailure(QStringLiteral("ShellExecute"), failure));
        QCOMPARE(qint64(WinSim::shellExecute(verb, file, QString(), QString(), WinSim::SW_SHOWNORMAL)), result);
        const auto entries = WinSim::Journal::entries(QStringLiteral("shell.execute"));
        // Exactly one journal entry per call, whether the call succeeds or fails.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().value(QStringLiteral("result")).toInt(), int(result));
        QCOMPARE(entries.first().value(QStringLiteral("verb")).toString(), verb);
    }

    void elevatedStartRunsTheProgram()
    {
        const QString marker = dir->filePath(QStringLiteral("elevated.txt"));
        const QString script = dir->filePath(QStringLiteral("tool.sh"));
        QFile out(script);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The script writes the WINSIM_ELEVATED variable, its working folder and its first
        // argument into the marker file.
        out.write("#!/bin/sh\necho \"$WINSIM_ELEVATED $(pwd) $1\" > \"" + QFile::encodeName(marker) + "\"\n");
        out.close();
        // The script must be executable or the start fails.
        QVERIFY(out.setPermissions(out.permissions() | QFile::ExeOwner));
        QString file = QLatin1Char('"') + script + QLatin1Char('"');
        // Backslashes make a Windows-style path, which shellExecute has to map back to the real
        // file.
        file.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const auto result = WinSim::shellExecute(
            QStringLiteral("runas"), file, QStringLiteral("arg"), dir->path(), WinSim::SW_SHOWNORMAL);
        // Results above 32 mean success.
        QVERIFY(result > 32);
        // The program runs on its own, so the test waits until the marker has content.
        QTRY_COMPARE_WITH_TIMEOUT(QFile(marker).size() > 0, true, TestSupport::waitMs());
        QFile in(marker);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // "1" shows the elevated flag was set, the folder shows the directory argument became the
        // working folder, and "arg" shows the parameters were passed through.
        QCOMPARE(QString::fromUtf8(in.readAll()).trimmed(), QStringLiteral("1 %1 arg").arg(dir->path()));
        QVERIFY(WinSim::Journal::entries(QStringLiteral("shell.execute"))
                    .first()
                    .value(QStringLiteral("elevated"))
                    .toBool());
    }

    void signatureCheck()
    {
        const QString path = dir->filePath(QStringLiteral("setup.exe"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("installer bytes");
        out.close();
        QCOMPARE(WinSim::Trust::verifyFile(path), WinSim::Trust::NoSignature);
        // trustFile must succeed before the same bytes verify as Trusted.
        QVERIFY(WinSim::Trust::trustFile(path));
        QCOMPARE(WinSim::Trust::verifyFile(path), WinSim::Trust::Trusted);
        QVERIFY(out.open(QIODevice::Append));
        // Appending bytes after trusting turns the result back to NoSignature.
        out.write("tampered");
        out.close();
        QCOMPARE(WinSim::Trust::verifyFile(path), WinSim::Trust::NoSignature);
        // A file that does not exist gives FileError rather than NoSignature.
        QCOMPARE(WinSim::Trust::verifyFile(dir->filePath(QStringLiteral("missing.exe"))), WinSim::Trust::FileError);
        // Four journal entries, one for each verifyFile call; trustFile adds none under
        // "trust.verify".
        QCOMPARE(WinSim::Journal::entries(QStringLiteral("trust.verify")).size(), 4);
    }

private:
    QScopedPointer<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
