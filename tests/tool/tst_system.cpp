/*
 * Tests Tool's system helpers against a simulated Windows machine and, where it matters, against
 * real processes and files. Most tests build a TestMachine from a JSON sample, often one edited by
 * sampleWith, before calling Tool. Afterwards they read back the machine's journal of program
 * starts, printer adds and terminations. init and cleanup install and remove a message handler
 * that gathers debug lines into a mutex-guarded list, which later checks search for Tool's
 * messages. ComspecGuard points COMSPEC at a chosen interpreter for one test so runCmd can be
 * observed. File-system tests work inside QTemporaryDir folders, so nothing outside them is
 * touched.
 */
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QtTest>

#include "LogCapture.h"
#include "ProgramMap.h"
#include "system/Tool.h"
#include "TestMachine.h"
#include "TestSupport.h"

#include <algorithm>
#include <unistd.h>

namespace {
// Debug lines written while a test runs.
QMutex g_debugMutex;
// Filled only by captureDebug while the handler from init is installed. Cleared at each init, so a
// test sees only its own lines. Read through debugLines, never directly.
QStringList g_debugLines;

// Warnings and other message types are dropped rather than handed to the previous handler, so only
// debug lines are kept. The lock is needed because Qt may call the handler from any thread,
// including while a test reads the list.
void captureDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        return;
    QMutexLocker locker(&g_debugMutex);
    g_debugLines.append(message);
}

QStringList debugLines()
{
    // Returns a copy taken under the lock, so callers can loop over it without holding the mutex
    // while the handler keeps appending.
    QMutexLocker locker(&g_debugMutex);
    return g_debugLines;
}

bool makeFile(const QString& path, const QByteArray& data = "x")
{
    // The default content "x" lets callers that only need a file to exist skip the data argument.
    return TestSupport::writeFile(path, data);
}

// What a link says, as written.
QString linkText(const QString& path)
{
    char text[4096];
    // readlink does not add a terminating zero, so the returned size bounds the text. A failed
    // call, such as on a path that is not a link, gives -1 and so a null string. A target longer
    // than the buffer comes back cut to 4096 bytes.
    const ssize_t size = readlink(QFile::encodeName(path).constData(), text, sizeof(text));
    return size < 0 ? QString() : QFile::decodeName(QByteArray(text, int(size)));
}

QJsonObject sampleWith(const QString& area, const QString& key, const QJsonValue& value)
{
    // Only the one key inside the one top-level object changes; the rest of the sample stays. If
    // the area is absent, toObject gives an empty object, so the area is created holding just that
    // key. For example, ("system", "osVersion", "6.1.7601") changes only system.osVersion.
    QJsonObject machine = TestMachine::sample();
    QJsonObject object = machine.value(area).toObject();
    object.insert(key, value);
    machine.insert(area, object);
    return machine;
}

QStringList argumentsOf(const QJsonObject& entry)
{
    QStringList out;
    // A non-string array element comes out as an empty string, so a mismatch still shows up in the
    // comparison.
    for (const QJsonValue& value : entry.value(QStringLiteral("arguments")).toArray())
        out.append(value.toString());
    return out;
}

QVector<QJsonObject> startsOf(const TestMachine& machine, const QString& program)
{
    QVector<QJsonObject> out;
    // Keeps the journal's own order, so first() is the earliest start of that program.
    for (const QJsonObject& entry : machine.journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == program)
            out.append(entry);
    }
    return out;
}

// Points COMSPEC elsewhere for one test and puts it back however the test ends.
class ComspecGuard
{
public:
    explicit ComspecGuard(const QByteArray& path)
        : m_saved(qgetenv("COMSPEC"))
    {
        // The old value is read before it is overwritten, so the destructor can put it back.
        qputenv("COMSPEC", path);
    }
    ~ComspecGuard() { qputenv("COMSPEC", m_saved); }
    // Copying is deleted so that only one object ever restores the saved value.
    ComspecGuard(const ComspecGuard&) = delete;
    ComspecGuard& operator=(const ComspecGuard&) = delete;

private:
    QByteArray m_saved;
};

bool isGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No /proc entry means the process has already been reaped, which counts as gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter sits two characters after the last ')'. lastIndexOf is used because the
    // command name in parentheses may itself contain ')'. For "123 (sleep) Z 1 …" this reads "Z".
    // A zombie no longer runs, so it counts as gone too.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}
} // namespace

// One slot per Tool helper; data slots feed the matching test rows.
class TestSystem : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void appVersion_data();
    void appVersion();
    void isOsVersionAtMost_data();
    void isOsVersionAtMost();
    void openPrinterWizardPicksTheSwitchByWindowsVersion_data();
    void openPrinterWizardPicksTheSwitchByWindowsVersion();
    void printerWizardAddsThePendingPrinter();
    void hasEnoughSpace_data();
    void hasEnoughSpace();
    void errorText();
    void comspecPointsAtTheStandInInterpreter();
    void programMap_data();
    void programMap();
    void runCmdWithoutInterpreterLogs();
    void runCmdLogsWhatTheInterpreterSays_data();
    void runCmdLogsWhatTheInterpreterSays();
    void runCmdLogsAnInterpreterThatCannotStart();
    void interpreterOpensTheSettingsPage_data();
    void interpreterOpensTheSettingsPage();
    void interpreterKeepsAHostileNameOneArgument_data();
    void interpreterKeepsAHostileNameOneArgument();
    void interpreterRefusesAnUnknownCommand();
    void fileTimeToText();
    void isWeChatRunning_data();
    void isWeChatRunning();
    void killChildProcessesEndsGrandchildrenFirst();
    void killChildProcessesWithoutSnapshotEndsNothing();
    void killChildProcessesSurvivesAParentCycle();
    void flattenSingleSubfolder_data();
    void flattenSingleSubfolder();
    void setStylePropertyRepolishes();
    void mapToAncestor();
    void splitCommandLine_data();
    void splitCommandLine();
    void copyFileIfMissing();
    void copyFileByStream();
    void removeDirIfExists();

private:
    // Holds whatever handler was active before init, so cleanup can reinstall it.
    QtMessageHandler m_previousHandler = nullptr;
};

void TestSystem::init()
{
    {
        QMutexLocker locker(&g_debugMutex);
        // The list is emptied before the handler goes in, so lines from an earlier test cannot
        // satisfy this one.
        g_debugLines.clear();
    }
    m_previousHandler = qInstallMessageHandler(captureDebug);
}

void TestSystem::cleanup()
{
    // QtTest calls cleanup after every test function, so the handler is swapped back even when a
    // test fails.
    qInstallMessageHandler(m_previousHandler);
}

void TestSystem::appVersion_data()
{
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two parts") << "2.1.0.5" << 2 << "2.1";
    QTest::newRow("three parts") << "1.0.3.7" << 3 << "1.0.3";
    QTest::newRow("four parts") << "1.0.3.7" << 4 << "1.0.3.7";
    QTest::newRow("one part") << "2.1.0.5" << 1 << "2";
    QTest::newRow("other number keeps all") << "2.1.0.5" << 7 << "2.1.0.5";
    QTest::newRow("zero does not read") << "2.1.0.5" << 0 << "1.0.0.0";
    QTest::newRow("no version resource") << "" << 3 << "1.0.0.0";
}

void TestSystem::appVersion()
{
    QFETCH(QString, fileVersion);
    QFETCH(int, parts);
    QFETCH(QString, expected);
    QJsonObject versions;
    // The version is keyed by this executable's own path. An empty row leaves fileVersions empty,
    // which simulates a file without a version resource.
    if (!fileVersion.isEmpty())
        versions.insert(QCoreApplication::applicationFilePath(), fileVersion);
    QJsonObject machine = TestMachine::sample();
    machine.insert(QStringLiteral("fileVersions"), versions);
    TestMachine testMachine(machine);
    QCOMPARE(Tool::appVersion(parts), expected);
}

void TestSystem::isOsVersionAtMost_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("expected");
    // Every row compares against Windows 7, that is 6.1. Equal (6.1) and lower (6.0) give true,
    // 10.0 gives false, and another system type gives false even with smaller numbers such as 5.0.
    QTest::newRow("same") << int(QOperatingSystemVersion::Windows) << 6 << 1 << true;
    QTest::newRow("older") << int(QOperatingSystemVersion::Windows) << 6 << 0 << true;
    QTest::newRow("newer") << int(QOperatingSystemVersion::Windows) << 10 << 0 << false;
    QTest::newRow("other system") << int(QOperatingSystemVersion::MacOS) << 5 << 0 << false;
}

void TestSystem::isOsVersionAtMost()
{
    QFETCH(int, type);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, expected);
    const QOperatingSystemVersion version(static_cast<QOperatingSystemVersion::OSType>(type), major, minor);
    QCOMPARE(Tool::isOsVersionAtMost(version, QOperatingSystemVersion::Windows7), expected);
}

void TestSystem::openPrinterWizardPicksTheSwitchByWindowsVersion_data()
{
    QTest::addColumn<QString>("osVersion");
    QTest::addColumn<QString>("expected");
    // 6.0 and 6.1 get "/il" while 6.2 and later get "/im", so the boundary lies between 6.1 and
    // 6.2.
    QTest::newRow("windows 7") << "6.1.7601"
                               << "/il";
    QTest::newRow("vista") << "6.0.6002"
                           << "/il";
    QTest::newRow("windows 8") << "6.2.9200"
                               << "/im";
    QTest::newRow("windows 10") << "10.0.19045"
                                << "/im";
}

void TestSystem::openPrinterWizardPicksTheSwitchByWindowsVersion()
{
    QFETCH(QString, osVersion);
    QFETCH(QString, expected);
    TestMachine machine(sampleWith(QStringLiteral("system"), QStringLiteral("osVersion"), osVersion));
    Tool::openPrinterWizard();
    // The call waits for the wizard, so its start is already recorded.
    const auto starts = startsOf(machine, QStringLiteral("printui"));
    QCOMPARE(starts.size(), 1);
    // Exactly one argument, the switch, with nothing else passed to the wizard.
    QCOMPARE(argumentsOf(starts.first()), QStringList {expected});
}

void TestSystem::printerWizardAddsThePendingPrinter()
{
    // The printui.addPrinter entry is the printer the simulated wizard adds when it runs.
    const QJsonObject pending {{QStringLiteral("Name"), QStringLiteral("Brother HL-1208")},
        {QStringLiteral("Attributes"), 64}, {QStringLiteral("PortName"), QStringLiteral("USB001")}};
    TestMachine machine(sampleWith(QStringLiteral("printui"), QStringLiteral("addPrinter"), pending));
    Tool::openPrinterWizard();
    // A second wizard run must not add the same printer again. The list must still hold one match,
    // and the journal must show one printer.add.
    Tool::openPrinterWizard();
    int found = 0;
    for (const QJsonValue& printer : machine.read().value(QStringLiteral("printers")).toArray())
        found += printer.toObject().value(QStringLiteral("Name")).toString() == QLatin1String("Brother HL-1208");
    QCOMPARE(found, 1);
    QCOMPARE(machine.journal(QStringLiteral("printer.add")).size(), 1);
}

void TestSystem::hasEnoughSpace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonArray>("overrides");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("expected");
    // Each freeSpace override gives a path prefix with its free byte count, or ready=false for a
    // drive that is not ready.
    const QJsonArray thousand {QJsonObject {{"path", "/srv/downloads"}, {"bytes", 1000}}};
    // An empty path is refused even when zero bytes are asked for.
    QTest::newRow("empty path") << "" << QJsonArray() << qint64(0) << false;
    // Equal amounts count as enough: 1000 of 1000 gives true, and 1001 gives false.
    QTest::newRow("exactly enough") << "/srv/downloads/a.zip" << thousand << qint64(1000) << true;
    QTest::newRow("one byte short") << "/srv/downloads/a.zip" << thousand << qint64(1001) << false;
    QTest::newRow("deeper folder") << "/srv/downloads/x/y/a.zip" << thousand << qint64(10) << true;
    QTest::newRow("drive not ready") << "/media/card/a.zip"
                                     << QJsonArray {QJsonObject {{"path", "/media/card"}, {"ready", false}}}
                                     << qint64(1) << false;
    // Both overrides enclose the path; the longer prefix's 5000 covers the 4000 asked for, whereas
    // the 1000 of /srv/downloads would not.
    QTest::newRow("longest override wins")
        << "/srv/downloads/big/a.zip"
        << QJsonArray {thousand.first(), QJsonObject {{"path", "/srv/downloads/big"}, {"bytes", 5000}}} << qint64(4000)
        << true;
    // With no override the real file system answers. The temp folder is expected to have at least
    // one byte free but never the largest qint64.
    QTest::newRow("real file system") << QDir::tempPath() + "/a.zip" << QJsonArray() << qint64(1) << true;
    QTest::newRow("real file system too small")
        << QDir::tempPath() + "/a.zip" << QJsonArray() << std::numeric_limits<qint64>::max() << false;
}

void TestSystem::hasEnoughSpace()
{
    QFETCH(QString, path);
    QFETCH(QJsonArray, overrides);
    QFETCH(qint64, bytes);
    QFETCH(bool, expected);
    TestMachine machine(sampleWith(QStringLiteral("system"), QStringLiteral("freeSpace"), overrides));
    QCOMPARE(Tool::hasEnoughSpace(path, bytes), expected);
}

void TestSystem::errorText()
{
    TestMachine machine;
    // The exact system text for code 5, trailing CRLF included, is required.
    QCOMPARE(Tool::errorText(5), QStringLiteral("拒绝访问。\r\n"));
    // Code 2118 may give no text at all. When it does give text, that text must end in CRLF like
    // the others.
    QCOMPARE(Tool::errorText(2118).isNull() || Tool::errorText(2118).endsWith("\r\n"), true);
    // An unknown code gives a null string rather than an empty message.
    QCOMPARE(Tool::errorText(987654), QString());
}

void TestSystem::comspecPointsAtTheStandInInterpreter()
{
    // No guard here, so this checks the COMSPEC the suite runs under: it must resolve to the
    // mapped cmd, and that file must be executable.
    const QString path = Tool::comspecPath();
    QCOMPARE(path, WinSim::ProgramMap::programsDir() + QStringLiteral("/cmd"));
    QVERIFY(QFileInfo(path).isExecutable());
}

void TestSystem::programMap_data()
{
    QTest::addColumn<QString>("windowsProgram");
    QTest::addColumn<QString>("standIn");
    // The lookup ignores the directory, letter case and the .exe ending. A program with no mapping
    // gives a null string.
    QTest::newRow("wizard path") << "C:\\Windows\\System32\\printui.exe"
                                 << "printui";
    QTest::newRow("upper case") << "TASKLIST.EXE"
                                << "tasklist";
    QTest::newRow("without extension") << "rundll32"
                                       << "rundll32";
    QTest::newRow("interpreter") << "C:\\Windows\\system32\\cmd.exe"
                                 << "cmd";
    QTest::newRow("no stand-in") << "notepad.exe"
                                 << "";
}

void TestSystem::programMap()
{
    QFETCH(QString, windowsProgram);
    QFETCH(QString, standIn);
    // Null when no mapping is expected, matching what program() returns.
    const QString expected = standIn.isEmpty() ? QString() : WinSim::ProgramMap::programsDir() + "/" + standIn;
    QCOMPARE(WinSim::ProgramMap::program(windowsProgram), expected);
    if (!standIn.isEmpty())
        QVERIFY(QFileInfo(expected).isExecutable());
    // WINSIM_ROOT prefixes converted Windows paths. The drive letter becomes an upper-case folder
    // and backslashes become slashes, so "c:\Windows\INF\oem3.inf" maps to
    // "/srv/winroot/C/Windows/INF/oem3.inf". A POSIX path comes back unchanged. The variable is
    // unset afterwards, so later tests do not see this root.
    qputenv("WINSIM_ROOT", "/srv/winroot");
    QCOMPARE(WinSim::ProgramMap::path(QStringLiteral("c:\\Windows\\INF\\oem3.inf")),
        QStringLiteral("/srv/winroot/C/Windows/INF/oem3.inf"));
    QCOMPARE(WinSim::ProgramMap::path(QStringLiteral("/tmp/x")), QStringLiteral("/tmp/x"));
    qunsetenv("WINSIM_ROOT");
}

void TestSystem::runCmdWithoutInterpreterLogs()
{
    // A COMSPEC that names a missing file makes comspecPath empty. runCmd then only logs one line
    // under messages(1).
    ComspecGuard comspec("/nonexistent/cmd.exe");
    QCOMPARE(Tool::comspecPath(), QString());
    LogCapture logs;
    Tool::runCmd({QStringLiteral("/c"), QStringLiteral("devmgmt.msc")});
    QCOMPARE(logs.messages(1), QStringList {QStringLiteral("cmd exe path is empty")});
}

// runCmd gives its interpreter only 500 ms: a shell script answers well within that even on a busy
// machine, so what runCmd logs is tested with one; the stand-in interpreter is tested to its end below.
void TestSystem::runCmdLogsWhatTheInterpreterSays_data()
{
    // Rows cover a run with no error output, one with an error line, and arguments carrying &,
    // quotes, | and % that must each arrive as their own argument.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("errorLine");
    QTest::newRow("printer settings") << QStringList {"/c", "start", "ms-settings:printers"} << "";
    QTest::newRow("error text") << QStringList {"/c", "devmgmt.msc"} << "拒绝访问。";
    QTest::newRow("hostile printer name stays one argument")
        << QStringList {"/c", "rundll32.exe", "printui.dll,PrintUIEntry", "/k", "/n", "A & del \"x\" | %PATH%"} << "";
}

void TestSystem::runCmdLogsWhatTheInterpreterSays()
{
    QFETCH(QStringList, args);
    QFETCH(QString, errorLine);
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("cmd.sh"));
    // One argument a line on the output; the error line, when asked for, on the error output.
    QByteArray body = "#!/bin/sh\nprintf '%s\\n' \"$@\"\n";
    if (!errorLine.isEmpty())
        body += "echo '" + errorLine.toUtf8() + "' >&2\n";
    QVERIFY(makeFile(script, body));
    // Only the owner's execute bit is needed for QProcess to run the script through its #! line.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The guard is built only once the script exists, and it restores COMSPEC when the function
    // returns, including after a failed check.
    ComspecGuard comspec(QFile::encodeName(script));
    LogCapture logs;
    Tool::runCmd(args);
    // messages(3) must hold exactly three lines in this order: start succeeded, exit code 0, and
    // standard output with its trailing newline.
    QCOMPARE(logs.messages(3),
        (QStringList {QStringLiteral("cmd process is start: 1"), QStringLiteral("cmd process is quit: 0"),
            QStringLiteral("cmd process ouput info: ") + args.join(QLatin1Char('\n')) + QLatin1Char('\n')}));
    // Error output is logged separately, with its own prefix, under messages(1). A script that
    // writes nothing there leaves that list empty.
    QCOMPARE(logs.messages(1),
        errorLine.isEmpty() ? QStringList() : QStringList {QStringLiteral("cmd process error: ") + errorLine + "\n"});
}

void TestSystem::runCmdLogsAnInterpreterThatCannotStart()
{
    QTemporaryDir dir;
    const QString notAProgram = dir.filePath(QStringLiteral("cmd.exe"));
    // The file exists but holds text and has no execute bit. comspecPath still returns it, so the
    // failure happens only when the process starts.
    QVERIFY(makeFile(notAProgram, "not a program"));
    ComspecGuard comspec(QFile::encodeName(notAProgram));
    QCOMPARE(Tool::comspecPath(), notAProgram);
    LogCapture logs;
    Tool::runCmd({QStringLiteral("/c"), QStringLiteral("devmgmt.msc")});
    // The start is logged as failed. The quit line's exit code is left unchecked, since a process
    // that never started has no meaningful code.
    QCOMPARE(logs.messages(3).value(0), QStringLiteral("cmd process is start: 0"));
    QVERIFY(logs.messages(3).value(1).startsWith(QLatin1String("cmd process is quit:")));
    const QStringList errors = logs.messages(1);
    QCOMPARE(errors.size(), 1);
    QVERIFY(!errors.first().isEmpty());
    // Exactly one messages(1) line, and it is not the error-output form, so the failure is
    // reported in some other way than through the interpreter's error output.
    QVERIFY(!errors.first().startsWith(QLatin1String("cmd process error:")));
}

void TestSystem::interpreterOpensTheSettingsPage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("target");
    // Both "start <target>" and a bare target end in one shell.open entry naming that target.
    QTest::newRow("printer settings") << QStringList {"/c", "start", "ms-settings:printers"} << "ms-settings:printers";
    QTest::newRow("device manager") << QStringList {"/c", "devmgmt.msc"} << "devmgmt.msc";
}

void TestSystem::interpreterOpensTheSettingsPage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, target);
    TestMachine machine;
    // The mapped cmd runs to completion here, without the 500 ms limit of runCmd, and must exit
    // with 0.
    QCOMPARE(QProcess::execute(Tool::comspecPath(), args), 0);
    QCOMPARE(machine.journal(QStringLiteral("shell.open")).size(), 1);
    QCOMPARE(machine.journal(QStringLiteral("shell.open")).first().value("target").toString(), target);
    const auto cmd = startsOf(machine, QStringLiteral("cmd"));
    QCOMPARE(cmd.size(), 1);
    // Only one cmd start, carrying the arguments unchanged.
    QCOMPARE(argumentsOf(cmd.first()), args);
}

void TestSystem::interpreterKeepsAHostileNameOneArgument_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<bool>("exists");
    QTest::newRow("plain") << "Office Printer" << true;
    // Each name holds characters a command line would treat specially: &, quotes with |, or %NAME%
    // references. Each must stay literal text.
    QTest::newRow("ampersand") << "Office & del /q C:\\*" << true;
    QTest::newRow("pipe and quotes") << "Office\" | tasklist \"x" << true;
    QTest::newRow("percent") << "Office %COMSPEC% %PATH%" << true;
    // This name is not added to the printers, so the test-page run must report failure.
    QTest::newRow("no such printer") << "Nobody & tasklist" << false;
}

void TestSystem::interpreterKeepsAHostileNameOneArgument()
{
    QFETCH(QString, printer);
    QFETCH(bool, exists);
    QJsonObject sample = TestMachine::sample();
    QJsonArray printers = sample.value(QStringLiteral("printers")).toArray();
    if (exists)
        printers.append(
            QJsonObject {{"Name", printer}, {"Attributes", 64}, {"PortName", "USB001"}, {"jobs", QJsonArray()}});
    sample.insert(QStringLiteral("printers"), printers);
    TestMachine machine(sample);
    // The menu's print-test command, run to its end (runCmd itself gives the interpreter only 500 ms).
    const int exitCode = QProcess::execute(
        Tool::comspecPath(), {"/c", "rundll32.exe", "printui.dll,PrintUIEntry", "/k", "/n", printer});
    // Exit code 1 signals the missing printer; 0 means the page was sent.
    QCOMPARE(exitCode, exists ? 0 : 1);
    // The attempt is journaled even when the printer is missing, with ok set to false.
    QCOMPARE(machine.journal(QStringLiteral("printer.testPage")).size(), 1);
    const QJsonObject page = machine.journal(QStringLiteral("printer.testPage")).first();
    QCOMPARE(page.value("printer").toString(), printer);
    QCOMPARE(page.value("ok").toBool(), exists);
    // The name stayed one argument and started nothing else.
    const auto rundll = startsOf(machine, QStringLiteral("rundll32"));
    QCOMPARE(rundll.size(), 1);
    QCOMPARE(argumentsOf(rundll.first()), (QStringList {"printui.dll,PrintUIEntry", "/k", "/n", printer}));
    // Two starts, cmd and rundll32. A name split at & or | would start a third program such as
    // tasklist.
    QCOMPARE(machine.journal(QStringLiteral("program.start")).size(), 2);
    int jobs = 0;
    for (const QJsonValue& value : machine.read().value(QStringLiteral("printers")).toArray())
        jobs += value.toObject().value("jobs").toArray().size();
    // Only the named printer's queue grew (the sample holds two jobs already).
    QCOMPARE(jobs, exists ? 3 : 2);
}

void TestSystem::interpreterRefusesAnUnknownCommand()
{
    TestMachine machine;
    QProcess interpreter;
    // The mapped cmd is given a program it cannot resolve.
    interpreter.start(Tool::comspecPath(), {QStringLiteral("/c"), QStringLiteral("nosuchprogram.exe")});
    QVERIFY(interpreter.waitForFinished(TestSupport::waitMs()));
    QCOMPARE(interpreter.exitCode(), 1);
    const QString error = QString::fromUtf8(interpreter.readAllStandardError());
    // Error output must begin with the quoted command name followed by the interpreter's fixed
    // not-found text. On failure the full text is printed.
    QVERIFY2(error.startsWith(QStringLiteral("'nosuchprogram.exe' 不是内部或外部命令")), qPrintable(error));
    // Nothing but cmd itself was started.
    QCOMPARE(startsOf(machine, QStringLiteral("cmd")).size(), 1);
}

void TestSystem::fileTimeToText()
{
    const QDateTime utc(QDate(2024, 1, 5), QTime(13, 4, 5), Qt::UTC);
    // Milliseconds times 10000 give FILETIME's 100-nanosecond ticks, and the added constant moves
    // the count from the Unix epoch to FILETIME's own starting point.
    const quint64 ticks = static_cast<quint64>(utc.toMSecsSinceEpoch()) * 10000ULL + 116444736000000000ULL;
    WinSim::FILETIME time;
    // The 64-bit count is split into the low and high 32-bit halves that FILETIME stores.
    time.dwLowDateTime = static_cast<WinSim::DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<WinSim::DWORD>(ticks >> 32);
    // The text is local time as "yyyy/M/d H:mm:ss", with month, day and hour unpadded. Under a UTC
    // zone this reads "2024/1/5 13:04:05".
    QCOMPARE(Tool::fileTimeToText(&time), utc.toLocalTime().toString(QStringLiteral("yyyy/M/d H:mm:ss")));
    QCOMPARE(Tool::fileTimeToText(nullptr), QString());
    WinSim::FILETIME invalid;
    // A high half with its top bit set must give a null string, as a null pointer does.
    invalid.dwHighDateTime = 0x80000000u;
    QCOMPARE(Tool::fileTimeToText(&invalid), QString());
}

void TestSystem::isWeChatRunning_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<bool>("expected");
    // Only the exact-case image name counts. A lowercase variant that tasklist still lists, a
    // longer name containing it, or no entry all give false, so the comparison is case-sensitive
    // and whole-name.
    QTest::newRow("running") << "WeChat.exe" << true;
    QTest::newRow("other case still listed by tasklist") << "wechat.exe" << false;
    QTest::newRow("not running") << "" << false;
    QTest::newRow("similar name") << "WeChatApp.exe" << false;
}

void TestSystem::isWeChatRunning()
{
    QFETCH(QString, process);
    QFETCH(bool, expected);
    QJsonObject sample = TestMachine::sample();
    QJsonArray processes;
    for (const QJsonValue& value : sample.value(QStringLiteral("processes")).toArray()) {
        // Sample entries whose name contains the text in any case are dropped, so only the row's
        // own process decides the result.
        if (!value.toObject().value("Name").toString().contains(QLatin1String("WeChat"), Qt::CaseInsensitive))
            processes.append(value);
    }
    if (!process.isEmpty())
        processes.append(QJsonObject {{"Name", process}, {"ProcessId", 7788}, {"ParentProcessId", 4}, {"SessionId", 1},
            {"WorkingSetSize", "91234304"}});
    sample.insert(QStringLiteral("processes"), processes);
    TestMachine machine(sample);
    QCOMPARE(Tool::isWeChatRunning(), expected);
    const auto starts = startsOf(machine, QStringLiteral("tasklist"));
    QCOMPARE(starts.size(), 1);
    // Exactly one tasklist run, with the filter passed as two arguments and the name inside the
    // second.
    QCOMPARE(argumentsOf(starts.first()), (QStringList {"/FI", "IMAGENAME eq WeChat.exe"}));
}

void TestSystem::killChildProcessesEndsGrandchildrenFirst()
{
    TestMachine machine;
    QProcess child;
    // The child does not wait for its own children, so it cannot end on its own once they are gone.
    child.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $!; sleep 300 & echo $!; exec sleep 300")});
    QVERIFY(child.waitForStarted(TestSupport::waitMs()));
    QList<qint64> grandchildren;
    // peek reads the output without consuming it. The check is retried until two non-blank lines,
    // the grandchildren's ids, are in, for at most waitMs.
    QTRY_VERIFY_WITH_TIMEOUT((grandchildren =
                                     [&] {
                                         QList<qint64> ids;
                                         for (const QByteArray& line : child.peek(4096).split('\n'))
                                             if (!line.trimmed().isEmpty())
                                                 ids.append(line.trimmed().toLongLong());
                                         return ids;
                                     }())
                                 .size()
            == 2,
        TestSupport::waitMs());

    // Read before the kill, because QProcess reports 0 as the id once the process has finished.
    const qint64 childId = child.processId();
    // Every descendant of this test process is to be ended, which covers the child and both
    // grandchildren but not the test process itself.
    Tool::killChildProcesses(static_cast<WinSim::DWORD>(QCoreApplication::applicationPid()));

    QVERIFY(child.waitForFinished(TestSupport::waitMs()));
    // A killed process ends with CrashExit rather than a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    for (qint64 id : grandchildren)
        QTRY_VERIFY_WITH_TIMEOUT(isGone(id), TestSupport::waitMs());
    QStringList order;
    for (const QString& line : debugLines()) {
        if (line.startsWith(QStringLiteral("终止进程：")))
            order.append(line.section(QLatin1Char(' '), -1));
    }
    // Exactly three terminations, matching the three process.terminate journal entries below.
    QCOMPARE(order.size(), 3);
    // Grandchildren first, then their parent; the test process itself is still here.
    QCOMPARE(order.last(), QString::number(childId));
    QVERIFY(order.mid(0, 2).contains(QString::number(grandchildren.at(0))));
    QVERIFY(order.mid(0, 2).contains(QString::number(grandchildren.at(1))));
    QCOMPARE(machine.journal(QStringLiteral("process.terminate")).size(), 3);
}

void TestSystem::killChildProcessesWithoutSnapshotEndsNothing()
{
    TestMachine machine;
    // Taking the process snapshot is made to fail with code 5, so no process list is available.
    QVERIFY(machine.setFailure(QStringLiteral("CreateToolhelp32Snapshot"), 5));
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    QVERIFY(child.waitForStarted(TestSupport::waitMs()));
    Tool::killChildProcesses(static_cast<WinSim::DWORD>(QCoreApplication::applicationPid()));
    // The child must still be running, since nothing could be enumerated.
    QVERIFY(!isGone(child.processId()));
    QVERIFY(machine.journal(QStringLiteral("process.terminate")).isEmpty());
    // The test ends its own sleep so that no 300-second process outlives it.
    child.kill();
    QVERIFY(child.waitForFinished(TestSupport::waitMs()));
}

void TestSystem::killChildProcessesSurvivesAParentCycle()
{
    const qint64 self = QCoreApplication::applicationPid();
    // Ids no process has, so nothing real is touched: a child, its child, an entry that is its
    // own parent, and this process's id reused below them, pointing back up the tree.
    const qint64 a = 4000001;
    const qint64 b = 4000002;
    const QJsonArray extra {QJsonObject {{"ProcessId", a}, {"ParentProcessId", self}, {"Name", "a"}},
        QJsonObject {{"ProcessId", b}, {"ParentProcessId", a}, {"Name", "b"}},
        QJsonObject {{"ProcessId", b}, {"ParentProcessId", b}, {"Name", "b"}},
        QJsonObject {{"ProcessId", self}, {"ParentProcessId", b}, {"Name", "self"}}};
    QJsonObject sample = TestMachine::sample();
    sample.insert(QStringLiteral("snapshotExtra"), extra);
    TestMachine machine(sample);
    // The call must return despite the entries that loop back on themselves.
    Tool::killChildProcesses(static_cast<WinSim::DWORD>(self));
    // No process.terminate entry may be journaled for any of these ids.
    QVERIFY(machine.journal(QStringLiteral("process.terminate")).isEmpty());
}

void TestSystem::flattenSingleSubfolder_data()
{
    // Paths are relative to the folder ("../" leads beside it); folders end with '/', links are "name -> target".
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QStringList>("after"); // entries that must exist afterwards, links as links and nothing else
    QTest::addColumn<QStringList>("gone"); // names that must hold nothing, not even a link
    QTest::addColumn<QString>("message"); // a debug line that must appear
    // Rows that return true lift every entry of the one subfolder, hidden ones included, and
    // remove the emptied subfolder. Rows that return false name the debug line that explains why.
    QTest::newRow("lifts files and folders") << QStringList {"a.txt", "driver/b.inf", "driver/x/"} << true
                                             << QStringList {"a.txt", "b.inf", "x/"} << QStringList {"driver/"} << "";
    QTest::newRow("hidden entries move too")
        << QStringList {"driver/.settings", "driver/.cache/", "driver/b.inf"} << true
        << QStringList {".settings", ".cache/", "b.inf"} << QStringList {"driver/"} << "";
    // A top-level .cfg folder blocks driver/.cfg from moving, so the result is false. b.inf is
    // still lifted, so entries move one by one and the earlier moves are not undone.
    QTest::newRow("hidden entry that cannot move is kept")
        << QStringList {".cfg/", "driver/.cfg/a", "driver/b.inf"} << false << QStringList {"driver/.cfg/a", "b.inf"}
        << QStringList {} << "目标目录已存在:";
    // The old top-level b.inf is replaced by driver/b.inf; the content check further down confirms
    // this.
    QTest::newRow("existing file is replaced")
        << QStringList {"b.inf", "driver/b.inf"} << true << QStringList {"b.inf"} << QStringList {"driver/"} << "";
    // With two subfolders there is no single subfolder to lift, so nothing moves.
    QTest::newRow("two subfolders") << QStringList {"one/a.inf", "two/b.inf"} << false
                                    << QStringList {"one/a.inf", "two/b.inf"} << QStringList {"a.inf", "b.inf"}
                                    << "目录中不存在或存在多个子文件夹";
    QTest::newRow("no subfolder") << QStringList {"a.txt"} << false << QStringList {"a.txt"} << QStringList()
                                  << "目录中不存在或存在多个子文件夹";
    // Lifting driver/driver would land on the name of the subfolder being emptied.
    QTest::newRow("folder of its own name")
        << QStringList {"driver/driver/c.inf", "driver/b.inf"} << false << QStringList {"driver/driver/c.inf", "b.inf"}
        << QStringList {} << "目标目录已存在:";
    // The same clash as the row above, but with a file named after the subfolder.
    QTest::newRow("file of its own name")
        << QStringList {"driver/driver", "driver/b.inf"} << false << QStringList {"driver/driver", "b.inf"}
        << QStringList {} << "无法覆盖已有文件:";
    // The link waiting at the target is replaced, not written through: nothing lands beside the folder.
    QTest::newRow("dangling link at the target is replaced")
        << QStringList {"../outside/", "b.inf -> ../outside/planted.dll", "driver/b.inf"} << true
        << QStringList {"b.inf", "../outside/"} << QStringList {"driver/", "../outside/planted.dll"} << "";
    // A link that leads to a folder elsewhere does not count as a subfolder, so x.inf is never
    // pulled in.
    QTest::newRow("link to a folder outside is no subfolder")
        << QStringList {"../outside/x.inf", "driver -> ../outside"} << false
        << QStringList {"../outside/x.inf", "driver -> ../outside"} << QStringList {"x.inf"}
        << "目录中不存在或存在多个子文件夹";
    // "." names the folder itself, here a link beside it in its place: nothing is moved inside what it leads to.
    QTest::newRow("folder itself a link")
        << QStringList {"../real/a.txt", "../real/driver/b.inf", ". -> real"} << false
        << QStringList {"../real/a.txt", "../real/driver/b.inf"} << QStringList {"../real/b.inf"} << "目标目录不存在:";
}

void TestSystem::flattenSingleSubfolder()
{
    QFETCH(QStringList, before);
    QFETCH(bool, expected);
    QFETCH(QStringList, after);
    QFETCH(QStringList, gone);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QDir folder(dir.filePath(QStringLiteral("folder")));
    const QString arrow = QStringLiteral(" -> ");
    // An entry named "." is the folder itself, made among the entries.
    if (std::none_of(before.cbegin(), before.cend(),
            [&](const QString& entry) { return entry.section(arrow, 0, 0) == QLatin1String("."); }))
        QVERIFY(QDir().mkpath(folder.path()));
    for (const QString& entry : before) {
        const QString name = entry.section(arrow, 0, 0);
        // cleanPath turns "folder/." into "folder" and "folder/../outside" into a folder beside
        // it.
        const QString path = QDir::cleanPath(folder.filePath(name));
        if (entry.contains(arrow)) {
            // A link's parent folder is created first; for "." this is the temporary directory
            // itself.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            // The target text is kept exactly as written, relative paths included, so linkText can
            // compare it later.
            QCOMPARE(
                symlink(QFile::encodeName(entry.section(arrow, 1)).constData(), QFile::encodeName(path).constData()),
                0);
        } else if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // Each file holds its own relative name as content, so a later read shows which file
            // ended up where.
            QVERIFY(makeFile(path, name.toUtf8()));
        }
    }
    QCOMPARE(Tool::flattenSingleSubfolder(folder.path()), expected);
    for (const QString& entry : after) {
        const QFileInfo info(folder.filePath(entry.section(arrow, 0, 0)));
        // exists() follows links and is false for a dangling one, so isSymLink lets such a link
        // pass.
        QVERIFY2(info.exists() || info.isSymLink(), qPrintable(entry));
        // An entry must be a link exactly when it is written with an arrow, so a replaced link has
        // to be a plain file now.
        QVERIFY2(info.isSymLink() == entry.contains(arrow), qPrintable(entry));
        if (info.isSymLink())
            QCOMPARE(linkText(info.filePath()), entry.section(arrow, 1));
    }
    for (const QString& entry : gone) {
        const QFileInfo info(folder.filePath(entry));
        // Both checks are needed: a dangling link makes exists() false while isSymLink() stays
        // true.
        QVERIFY2(!info.exists() && !info.isSymLink(), qPrintable(entry));
    }
    if (QTest::currentDataTag() == QLatin1String("existing file is replaced")
        || QTest::currentDataTag() == QLatin1String("dangling link at the target is replaced"))
        QCOMPARE(TestSupport::readFile(folder.filePath("b.inf")), QByteArray("driver/b.inf"));
    if (!message.isEmpty()) {
        bool seen = false;
        for (const QString& line : debugLines())
            seen = seen || line.startsWith(message);
        QVERIFY2(seen, qPrintable(debugLines().join('\n')));
    }
}

void TestSystem::setStylePropertyRepolishes()
{
    // A null widget gives false and nothing else happens.
    QVERIFY(!Tool::setStyleProperty(nullptr, "state", QStringLiteral("on")));
    QLabel label(QStringLiteral("text"));
    label.setStyleSheet(QStringLiteral("QLabel { color: #0000ff; } QLabel[state=\"on\"] { color: #ff0000; }"));
    // Polishing applies the style sheet now, so the palette shows the blue rule before the
    // property changes.
    label.ensurePolished();
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // A dynamic property: setProperty itself reports false.
    QCOMPARE(Tool::setStyleProperty(&label, "state", QStringLiteral("on")), false);
    QCOMPARE(label.property("state").toString(), QStringLiteral("on"));
    // The colour turning red shows the widget was repolished after the property was set.
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

void TestSystem::mapToAncestor()
{
    // Positions add up from child to ancestor: (1,1) + child (5,5) + middle (10,20) gives (16,26)
    // in top. Top's own (100,200) is not added, because top is the target.
    QWidget top;
    top.move(100, 200);
    QWidget middle(&top);
    middle.move(10, 20);
    QWidget child(&middle);
    child.move(5, 5);
    QCOMPARE(Tool::mapToAncestor(&child, &top, QPoint(1, 1)), QPoint(16, 26));
    QCOMPARE(Tool::mapToAncestor(&child, &middle, QPoint(1, 1)), QPoint(6, 6));
    // A null widget, or a widget that is its own target, returns the point unchanged.
    QCOMPARE(Tool::mapToAncestor(nullptr, &top, QPoint(1, 1)), QPoint(1, 1));
    QCOMPARE(Tool::mapToAncestor(&top, &top, QPoint(1, 1)), QPoint(1, 1));
    QWidget stranger;
    // Not an ancestor: the walk ends at the window, which maps to the screen.
    QCOMPARE(Tool::mapToAncestor(&child, &stranger, QPoint(1, 1)), top.mapToParent(QPoint(16, 26)));
}

void TestSystem::splitCommandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    // The first piece, the program, is dropped and the rest is split at single spaces. A quoted
    // path containing a space stays one piece with its quotes kept.
    QTest::newRow("quoted path") << "setup.exe /s \"C:\\Program Files\\x\""
                                 << QStringList {"/s", "\"C:\\Program Files\\x\""};
    // With no arguments the program itself is returned rather than an empty list.
    QTest::newRow("program only") << "setup.exe" << QStringList {"setup.exe"};
    QTest::newRow("double blank gives an empty piece") << "setup.exe a  b" << QStringList {"a", "", "b"};
    // An empty line gives a list holding one empty string.
    QTest::newRow("empty") << "" << QStringList {""};
}

void TestSystem::splitCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QCOMPARE(Tool::splitCommandLine(line), expected);
}

void TestSystem::copyFileIfMissing()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.bin");
    QVERIFY(makeFile(source, "new"));
    QVERIFY(makeFile(dir.filePath("exists.bin"), "old"));
    LogCapture logs;
    // An existing target is left as it is and still counts as success.
    QVERIFY(Tool::copyFileIfMissing(source, dir.filePath("exists.bin")));
    QCOMPARE(TestSupport::readFile(dir.filePath("exists.bin")), QByteArray("old"));
    // A missing source also returns true and creates nothing.
    QVERIFY(Tool::copyFileIfMissing(dir.filePath("missing.bin"), dir.filePath("target.bin")));
    QVERIFY(!QFileInfo::exists(dir.filePath("target.bin")));
    QVERIFY(Tool::copyFileIfMissing(source, dir.filePath("target.bin")));
    QCOMPARE(TestSupport::readFile(dir.filePath("target.bin")), QByteArray("new"));
    // None of the three successful cases logs anything.
    QVERIFY(logs.messages().isEmpty());
    const QString unreachable = dir.filePath("no/such/folder/t.bin");
    QVERIFY(!Tool::copyFileIfMissing(source, unreachable));
    // A target folder that does not exist makes the copy fail, with one line naming both paths.
    QCOMPARE(logs.messages(1), QStringList {QStringLiteral("copy %1 to %2 fail").arg(source, unreachable)});
}

void TestSystem::copyFileByStream()
{
    QTemporaryDir dir;
    QByteArray data;
    for (int i = 0; i < 10000; ++i)
        data.append(static_cast<char>(i % 251));
    QVERIFY(makeFile(dir.filePath("source.bin"), data));
    QVERIFY(Tool::copyFileByStream(dir.filePath("source.bin"), dir.filePath("copy.bin")));
    QCOMPARE(TestSupport::readFile(dir.filePath("copy.bin")), data);
    LogCapture logs;
    QVERIFY(!Tool::copyFileByStream(dir.filePath("missing.bin"), dir.filePath("copy2.bin")));
    QCOMPARE(logs.messages(1).size(), 1);
    // A missing source gives false and one line starting with its path and a colon.
    QVERIFY(logs.messages(1).first().startsWith(dir.filePath("missing.bin") + QLatin1Char(':')));
    // A target in a folder that does not exist also gives false.
    QVERIFY(!Tool::copyFileByStream(dir.filePath("source.bin"), dir.filePath("no/such/copy.bin")));
}

void TestSystem::removeDirIfExists()
{
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("gone/inner/a.txt")));
    // The folder is removed together with its nested contents.
    QVERIFY(Tool::removeDirIfExists(dir.filePath("gone")));
    QVERIFY(!QFileInfo::exists(dir.filePath("gone")));
    // A folder that was never there also gives true.
    QVERIFY(Tool::removeDirIfExists(dir.filePath("never")));
}

// The widget tests need a QApplication, which QTEST_MAIN creates when the widgets module is
// linked.
QTEST_MAIN(TestSystem)
#include "tst_system.moc"
