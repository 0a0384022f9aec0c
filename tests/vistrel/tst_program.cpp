// Vistrel as the main program starts it: a process with a product id, its page and its show marker.
#include <csignal>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include "ProgramMap.h"
#include "RegistrySettings.h"
#include "TestMachine.h"
#include "TestServices.h"
#include "TestSupport.h"
#include "Trust.h"
#include "VistrelProgram.h"

namespace {
// The browser engine starts slowly on a loaded machine.
const int kStartMs = TestSupport::scaledMs(90000);
const int kScenarioMs = TestSupport::scaledMs(120000);
const int kExitMs = TestSupport::waitMs();
// The time a page is given to start in the tests that keep its first load from starting: short, to keep them quick,
// yet long enough for the later loads to start on a loaded machine, since the page is given up after three.
const int kPageStartSeconds = TestSupport::scaledMs(5000) / 1000;
// How long a page that started is watched for a load of its own: several times the time above, a lower bound that
// holds on any machine.
const int kStartedPageWatchMs = 4 * kPageStartSeconds * 1000;
const QString kListenGot = QStringLiteral("js: listen got {\"cmd\":1,");

// A failure message: what did not happen, then what the run left behind.
QString whyNot(const QString& what, const VistrelRun& run, const QString& log)
{
    return QStringLiteral("%1; the program %2; its log ends: %3; its errors end: %4")
        .arg(what, run.isRunning() ? QStringLiteral("runs") : QStringLiteral("ended"), log.right(1500),
            run.standardError().right(2000));
}

// The page at listen.html of the download host, which asks for the user's data and reports the answer.
bool writeListenPage(VistrelProgram& program, const TestServices& services)
{
    return program.writeAppIni(
        ("[default]\npath=" + services.url(QStringLiteral("apphost")) + "/listen.html\n").toUtf8());
}

int journalCount(const TestMachine& machine, const QString& kind, qint64 pid)
{
    int count = 0;
    for (const QJsonObject& entry : machine.journal(kind)) {
        if (entry.value(QStringLiteral("pid")).toInt() == pid)
            ++count;
    }
    return count;
}

// The status messages of one install task, without its progress messages.
QList<QJsonObject> steps(const QList<QJsonObject>& messages, int id)
{
    QList<QJsonObject> found;
    for (const QJsonObject& message : messages) {
        const QJsonObject param = message.value(QStringLiteral("param")).toObject();
        if (message.value(QStringLiteral("cmd")).toInt() == 18 && param.value(QStringLiteral("id")).toInt() == id
            && !param.value(QStringLiteral("msg")).toString().startsWith(QStringLiteral("正在下载:")))
            found << param;
    }
    return found;
}

QStringList texts(const QList<QJsonObject>& params)
{
    QStringList result;
    for (const QJsonObject& param : params)
        result << QStringLiteral("%1 %2")
                      .arg(param.value(QStringLiteral("status")).toInt())
                      .arg(param.value(QStringLiteral("msg")).toString());
    return result;
}

QJsonObject programStart(const TestMachine& machine, const QString& program, const QJsonArray& arguments)
{
    for (const QJsonObject& entry : machine.journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == program
            && entry.value(QStringLiteral("arguments")).toArray() == arguments)
            return entry;
    }
    return QJsonObject();
}

bool startedProgram(const TestMachine& machine, const QString& program, const QJsonArray& arguments)
{
    return !programStart(machine, program, arguments).isEmpty();
}

// Ends every run of an installer that the test holds running.
void endInstallers(const TestMachine& machine, const QString& program)
{
    for (const QJsonObject& entry : machine.journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == program)
            ::kill(pid_t(entry.value(QStringLiteral("pid")).toInt()), SIGKILL);
    }
}

// Runs a program of the X display's tools; its standard output, empty when it failed.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(TestSupport::waitMs()) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return QByteArray();
    return tool.readAllStandardOutput();
}

// Where the shots go: the artifacts folder of the build, or the one the environment names.
QString artifactsDir()
{
    const QString configured = qEnvironmentVariable("TEVRANO_ARTIFACTS_DIR");
    const QString dir
        = configured.isEmpty() ? TestSupport::binDir() + QStringLiteral("/../artifacts/vistrel") : configured;
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// On an X display, runs start there, to be photographed; otherwise offscreen, as the test's environment says.
std::unique_ptr<VistrelRun> startOnDisplay(const VistrelProgram& program, const QStringList& arguments)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return program.start(arguments);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "xcb");
    auto run = program.start(arguments);
    qputenv("QT_QPA_PLATFORM", platform);
    return run;
}

// A shot of the program's window as the user sees it, kept under name among the artifacts.
void photograph(const QString& name)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qWarning("no X display: the window is not photographed");
        return;
    }
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = QRegularExpression(QStringLiteral("Window id: (0x[0-9a-fA-F]+)"))
                                            .match(QString::fromUtf8(runTool(QStringLiteral("xwininfo"),
                                                {QStringLiteral("-name"), QStringLiteral("Corvane")})))
                                            .captured(1))
                                  .isEmpty(),
        TestSupport::waitMs());
    const QString shot = artifactsDir() + QLatin1Char('/') + name;
    QFile::remove(shot);
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), window, shot});
    QVERIFY2(QFileInfo(shot).size() > 0, qPrintable(shot));
    qInfo("window: %s", qPrintable(shot));
}

// The page's reports that begin with text, without it, in order.
QStringList pageReports(const VistrelRun& run, const QString& text)
{
    QStringList found;
    for (const QString& line : run.standardError().split(QLatin1Char('\n'))) {
        const int at = line.indexOf(text);
        if (at >= 0)
            found << line.mid(at + text.size()).trimmed();
    }
    return found;
}
} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void showsMarkerOnceAfterPageSizedWindow();
    void secondStartExitsAndBringsFirstForward();
    void secondStartShowsHiddenWindowWithMarker();
    void refusesMissingOrUnplainProductId_data();
    void refusesMissingOrUnplainProductId();
    void bridgeAnswersPageCommands();
    void malformedMessagesAreIgnored();
    void closeCommandEndsProgramOnce();
    void commandsFromAnotherOriginAreRefused_data();
    void commandsFromAnotherOriginAreRefused();
    void pageBehindUntrustedCertificateIsRefused_data();
    void pageBehindUntrustedCertificateIsRefused();
    void installsApplicationsFromPage();
    void statusMessagesStayWithOwnOrigin();
    void ownWebPageGetsMessages();
    void pageThatDoesNotStartIsLoadedAgain_data();
    void pageThatDoesNotStartIsLoadedAgain();
    void pageIsLoadedAgainWhenItsRenderProcessEnds();
    void pageThatNeverStartsIsLoadedThreeTimes();
    void pageLoadedAgainShowsRunningInstall_data();
    void pageLoadedAgainShowsRunningInstall();
    void queuedInstallWaitsJoinsAndRunsOnce();
    void pageRequestsAreBounded();
    void textsReachPageExactly();
};

void ProgramTest::showsMarkerOnceAfterPageSizedWindow()
{
    TestMachine machine;
    VistrelProgram program;
    QVERIFY(program.isValid());
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    QVERIFY2(run->waitForMarker(kStartMs), qPrintable(run->standardError().right(3000)));
    QCOMPARE(run->markerCount(), 1);

    // No app.ini: the page comes from the program's folder, and it sized the window before it was shown.
    const QString log = program.logText(id);
    QVERIFY(log.contains(QStringLiteral("load url: ")
        + QUrl::fromLocalFile(program.folder() + QStringLiteral("/dist/index.html")).toString()));
    QVERIFY(log.contains(QRegularExpression(QStringLiteral("resize widget widget=\\d+  height=\\d+"))));
    QVERIFY(log.contains(QStringLiteral("app start")));
    QVERIFY(log.contains(QStringLiteral("on run 0")));
    for (const char* folder : {"img", "UserData", "Pelmar", "vistrellog"})
        QVERIFY2(QFileInfo(program.dataDir(id) + QLatin1Char('/') + QLatin1String(folder)).isDir(), folder);
}

void ProgramTest::secondStartExitsAndBringsFirstForward()
{
    TestMachine machine;
    VistrelProgram program;
    const QString id = VistrelProgram::uniqueProductId();
    const auto first = program.start({id});
    QVERIFY2(first->waitForMarker(kStartMs), qPrintable(first->standardError().right(3000)));
    // Its first show put it in front once already.
    QTRY_COMPARE_WITH_TIMEOUT(
        journalCount(machine, QStringLiteral("SetForegroundWindow"), first->processId()), 1, TestSupport::waitMs());
    const int forwardBefore = 1;

    const auto second = program.start({id});
    QVERIFY2(second->waitForExit(kExitMs), qPrintable(second->standardError().right(3000)));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(second->standardOutput().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(journalCount(machine, QStringLiteral("SetForegroundWindow"), first->processId()),
        forwardBefore + 1, TestSupport::waitMs());
    QVERIFY(first->isRunning());
    QCOMPARE(first->markerCount(), 1);
    // The second process stopped at the probe: it started none of the services.
    QCOMPARE(program.logText(id).count(QStringLiteral("on load")), 1);
    QCOMPARE(program.logText(id).count(QStringLiteral("app start")), 2);

    // Another product id is another program.
    const QString otherId = VistrelProgram::uniqueProductId();
    const auto other = program.start({otherId});
    QVERIFY2(other->waitForMarker(kStartMs), qPrintable(other->standardError().right(3000)));
    QVERIFY(first->isRunning());
}

void ProgramTest::secondStartShowsHiddenWindowWithMarker()
{
    // A page that never asks for a size leaves the window hidden; a second start shows it, and the main
    // program must still hear of it.
    TestMachine machine;
    VistrelProgram program;
    QVERIFY(program.writePage(QStringLiteral("nosize"), QString()));
    const QString id = VistrelProgram::uniqueProductId();
    const auto first = program.start({id});
    QVERIFY2(first->waitForError(QStringLiteral("js: scenario got {\"cmd\":29"), kStartMs),
        qPrintable(first->standardError().right(3000)));
    QCOMPARE(first->markerCount(), 0);

    const auto second = program.start({id});
    QVERIFY2(second->waitForExit(kExitMs), qPrintable(second->standardError().right(3000)));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(first->waitForMarker(kStartMs), qPrintable(first->standardError().right(3000)));
    QCOMPARE(first->markerCount(), 1);
    QVERIFY(second->standardOutput().isEmpty());
}

void ProgramTest::refusesMissingOrUnplainProductId_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("refusedText");
    QTest::newRow("no argument") << QStringList() << false;
    QTest::newRow("empty") << QStringList {QString()} << false;
    QTest::newRow("parent folder") << QStringList {QStringLiteral("..")} << true;
    QTest::newRow("path up") << QStringList {QStringLiteral("../x")} << true;
    QTest::newRow("slash") << QStringList {QStringLiteral("a/b")} << true;
    QTest::newRow("backslash") << QStringList {QStringLiteral("a\\b")} << true;
    QTest::newRow("drive") << QStringList {QStringLiteral("c:x")} << true;
}

void ProgramTest::refusesMissingOrUnplainProductId()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, refusedText);
    TestMachine machine;
    VistrelProgram program;
    const auto run = program.start(arguments);
    QVERIFY2(run->waitForExit(kStartMs), qPrintable(run->standardError().right(3000)));
    QCOMPARE(run->exitStatus(), QProcess::NormalExit);
    QCOMPARE(run->exitCode(), 255); // -1
    QCOMPARE(run->markerCount(), 0);

    // Nothing was named after the text: only the program's own data folder exists, no server was set up.
    const QString dataHome = program.homeDir() + QStringLiteral("/.local/share");
    QCOMPARE(
        QDir(dataHome).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {QStringLiteral("Vistrel")});
    QVERIFY(!QFileInfo::exists(program.homeDir() + QStringLiteral("/.local/img")));
    const QString log = program.logText(QStringLiteral("Vistrel"));
    QVERIFY(log.contains(QStringLiteral("on run 1")));
    QVERIFY(log.contains(QStringLiteral("on unload")));
    QCOMPARE(log.contains(QStringLiteral("product id refused")), refusedText);
}

void ProgramTest::bridgeAnswersPageCommands()
{
    TestMachine machine;
    VistrelProgram program;
    const QString id = VistrelProgram::uniqueProductId();
    {
        WinSim::RegistrySettings user(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE"));
        user.setValue(id + QStringLiteral("/source"), QStringLiteral("channel-7"));
        user.setValue(QStringLiteral("Quenmar/guid"), QStringLiteral("user-42"));
    }
    // Nothing listens there: the page only names addresses.
    const QString host = QStringLiteral("http://127.0.0.1:9");
    QVERIFY(program.writePage(QStringLiteral("bridge"), host, QString(), QStringLiteral("3.4.5")));
    const auto run = program.start({id});
    QVERIFY2(run->waitForScenario(kScenarioMs), qPrintable(run->standardError().right(3000)));

    int versions = 0;
    bool user = false;
    bool guid = false;
    for (const QJsonObject& message : run->scenarioMessages()) {
        const int cmd = message.value(QStringLiteral("cmd")).toInt();
        const QJsonObject param = message.value(QStringLiteral("param")).toObject();
        if (cmd == 29) {
            QCOMPARE(param, QJsonObject({{QStringLiteral("version"), QStringLiteral("3.4.5")}}));
            ++versions;
        } else if (cmd == 1) {
            QCOMPARE(param,
                QJsonObject(
                    {{QStringLiteral("soft_id"), id}, {QStringLiteral("source"), QStringLiteral("channel-7")}}));
            user = true;
        } else if (cmd == 2) {
            QCOMPARE(param, QJsonObject({{QStringLiteral("data"), QStringLiteral("user-42")}}));
            guid = true;
        }
    }
    QVERIFY(user && guid);
    QCOMPARE(versions, 3); // the page's own, the one asked with "29" as text, the last one
    // A status text full of quotes, backslashes and a line separator arrives as it was.
    QVERIFY(run->standardError().contains(QStringLiteral("js: scenario literal ok")));

    // Only the web address was opened; the file and script addresses were not.
    const QVector<QJsonObject> opened = machine.journal(QStringLiteral("shell.execute"));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().value(QStringLiteral("file")).toString(), host + QStringLiteral("/home/Lumen"));
    QCOMPARE(opened.first().value(QStringLiteral("verb")).toString(), QStringLiteral("open"));

    const QString log = program.logText(id);
    QVERIFY(log.contains(QStringLiteral("receive message: {\"cmd\":99}")));
    QVERIFY(log.contains(QStringLiteral("receive message: {\"cmd\":48}")));
    QVERIFY(!log.contains(QStringLiteral("\"cmd\":21")));
    QCOMPARE(log.count(QStringLiteral("address refused")), 2);
    QVERIFY(log.contains(QStringLiteral("get screen width: ")));
    QVERIFY(run->isRunning());
}

void ProgramTest::malformedMessagesAreIgnored()
{
    TestMachine machine;
    VistrelProgram program;
    QVERIFY(program.writePage(QStringLiteral("malformed"), QStringLiteral("http://127.0.0.1:9")));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    QVERIFY2(run->waitForScenario(kScenarioMs), qPrintable(run->standardError().right(3000)));
    QVERIFY(run->isRunning());
    // The array, the text that is not JSON, the object without "cmd" and the nesting too deep to read.
    QVERIFY(run->standardError().count(QStringLiteral("js: error: 没有指定cmd类型")) >= 3);
    QVERIFY(machine.journal(QStringLiteral("shell.execute")).isEmpty());
    for (const QJsonObject& message : run->scenarioMessages())
        QVERIFY(message.value(QStringLiteral("cmd")).toInt() != 18); // no install task was made
    QVERIFY(!program.logText(id).contains(QStringLiteral("resize widget widget=9")));
}

void ProgramTest::closeCommandEndsProgramOnce()
{
    TestMachine machine;
    VistrelProgram program;
    QVERIFY(program.writePage(QStringLiteral("close"), QString()));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    QVERIFY2(run->waitForMarker(kStartMs), qPrintable(run->standardError().right(3000)));
    QVERIFY2(run->waitForExit(kExitMs), qPrintable(run->standardError().right(3000)));
    QCOMPARE(run->exitStatus(), QProcess::NormalExit);
    QCOMPARE(run->exitCode(), 0);
    const QString log = program.logText(id);
    QCOMPARE(log.count(QStringLiteral("App close")), 1);
    QVERIFY(log.contains(QStringLiteral("on unload")));
}

void ProgramTest::commandsFromAnotherOriginAreRefused_data()
{
    // Where the program's own page comes from; it then leaves for a page of the download host.
    // leavesAtOnce: the own page sends the view on to the other page before it has started.
    QTest::addColumn<QString>("pageService");
    QTest::addColumn<bool>("leavesAtOnce");
    QTest::newRow("local page") << QString() << false;
    QTest::newRow("same host and scheme, another port") << QStringLiteral("apppage") << false;
    QTest::newRow("sent on before the own page started") << QStringLiteral("apppage") << true;
}

void ProgramTest::commandsFromAnotherOriginAreRefused()
{
    QFETCH(QString, pageService);
    QFETCH(bool, leavesAtOnce);
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    if (leavesAtOnce)
        QVERIFY(services.setConfigValue(QStringLiteral("vistrelPageTimeout"), kPageStartSeconds));
    TestMachine machine;
    VistrelProgram program(services.homeDir());
    const QString host = services.url(QStringLiteral("apphost"));
    if (pageService.isEmpty()) {
        QVERIFY(program.writePage(QStringLiteral("foreign"), host));
    } else if (leavesAtOnce) {
        QVERIFY(program.writeAppIni(QStringLiteral("[default]\npath=\"%1/away?to=%2/foreign.html\"\n")
                                        .arg(services.url(pageService), host)
                                        .toUtf8()));
    } else {
        const QUrl page(services.url(pageService));
        QCOMPARE(page.scheme(), QUrl(host).scheme());
        QCOMPARE(page.host(), QUrl(host).host());
        QVERIFY(page.port() != QUrl(host).port());
        QVERIFY(program.writeAppIni(QStringLiteral("[default]\npath=\"%1/index.html?scenario=foreign&host=%2\"\n")
                                        .arg(page.toString(), host)
                                        .toUtf8()));
    }
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    // The other page sends close last: had the program taken it, that page's report might never come.
    QVERIFY2(run->waitForError(QStringLiteral("js: foreign sent"), kStartMs),
        qPrintable(whyNot(QStringLiteral("the page of the other origin never reported its commands sent"), *run,
            program.logText(id))));
    QVERIFY2(run->isRunning(), qPrintable(program.logText(id).right(900)));
    if (leavesAtOnce) {
        // The own page never started: the other page's commands do not end its time, and it is loaded again.
        QVERIFY2(run->waitForError(QStringLiteral("js: foreign sent"), kStartMs, 2),
            qPrintable(whyNot(QStringLiteral("the own page was not loaded again after the other page's commands"), *run,
                program.logText(id))));
    } else if (!pageService.isEmpty()) {
        QVERIFY(!services.requests(pageService, QStringLiteral("/index.html")).isEmpty());
    }
    // Install, open, resize, user data, a mouse press and close: each refused, none acted on.
    QTRY_VERIFY_WITH_TIMEOUT(
        program.logText(id).count(QStringLiteral("refused message from http://")) >= 6, TestSupport::waitMs());
    QVERIFY(run->isRunning());
    QVERIFY(services.requests(QStringLiteral("apphost"), QStringLiteral("/apps/Lumen-setup.exe")).isEmpty());
    QVERIFY(machine.journal(QStringLiteral("shell.execute")).isEmpty());
    QVERIFY(!run->standardError().contains(QStringLiteral("js: foreign got")));
    const QString log = program.logText(id);
    QVERIFY(!log.contains(QStringLiteral("App close")));
    QVERIFY(!log.contains(QStringLiteral("resize widget widget=300")));
}

void ProgramTest::pageBehindUntrustedCertificateIsRefused_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted certificate") << true;
    QTest::newRow("certificate of an unknown authority") << false;
}

void ProgramTest::pageBehindUntrustedCertificateIsRefused()
{
    QFETCH(bool, trusted);
    TestServices services;
    TestServices::Options options;
    options.nssDatabase = trusted;
    QVERIFY2(services.start(options), qPrintable(services.errorString()));
    TestMachine machine;
    VistrelProgram program(trusted ? services.homeDir() : QString());
    QVERIFY(program.writeAppIni(("[default]\npath=" + services.url(QStringLiteral("drvsky")) + "/\n").toUtf8()));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    QTRY_VERIFY2_WITH_TIMEOUT(program.logText(id).contains(QStringLiteral("loadFinished")),
        qPrintable(QStringLiteral("no loadFinished in the log; the host had %1 requests and %2 refused connections; "
                                  "the log ends: %3; the program's errors end: %4")
                       .arg(services.requests(QStringLiteral("drvsky")).size())
                       .arg(services.connectionsWithoutRequest(QStringLiteral("drvsky")))
                       .arg(program.logText(id).right(1500), run->standardError().right(1500))),
        kStartMs);
    QCOMPARE(services.requests(QStringLiteral("drvsky"), QStringLiteral("/")).isEmpty(), !trusted);
    QCOMPARE(program.logText(id).contains(QStringLiteral("certificate refused")), !trusted);
}

void ProgramTest::installsApplicationsFromPage()
{
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    TestMachine machine;
    QVERIFY(WinSim::Trust::trustFile(TestSupport::binDir() + QStringLiteral("/app-installer.sh")));
    VistrelProgram program(services.homeDir());
    // A command interpreter planted in the program's folder is not the one the installers get.
    QVERIFY(TestSupport::writeFile(program.folder() + QStringLiteral("/cmd.exe"), "#!/bin/sh\n"));
    const QString host = services.url(QStringLiteral("apphost"));
    QVERIFY(
        program.writePage(QStringLiteral("install"), host, QStringLiteral("install=Lumen,Brisa,Quillo,Corrin,Mirel")));
    const QString id = VistrelProgram::uniqueProductId();
    {
        const auto run = program.start({id});
        QVERIFY2(run->waitForScenario(kScenarioMs), qPrintable(run->standardError().right(3000)));
        const QList<QJsonObject> messages = run->scenarioMessages();

        // Plain file, redirect and attachment name: downloaded, run with "astart", registered.
        const struct
        {
            int id;
            const char* path;
            const char* file;
        } installed[] = {{1, "/apps/Lumen-setup.exe", "Lumen-setup.exe"}, {2, "/go/Brisa-setup.exe", "Brisa-setup.exe"},
            {3, "/download?key=7&attname=Quillo-setup.exe", "Quillo-setup.exe"}};
        for (const auto& app : installed) {
            const QString file = QLatin1String(app.file);
            QCOMPARE(texts(steps(messages, app.id)),
                QStringList({QStringLiteral("1 开始下载:") + host + QLatin1String(app.path),
                    QStringLiteral("2 下载完成:") + file, QStringLiteral("3 正在安装:") + file,
                    QStringLiteral("4 安装完成:") + file}));
            QVERIFY2(startedProgram(machine, file, {QStringLiteral("astart")}), app.file);
        }
        // An installer without a trusted signature is not run; a file the host does not have fails the download.
        QCOMPARE(texts(steps(messages, 5)).last(), QStringLiteral("5 安装失败:Corrin-setup.exe"));
        QVERIFY(!startedProgram(machine, QStringLiteral("Corrin-setup.exe"), {QStringLiteral("astart")}));
        QCOMPARE(
            texts(steps(messages, 6)).last(), QStringLiteral("5 下载失败:Mirel-setup.exe,httpCode:404,resultCode:0"));

        const QString comSpec = programStart(machine, QStringLiteral("Lumen-setup.exe"), {QStringLiteral("astart")})
                                    .value(QStringLiteral("comSpec"))
                                    .toString();
        QCOMPARE(QFileInfo(comSpec).canonicalFilePath(),
            QFileInfo(WinSim::ProgramMap::program(QStringLiteral("C:\\Windows\\System32\\cmd.exe")))
                .canonicalFilePath());
        QVERIFY(!comSpec.startsWith(program.folder() + QStringLiteral("/cmd.exe")));

        bool registered = false;
        for (const QJsonObject& entry : machine.journal(QStringLiteral("registry.setValue"))) {
            if (entry.value(QStringLiteral("key")).toString().endsWith(QStringLiteral("\\Uninstall\\Lumen"))
                && entry.value(QStringLiteral("value")).toString() == QLatin1String("ExePath"))
                registered = true;
        }
        QVERIFY(registered);
        run->kill();
    }

    // Asked again, an installed application is started, not downloaded.
    QVERIFY(program.writePage(QStringLiteral("install"), host, QStringLiteral("install=Lumen")));
    const auto again = program.start({id});
    QVERIFY2(again->waitForScenario(kScenarioMs), qPrintable(again->standardError().right(3000)));
    const QStringList lumen = texts(steps(again->scenarioMessages(), 1));
    QCOMPARE(lumen.size(), 1);
    QVERIFY(lumen.first().startsWith(QStringLiteral("4 已安装:")));
    QTRY_VERIFY_WITH_TIMEOUT(startedProgram(machine, QStringLiteral("Lumen.exe"), {}), TestSupport::waitMs());
}

void ProgramTest::statusMessagesStayWithOwnOrigin()
{
    // The page leaves while an install runs: the statuses that follow (file names, the installed program's path)
    // are not handed to the page of another origin that is shown then.
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    QVERIFY(services.addFault({{QStringLiteral("service"), QStringLiteral("apphost")},
        {QStringLiteral("path"), QStringLiteral("/apps/Lumen-setup\\.exe")},
        {QStringLiteral("kind"), QStringLiteral("throttle")}, {QStringLiteral("rate"), 200}}));
    TestMachine machine;
    QVERIFY(WinSim::Trust::trustFile(TestSupport::binDir() + QStringLiteral("/app-installer.sh")));
    VistrelProgram program(services.homeDir());
    QVERIFY(program.writePage(QStringLiteral("leave"), services.url(QStringLiteral("apphost"))));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    QVERIFY2(
        run->waitForError(QStringLiteral("js: foreign sent"), kStartMs), qPrintable(run->standardError().right(3000)));
    // The install goes on to its end; its last status finds the other page and stays here.
    const QRegularExpression lastDropped(
        QStringLiteral("message not sent to http://[^ ]+/foreign.html: .*安装完成:Lumen-setup.exe"));
    const QString foreignGot = QStringLiteral("js: foreign got");
    QTRY_VERIFY_WITH_TIMEOUT(
        program.logText(id).contains(lastDropped) || run->standardError().contains(foreignGot), kScenarioMs);
    QVERIFY2(!run->standardError().contains(foreignGot), qPrintable(run->standardError().right(3000)));
    QVERIFY(program.logText(id).contains(lastDropped));
    QVERIFY(run->standardError().contains(QStringLiteral("js: scenario got {\"cmd\":18")));
}

void ProgramTest::ownWebPageGetsMessages()
{
    // A page served over http is its own origin: its answers reach it.
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    TestMachine machine;
    VistrelProgram program(services.homeDir());
    QVERIFY(writeListenPage(program, services));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    QVERIFY2(run->waitForError(kListenGot, kStartMs),
        qPrintable(whyNot(QStringLiteral("the page never reported the user's data"), *run, program.logText(id))));
    QVERIFY(!program.logText(id).contains(QStringLiteral("message not sent")));
}

void ProgramTest::pageThatDoesNotStartIsLoadedAgain_data()
{
    // What the host does to the first load of the page: the engine itself cuts a load in these ways when it
    // restarts the profile's network under it.
    QTest::addColumn<QJsonObject>("fault");
    QTest::newRow("page started on its first load") << QJsonObject();
    QTest::newRow("page held") << QJsonObject {{QStringLiteral("path"), QStringLiteral("/listen\\.html")},
        {QStringLiteral("kind"), QStringLiteral("hold")}, {QStringLiteral("seconds"), TestServices::HeldSeconds}};
    QTest::newRow("page cut off") << QJsonObject {{QStringLiteral("path"), QStringLiteral("/listen\\.html")},
        {QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("after"), 0}};
    QTest::newRow("bridge script failed")
        << QJsonObject {{QStringLiteral("path"), QStringLiteral("/static/qwebchannel\\.js")},
               {QStringLiteral("kind"), QStringLiteral("status")}, {QStringLiteral("code"), 500}};
}

void ProgramTest::pageThatDoesNotStartIsLoadedAgain()
{
    QFETCH(QJsonObject, fault);
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    const bool firstLoadFails = !fault.isEmpty();
    if (firstLoadFails) {
        fault.insert(QStringLiteral("service"), QStringLiteral("apphost"));
        fault.insert(QStringLiteral("times"), 1);
        QVERIFY(services.addFault(fault));
    }
    QVERIFY(services.setConfigValue(QStringLiteral("vistrelPageTimeout"), kPageStartSeconds));
    TestMachine machine;
    VistrelProgram program(services.homeDir());
    QVERIFY(writeListenPage(program, services));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    // Only a later load can bring the page: the first one is never let go, cut or left without its bridge.
    QVERIFY2(run->waitForError(kListenGot, kStartMs),
        qPrintable(whyNot(QStringLiteral("the page never ran"), *run, program.logText(id))));
    if (firstLoadFails) {
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return program.logText(id).contains(QStringLiteral("loading the page again (load 2 of 3)")); },
                TestSupport::waitMs()),
            qPrintable(program.logText(id).right(1500)));
    }

    // A page that has started keeps its load: its time is over, for several times its length.
    const auto pageLoads
        = [&] { return services.requests(QStringLiteral("apphost"), QStringLiteral("/listen.html")).size(); };
    const int loads = pageLoads();
    QVERIFY2(!QTest::qWaitFor([&] { return pageLoads() > loads; }, kStartedPageWatchMs),
        qPrintable(whyNot(QStringLiteral("the page was loaded again after it started"), *run, program.logText(id))));
}

void ProgramTest::pageIsLoadedAgainWhenItsRenderProcessEnds()
{
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    TestMachine machine;
    VistrelProgram program(services.homeDir());
    QVERIFY(writeListenPage(program, services));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    QVERIFY2(run->waitForError(kListenGot, kStartMs),
        qPrintable(whyNot(QStringLiteral("the page never ran"), *run, program.logText(id))));

    // The page has started, so no time limit of its own brings it back: only the render process's end does, as
    // often as it ends once the page has run again.
    for (int end = 1; end <= 4; ++end) {
        QVERIFY(run->killRenderProcesses() > 0);
        QVERIFY2(run->waitForError(kListenGot, kStartMs, end + 1),
            qPrintable(
                whyNot(QStringLiteral("the page did not run again after its render process ended %1 times").arg(end),
                    *run, program.logText(id))));
    }
    QVERIFY(run->isRunning());
    QVERIFY(!program.logText(id).contains(QStringLiteral("page not loaded again")));
    QVERIFY(program.logText(id).contains(QStringLiteral("render process ended")));
}

void ProgramTest::pageThatNeverStartsIsLoadedThreeTimes()
{
    // The bridge script always fails: the page loads, yet never starts.
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    QVERIFY(services.addFault({{QStringLiteral("service"), QStringLiteral("apphost")},
        {QStringLiteral("path"), QStringLiteral("/static/qwebchannel\\.js")},
        {QStringLiteral("kind"), QStringLiteral("status")}, {QStringLiteral("code"), 500}}));
    QVERIFY(services.setConfigValue(QStringLiteral("vistrelPageTimeout"), kPageStartSeconds));
    TestMachine machine;
    VistrelProgram program(services.homeDir());
    QVERIFY(writeListenPage(program, services));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    const QString gaveUp = QStringLiteral("page not loaded again after 3 loads");
    QVERIFY2(QTest::qWaitFor([&] { return program.logText(id).contains(gaveUp); }, kStartMs),
        qPrintable(whyNot(QStringLiteral("the program never gave up on the page"), *run, program.logText(id))));
    const QString log = program.logText(id);
    QCOMPARE(log.count(QStringLiteral("loading the page again")), 2);
    QCOMPARE(log.count(gaveUp), 1);
    QVERIFY(run->isRunning());
}

void ProgramTest::pageLoadedAgainShowsRunningInstall_data()
{
    // How the installs are held at one step while the page is loaded again, how it is loaded again, and the cards
    // as they showed then. The applications are the first ones of the page (ids 1, 2, ...); a hanging installer is
    // one of the test's, written beside the download. "reloadAt" makes the page reload itself once its cards show
    // those statuses; without it, the test ends the page's render process.
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QStringList>("hangingInstallers");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("heldSteps");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<int>("requests");
    const QJsonObject holdLumen {{QStringLiteral("service"), QStringLiteral("apphost")},
        {QStringLiteral("path"), QStringLiteral("/apps/Lumen-setup\\.exe")},
        {QStringLiteral("kind"), QStringLiteral("hold")}, {QStringLiteral("seconds"), TestServices::HeldSeconds}};
    const QString installing = QStringLiteral("busy, 安装 disabled, 安装中…, 100%, -");
    const QString downloading = QStringLiteral("busy, 安装 disabled, 开始下载…, 0%, -");
    QTest::newRow("installer running") << QJsonArray() << QStringList {QStringLiteral("Lumen-setup.exe")}
                                       << QStringLiteral("install=Lumen")
                                       << QStringList {QStringLiteral("正在安装:Lumen-setup.exe")}
                                       << QStringList {installing} << 1;
    QTest::newRow("download held") << QJsonArray {holdLumen} << QStringList() << QStringLiteral("install=Lumen")
                                   << QStringList {QStringLiteral("开始下载:")} << QStringList {downloading} << 1;
    QTest::newRow("download held, the page reloads itself")
        << QJsonArray {holdLumen} << QStringList() << QStringLiteral("install=Lumen&reloadAt=1")
        << QStringList {QStringLiteral("开始下载:")} << QStringList {downloading} << 1;
    QTest::newRow("two installers running")
        << QJsonArray() << QStringList {QStringLiteral("Lumen-setup.exe"), QStringLiteral("Brisa-setup.exe")}
        << QStringLiteral("install=Lumen,Brisa")
        << QStringList {QStringLiteral("正在安装:Lumen-setup.exe"), QStringLiteral("正在安装:Brisa-setup.exe")}
        << QStringList {installing, installing} << 2;
    // The first download fails; the page asks again and that install is held.
    QTest::newRow("retried install running, the page reloads itself")
        << QJsonArray {QJsonObject {{QStringLiteral("service"), QStringLiteral("apphost")},
               {QStringLiteral("path"), QStringLiteral("/apps/Lumen-setup\\.exe")},
               {QStringLiteral("kind"), QStringLiteral("status")}, {QStringLiteral("code"), 500},
               {QStringLiteral("times"), 1}}}
        << QStringList {QStringLiteral("Lumen-setup.exe")} << QStringLiteral("install=Lumen&retry=Lumen&reloadAt=3")
        << QStringList {QStringLiteral("正在安装:Lumen-setup.exe")}
        << QStringList {QStringLiteral("busy, 重试 disabled, 安装中…, 100%, -")} << 2;
}

void ProgramTest::pageLoadedAgainShowsRunningInstall()
{
    QFETCH(QJsonArray, faults);
    QFETCH(QStringList, hangingInstallers);
    QFETCH(QString, query);
    QFETCH(QStringList, heldSteps);
    QFETCH(QStringList, cards);
    QFETCH(int, requests);
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    for (const QJsonValue& fault : faults)
        QVERIFY(services.addFault(fault.toObject()));
    TestMachine machine;
    QVERIFY(WinSim::Trust::trustFile(TestSupport::binDir() + QStringLiteral("/app-installer.sh")));
    const auto endInstaller = qScopeGuard([&] {
        for (const QString& installer : hangingInstallers)
            endInstallers(machine, installer);
    });
    VistrelProgram program(services.homeDir());
    for (const QString& installer : hangingInstallers)
        QVERIFY(TestSupport::writeFile(
            program.downloadDir() + QLatin1Char('/') + installer + QStringLiteral(".json"), "{\"hang\": true}"));
    QVERIFY(program.writePage(QStringLiteral("resume"), services.url(QStringLiteral("apphost")), query));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    const auto startCard = [](int app) { return QStringLiteral("js: scenario start card %1: ").arg(app); };
    const auto held = [&] {
        for (int app = 1; app <= heldSteps.size(); ++app) {
            const QStringList shown = texts(steps(run->scenarioMessages(), app));
            if (shown.isEmpty() || !shown.last().mid(2).startsWith(heldSteps.at(app - 1)))
                return false;
        }
        return true;
    };
    if (query.contains(QStringLiteral("reloadAt="))) {
        // The page comes back by its own reload once the installs are held.
        QVERIFY2(run->waitForError(startCard(cards.size()), kScenarioMs, 2),
            qPrintable(
                whyNot(QStringLiteral("the page did not run again after its own reload"), *run, program.logText(id))));
        QCOMPARE(run->standardError().count(QStringLiteral("js: scenario reloading")), 1);
        QVERIFY(held());
    } else {
        QVERIFY2(QTest::qWaitFor(held, kScenarioMs),
            qPrintable(
                whyNot(QStringLiteral("the installs never reached their held steps"), *run, program.logText(id))));
        // The page comes back while the installs stay where they are: only the program can tell it of them.
        QVERIFY(run->killRenderProcesses() > 0);
        QVERIFY2(run->waitForError(startCard(cards.size()), kStartMs, 2),
            qPrintable(whyNot(QStringLiteral("the page did not run again"), *run, program.logText(id))));
    }
    for (int app = 1; app <= cards.size(); ++app) {
        QCOMPARE(pageReports(*run, startCard(app)),
            QStringList({QStringLiteral("-, 安装 enabled, -, -, -"), cards.at(app - 1)}));
    }
    // The page did not have to ask again.
    QCOMPARE(program.logText(id).count(QStringLiteral("receive message: {\"cmd\":42,")), requests);
    // A retried card shows at once what it will show while it runs: no failure's text on it.
    if (query.contains(QStringLiteral("retry=")))
        QCOMPARE(pageReports(*run, QStringLiteral("js: scenario retried card 1: ")),
            QStringList {QStringLiteral("busy, 重试 disabled, 准备下载…, 0%, -")});
}

void ProgramTest::queuedInstallWaitsJoinsAndRunsOnce()
{
    // Three installers that run until the test ends them take the three workers; the fourth application waits.
    // The page asks for it a second time by its disabled button and once more itself, then reloads.
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    TestMachine machine;
    QVERIFY(WinSim::Trust::trustFile(TestSupport::binDir() + QStringLiteral("/app-installer.sh")));
    const QStringList held {
        QStringLiteral("Lumen-setup.exe"), QStringLiteral("Brisa-setup.exe"), QStringLiteral("Quillo-setup.exe")};
    const auto endHeld = qScopeGuard([&] {
        for (const QString& installer : held)
            endInstallers(machine, installer);
    });
    VistrelProgram program(services.homeDir());
    for (const QString& installer : held)
        QVERIFY(TestSupport::writeFile(
            program.downloadDir() + QLatin1Char('/') + installer + QStringLiteral(".json"), "{\"hang\": true}"));
    QVERIFY(program.writePage(QStringLiteral("resume"), services.url(QStringLiteral("apphost")),
        QStringLiteral("install=Lumen,Brisa,Quillo,Tessel&held=Lumen,Brisa,Quillo&reloadAt=3&again=Tessel")));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = startOnDisplay(program, {id});
    const QString tesselCard = QStringLiteral("js: scenario start card 4: ");
    QVERIFY2(run->waitForError(tesselCard, kScenarioMs, 2),
        qPrintable(
            whyNot(QStringLiteral("the page did not run again after its own reload"), *run, program.logText(id))));

    // Waiting, asked for again and reloaded, the card stays busy with its button disabled.
    const QString queued = QStringLiteral("busy, 安装 disabled, 准备下载…, 0%, -");
    QCOMPARE(pageReports(*run, QStringLiteral("js: scenario again card 4: ")), QStringList {queued});
    QCOMPARE(pageReports(*run, tesselCard), QStringList({QStringLiteral("-, 安装 enabled, -, -, -"), queued}));
    for (int app = 1; app <= 3; ++app) {
        QCOMPARE(pageReports(*run, QStringLiteral("js: scenario start card %1: ").arg(app)).value(1),
            QStringLiteral("busy, 安装 disabled, 安装中…, 100%, -"));
    }
    QCOMPARE(texts(steps(run->scenarioMessages(), 4)).value(0),
        QStringLiteral("6 等待下载:") + services.url(QStringLiteral("apphost"))
            + QStringLiteral("/apps/Tessel-setup.exe"));
    photograph(QStringLiteral("vistrel-queued-card.png"));
    if (QTest::currentTestFailed())
        return;
    // The button's click sent nothing; the page's own second request did.
    const auto tesselRequests = [&] {
        return program.logText(id).count(QStringLiteral("receive message: {\"cmd\":42,\"param\":{\"id\":4,"));
    };
    QCOMPARE(tesselRequests(), 2);

    // One worker comes free: the waiting install runs to its end, and every request for it ends with it.
    const auto outcomes = [&] {
        QStringList found;
        for (const QString& step : texts(steps(run->scenarioMessages(), 4))) {
            if (step.startsWith(QLatin1Char('4')) || step.startsWith(QLatin1Char('5')))
                found << step;
        }
        return found;
    };
    endInstallers(machine, held.first());
    QVERIFY2(QTest::qWaitFor([&] { return !outcomes().isEmpty(); }, kScenarioMs),
        qPrintable(whyNot(QStringLiteral("the waiting install never ended"), *run, program.logText(id))));
    // Then the others: a second task for it would run now.
    for (const QString& installer : held.mid(1))
        endInstallers(machine, installer);
    QVERIFY2(QTest::qWaitFor([&] { return outcomes().size() >= tesselRequests(); }, kScenarioMs),
        qPrintable(whyNot(QStringLiteral("a request for the waiting install never ended"), *run, program.logText(id))));
    const QString installed = QStringLiteral("4 安装完成:Tessel-setup.exe");
    QCOMPARE(outcomes(), QStringList({installed, installed}));
    int installerRuns = 0;
    for (const QJsonObject& entry : machine.journal(QStringLiteral("program.start"))) {
        const QString started = entry.value(QStringLiteral("program")).toString();
        QVERIFY2(started != QLatin1String("Tessel.exe"), "the installed program was started");
        installerRuns += started == QLatin1String("Tessel-setup.exe") ? 1 : 0;
    }
    QCOMPARE(installerRuns, 1);
    QCOMPARE(services.requests(QStringLiteral("apphost"), QStringLiteral("/apps/Tessel-setup.exe")).size(), 1);
}

void ProgramTest::pageRequestsAreBounded()
{
    TestMachine machine;
    VistrelProgram program;
    QVERIFY(program.writePage(QStringLiteral("limits"), QString()));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    QVERIFY2(run->waitForScenario(kScenarioMs), qPrintable(run->standardError().right(3000)));
    QVERIFY(run->waitForMarker(kStartMs));

    // A size larger than any screen gives the window the screen; sizes of no length never reach the window.
    const QRegularExpressionMatch screen
        = QRegularExpression(QStringLiteral("js: scenario screen (\\d+)x(\\d+)")).match(run->standardError());
    QVERIFY(screen.hasMatch());
    QStringList sizes;
    QRegularExpressionMatchIterator resized
        = QRegularExpression(QStringLiteral("resizeEvent: QSize\\((\\d+), (\\d+)\\)"))
              .globalMatch(run->standardError());
    while (resized.hasNext()) {
        const QRegularExpressionMatch size = resized.next();
        sizes << size.captured(1) + QLatin1Char('x') + size.captured(2);
    }
    QVERIFY2(sizes == QStringList {screen.captured(1) + QLatin1Char('x') + screen.captured(2)},
        qPrintable(QStringLiteral("screen %1x%2, window sizes %3")
                       .arg(screen.captured(1), screen.captured(2), sizes.join(QLatin1Char(' ')))));
    const QString log = program.logText(id);
    QVERIFY(log.contains(QStringLiteral("resize widget widget=2147483647  height=2147483647")));
    QVERIFY(!log.contains(QStringLiteral("resize widget widget=-")));
    QVERIFY(!log.contains(QStringLiteral("height=-")));

    // The message over the bound is refused unread; the long one under it is read and logged only in part.
    QVERIFY(log.contains(QStringLiteral("message refused: 1500022 characters")));
    QVERIFY(log.contains(QStringLiteral("receive message: {\"cmd\": 99, \"pad\": \"yyyy")));
    QVERIFY(log.contains(QStringLiteral("… (900039 characters)")));
    QVERIFY2(log.size() < 100000, qPrintable(QString::number(log.size())));
    int versions = 0;
    for (const QJsonObject& message : run->scenarioMessages())
        versions += message.value(QStringLiteral("cmd")).toInt() == 29 ? 1 : 0;
    QCOMPARE(versions, 2); // the page's own request and the last one, not the refused one
    QVERIFY(run->isRunning());
}

void ProgramTest::textsReachPageExactly()
{
    // An address holding lone surrogate halves (as JSON.stringify escapes them) comes back unchanged.
    TestMachine machine;
    VistrelProgram program;
    QVERIFY(program.writePage(QStringLiteral("texts"), QStringLiteral("http://127.0.0.1:9")));
    const QString id = VistrelProgram::uniqueProductId();
    const auto run = program.start({id});
    QVERIFY2(run->waitForScenario(kScenarioMs), qPrintable(run->standardError().right(3000)));
    QVERIFY2(run->standardError().contains(QStringLiteral("js: scenario texts ok")),
        qPrintable(run->standardError().right(3000)));
}

QTEST_MAIN(ProgramTest)

#include "tst_program.moc"
