/*
 * Tests Kelvane's file-association registration against the WinSim simulated Windows machine,
 * where registry values are read back through RegistrySettings. Each test starts from an empty
 * machine file in a fresh temporary folder and a cleared Journal. The Journal records the side
 * effects the tests count: registry writes, shell notices and program starts. Failures injected
 * with Machine::setFailure make registry writes or ShellExecute fail. The kelvane_host helper is
 * then run as a real child process, so the test can observe the elevated copy that the host
 * starts.
 */
#include "Journal.h"
#include "Kelvane.h"
#include "Machine.h"
#include "RegistrySettings.h"
#include "TestSupport.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using WinSim::RegistrySettings;

namespace {
// The file type that owned extensions point at; its name File7z is the value expected under each
// extension's default and OpenWithProgids entries.
const QString ProgIdKey = QStringLiteral("HKEY_CLASSES_ROOT\\File7z\\");
// ERROR_REGISTRY_IO_FAILED: the registry refuses every process alike.
constexpr int RegistryBroken = 1016;
// Contains a blank, so the quoting of the open command below is exercised.
const QString AppPath = QStringLiteral("C:\\Program Files\\Quillmar\\pack.exe");

QString readValue(const QString& path, const QString& key)
{
    // A key that is missing reads back as an empty string, because an invalid QVariant converts to
    // an empty QString.
    return RegistrySettings(path).value(key).toString();
}

int journalCount(const QString& kind)
{
    return WinSim::Journal::entries(kind).size();
}

// Ended, or ended and left for its parent to collect.
bool processEnded(qint64 pid)
{
    // No /proc entry means the process is gone and already collected.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the last ')' and one space, since the command name inside the
    // parentheses may itself hold ')'; for "4242 (kelvane_host) Z 1 …", lastIndexOf(')') + 2 lands
    // on 'Z', a zombie.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

QString hostPath()
{
    // The helper binary is expected next to the test executable.
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvane_host")).absoluteFilePath();
}

// Runs the host and gives the lines it (and any copy it started) wrote.
QStringList runHost(const QProcessEnvironment& environment, qint64* pid)
{
    // No environment is passed on, so the child sees WINSIM_MACHINE and uses the same simulated
    // machine as the test.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(hostPath(), QStringList());
    // Returns an empty list on a start or finish timeout; *pid is only set once the process has
    // started.
    if (!process.waitForStarted(TestSupport::waitMs()))
        return {};
    *pid = process.processId();
    if (!process.waitForFinished(TestSupport::waitMs()))
        return {};
    // Splitting on '\n' leaves a trailing empty element, which is why callers search with
    // contains.
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
}

int registryChanges()
{
    int count = 0;
    // Any entry whose kind starts with "registry." counts as a change, whether it wrote or removed
    // something.
    for (const QJsonObject& entry : WinSim::Journal::entries())
        count += entry.value(QStringLiteral("kind")).toString().startsWith(QStringLiteral("registry.")) ? 1 : 0;
    return count;
}
} // namespace

class TestKelvane : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Resetting deletes the previous test's folder and its machine file.
        dir.reset(new QTemporaryDir);
        machinePath = dir->filePath(QStringLiteral("machine.json"));
        // Set before any child process is started, so the hosts inherit the same path.
        qputenv("WINSIM_MACHINE", machinePath.toUtf8());
        QVERIFY(WinSim::Machine::write(QJsonObject()));
        WinSim::Journal::clear();
    }

    void registersFileTypeAndExtensions()
    {
        // Entries are paired by id: id 0 marks zip with true, to be registered, and id 1 marks rar
        // with false, to be taken back.
        Kelvane kelvane({{0, true}, {1, false}}, {{0, QStringLiteral("zip")}, {1, QStringLiteral("rar")}});
        kelvane.setAppPath(AppPath);
        kelvane.registerExtRelations();

        QCOMPARE(
            readValue(ProgIdKey, QStringLiteral("Application/ApplicationDescription")), QStringLiteral("Quillmar"));
        // A non-ASCII literal; QStringLiteral needs the source to be saved as UTF-8 for this
        // comparison to hold.
        QCOMPARE(readValue(ProgIdKey, QStringLiteral(".")), QStringLiteral("压缩包"));
        QCOMPARE(readValue(ProgIdKey, QStringLiteral("DefaultIcon/.")), AppPath);
        // The program path is quoted, so a path with blanks stays one program.
        QCOMPARE(readValue(ProgIdKey, QStringLiteral("shell/open/command/.")),
            QStringLiteral("\"C:\\Program Files\\Quillmar\\pack.exe\" \"-e -o ;%1\""));
        // No "URL Protocol": web pages must not be able to start the archiver.
        QVERIFY(!RegistrySettings(ProgIdKey).contains(QStringLiteral("URL Protocol")));

        // The extension is pointed at the file type both machine-wide and under the current user's
        // classes.
        QCOMPARE(readValue(QStringLiteral("HKEY_CLASSES_ROOT\\.zip\\"), QStringLiteral(".")), QStringLiteral("File7z"));
        QCOMPARE(
            readValue(QStringLiteral("HKEY_CLASSES_ROOT\\.zip\\"), QStringLiteral("OpenWithProgids/OpenWithProgids")),
            QStringLiteral("File7z"));
        QCOMPARE(readValue(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Classes\\.zip\\"), QStringLiteral(".")),
            QStringLiteral("File7z"));
        // .rar was never ours: taking it back touches nothing.
        QVERIFY(RegistrySettings(QStringLiteral("HKEY_CLASSES_ROOT\\.rar\\")).allKeys().isEmpty());

        // The whole pass sends exactly one shell notice; its event number is compared as the code
        // emits it.
        const auto notices = WinSim::Journal::entries(QStringLiteral("shell.notify"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().value(QStringLiteral("event")).toInt(), 0x08000000);
        // Every write succeeded, so no restart was needed and no program was started.
        QVERIFY(!kelvane.needExit());
        QCOMPARE(journalCount(QStringLiteral("shell.execute")), 0);
    }

    void secondRegistrationWritesNothing()
    {
        Kelvane kelvane({{0, true}}, {{0, QStringLiteral("zip")}});
        kelvane.setAppPath(AppPath);
        kelvane.registerExtRelations();
        // Cleared so that only the second registration's side effects are counted.
        WinSim::Journal::clear();

        // A different path and an extra extension still leave the earlier registration untouched,
        // and the DefaultIcon check shows the old path survives.
        Kelvane again({{0, true}, {2, true}}, {{0, QStringLiteral("zip")}, {2, QStringLiteral("7z")}});
        again.setAppPath(QStringLiteral("C:\\Other\\other.exe"));
        again.registerExtRelations();
        QCOMPARE(registryChanges(), 0);
        QCOMPARE(journalCount(QStringLiteral("shell.notify")), 0);
        QCOMPARE(readValue(ProgIdKey, QStringLiteral("DefaultIcon/.")), AppPath);
        QVERIFY(!again.needExit());
    }

    void emptyAppPathUsesTheHost()
    {
        // No path and no extensions: the path then comes from the running test binary, with '/'
        // turned into '\'.
        Kelvane kelvane({}, {});
        kelvane.registerExtRelations();
        QString expected = QCoreApplication::applicationFilePath();
        expected.replace(QLatin1Char('/'), QLatin1Char('\\'));
        QCOMPARE(kelvane.getAppPath(), expected);
        QCOMPARE(readValue(ProgIdKey, QStringLiteral("DefaultIcon/.")), expected);
    }

    void openWithListOfZipIsCleared_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("otherKept");
        // For zip and png the foreign OpenWithProgids entry is removed; for rar it is kept. In
        // every case the program's own entry ends up present.
        QTest::newRow("zip") << QStringLiteral("zip") << false;
        QTest::newRow("png") << QStringLiteral("png") << false;
        QTest::newRow("rar") << QStringLiteral("rar") << true;
    }

    void openWithListOfZipIsCleared()
    {
        QFETCH(QString, extension);
        QFETCH(bool, otherKept);
        const QString key = QStringLiteral("HKEY_CLASSES_ROOT\\.%1\\").arg(extension);
        // Seeds a foreign entry before the program registers.
        RegistrySettings(key).setValue(QStringLiteral("OpenWithProgids/Other.Archive"), QString());

        Kelvane kelvane({}, {});
        // The extension is passed with its leading dot.
        kelvane.registerFileRelation(QLatin1Char('.') + extension);
        RegistrySettings settings(key);
        QCOMPARE(settings.contains(QStringLiteral("OpenWithProgids/Other.Archive")), otherKept);
        QCOMPARE(
            settings.value(QStringLiteral("OpenWithProgids/OpenWithProgids")).toString(), QStringLiteral("File7z"));

        // A later registration keeps its own entry.
        kelvane.registerFileRelation(QLatin1Char('.') + extension);
        QCOMPARE(RegistrySettings(key).value(QStringLiteral("OpenWithProgids/OpenWithProgids")).toString(),
            QStringLiteral("File7z"));
    }

    void takingBackOnlyTouchesOwnExtensions_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("takenBack");
        // Only an extension whose default value is File7z is taken back; one owned by another
        // program, or one with no value at all, is left alone.
        QTest::newRow("ours") << QStringLiteral("File7z") << true;
        QTest::newRow("other program") << QStringLiteral("WinRAR") << false;
        QTest::newRow("none") << QString() << false;
    }

    void takingBackOnlyTouchesOwnExtensions()
    {
        QFETCH(QString, current);
        QFETCH(bool, takenBack);
        const QString key = QStringLiteral("HKEY_CLASSES_ROOT\\.rar\\");
        // The "none" row writes nothing, so the key does not exist.
        if (!current.isEmpty())
            RegistrySettings(key).setValue(QStringLiteral("."), current);
        WinSim::Journal::clear();

        Kelvane kelvane({{1, false}}, {{1, QStringLiteral("rar")}});
        kelvane.forceRegisterExtRelations();

        // Taking back empties the extension's default value.
        QCOMPARE(readValue(key, QStringLiteral(".")), takenBack ? QString() : current);
        const QString fileExts = QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.rar\\");
        // Taking back leaves a Progid value both under the user's FileExts key and under its
        // UserChoice subkey; the other rows leave neither.
        QCOMPARE(RegistrySettings(fileExts).contains(QStringLiteral("Progid")), takenBack);
        QCOMPARE(
            RegistrySettings(fileExts + QStringLiteral("UserChoice\\")).contains(QStringLiteral("Progid")), takenBack);
        // A notice is sent only when something was taken back.
        QCOMPARE(journalCount(QStringLiteral("shell.notify")), takenBack ? 1 : 0);
    }

    void refusedRegistrationWithFailedRestartCarriesOn()
    {
        // HKEY_CLASSES_ROOT writes and the restart both fail with error 5.
        QVERIFY(WinSim::Machine::setFailure(QStringLiteral("RegWrite:HKEY_CLASSES_ROOT"), 5));
        QVERIFY(WinSim::Machine::setFailure(QStringLiteral("ShellExecute"), 5));
        Kelvane kelvane({{0, true}}, {{0, QStringLiteral("zip")}});
        kelvane.setAppPath(AppPath);
        // The expected debug output must appear, or the test fails.
        QTest::ignoreMessage(QtDebugMsg, "create regedit keys and values");
        QTest::ignoreMessage(QtDebugMsg, "launch error: 5");
        kelvane.registerExtRelations();
        // The failed launch means there is no elevated copy, so the host keeps running.
        QVERIFY(!kelvane.needExit());
        QVERIFY(RegistrySettings(ProgIdKey).allKeys().isEmpty());
        // The extension writes were still attempted: the user's own classes took theirs.
        QCOMPARE(readValue(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Classes\\.zip\\"), QStringLiteral(".")),
            QStringLiteral("File7z"));
        const auto starts = WinSim::Journal::entries(QStringLiteral("shell.execute"));
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().value(QStringLiteral("verb")).toString(), QStringLiteral("runas"));
    }

    void elevatedHostRefusedAgainDoesNotRestart()
    {
        // A refusal that administrator rights do not lift (not an access denial).
        QVERIFY(WinSim::Machine::setFailure(QStringLiteral("RegWrite:HKEY_CLASSES_ROOT"), RegistryBroken));
        // Marks the host as already elevated.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINSIM_ELEVATED"), QStringLiteral("1"));
        qint64 pid = 0;
        const QStringList lines = runHost(environment, &pid);
        // Lines are matched by pid because copies share the output; on failure the lines are
        // joined with '|' to show what was printed.
        QVERIFY2(lines.contains(QStringLiteral("%1 needExit=0").arg(pid)), qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(journalCount(QStringLiteral("shell.execute")), 0);
    }

    // Without the elevated flag, the refusal starts one runas copy.
    void refusalStartsOneElevatedCopyOnly()
    {
        QVERIFY(WinSim::Machine::setFailure(QStringLiteral("RegWrite:HKEY_CLASSES_ROOT"), RegistryBroken));
        qint64 pid = 0;
        const QStringList lines = runHost(QProcessEnvironment::systemEnvironment(), &pid);
        QVERIFY2(lines.contains(QStringLiteral("%1 needExit=1").arg(pid)), qPrintable(lines.join(QLatin1Char('|'))));
        const auto starts = WinSim::Journal::entries(QStringLiteral("shell.execute"));
        QCOMPARE(starts.size(), 1);
        // The started copy's process id is taken from the Journal, since the test did not start it
        // itself.
        const qint64 copy = starts.first().value(QStringLiteral("processId")).toVariant().toLongLong();
        QVERIFY(copy > 0);
        // The elevated copy is refused as well, tries its extensions (its notice) and ends without a copy of its own.
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(copy), TestSupport::waitMs());
        QCOMPARE(journalCount(QStringLiteral("shell.notify")), 2);
        QCOMPARE(journalCount(QStringLiteral("shell.execute")), 1);
    }

    // ldd lists every library the shared object loads, including indirect ones.
    void linksQtCoreOnly()
    {
        // The library and the part of the simulated machine it links, with everything they load.
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {TestSupport::binDir() + QStringLiteral("/libKelvane.so")});
        QVERIFY(ldd.waitForFinished(TestSupport::waitMs()));
        const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        QVERIFY2(libraries.contains(QStringLiteral("libWinSimCore.so")), qPrintable(libraries));
        QVERIFY2(libraries.contains(QStringLiteral("libQt5Core.so")), qPrintable(libraries));
        // Names without ".so" match any file whose name begins with them.
        for (const char* other : {"libWinSim.so", "libQt5Network", "libQt5Gui", "libQt5Widgets"})
            QVERIFY2(!libraries.contains(QLatin1String(other)), other);
    }

    void refusedRegistrationRestartsTheHostElevated()
    {
        // Error 5 is the refusal this test expects an elevated copy to get past, unlike
        // RegistryBroken.
        QVERIFY(WinSim::Machine::setFailure(QStringLiteral("RegWrite:HKEY_CLASSES_ROOT"), 5));
        const QString hostPath = ::hostPath();
        QVERIFY2(QFileInfo::exists(hostPath), qPrintable(hostPath));

        QProcess process;
        process.start(hostPath, QStringList());
        QVERIFY(process.waitForStarted(TestSupport::waitMs()));
        const qint64 pid = process.processId();
        QVERIFY(process.waitForFinished(TestSupport::waitMs()));
        // The elevated copy inherits the output and may have written its own line into it.
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("%1 needExit=1").arg(pid)), qPrintable(lines.join(QLatin1Char('|'))));

        const auto starts = WinSim::Journal::entries(QStringLiteral("shell.execute"));
        QVERIFY(!starts.isEmpty());
        const QJsonObject start = starts.first();
        QCOMPARE(start.value(QStringLiteral("verb")).toString(), QStringLiteral("runas"));
        // The started file is the host path in quotes with backslashes.
        QString quoted = QLatin1Char('"') + hostPath + QLatin1Char('"');
        quoted.replace(QLatin1Char('/'), QLatin1Char('\\'));
        QCOMPARE(start.value(QStringLiteral("file")).toString(), quoted);
        QString folder = QFileInfo(hostPath).absolutePath();
        QCOMPARE(
            start.value(QStringLiteral("directory")).toString(), folder.replace(QLatin1Char('/'), QLatin1Char('\\')));
        // Shown normally, with no arguments passed on.
        QCOMPARE(start.value(QStringLiteral("show")).toInt(), 1);
        QVERIFY(start.value(QStringLiteral("parameters")).toString().isEmpty());

        // The elevated copy may write where the first one was refused.
        QTRY_COMPARE_WITH_TIMEOUT(
            readValue(ProgIdKey, QStringLiteral(".")), QStringLiteral("压缩包"), TestSupport::waitMs());
        QTRY_COMPARE_WITH_TIMEOUT(readValue(QStringLiteral("HKEY_CLASSES_ROOT\\.zip\\"), QStringLiteral(".")),
            QStringLiteral("File7z"), TestSupport::waitMs());
        // Its shell notice (after the refused copy's) is its last write: the machine may go after it.
        QTRY_COMPARE_WITH_TIMEOUT(journalCount(QStringLiteral("shell.notify")), 2, TestSupport::waitMs());
    }

private:
    // Owns the temporary folder that holds machine.json for the current test.
    QScopedPointer<QTemporaryDir> dir;
    QString machinePath;
};

QTEST_GUILESS_MAIN(TestKelvane)
#include "tst_kelvane.moc"
