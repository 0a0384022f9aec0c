// The Tevrano program as a whole: one instance at a time, the settings file across runs, and quitting while a
// driver installation runs.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "Journal.h"
#include "Machine.h"
#include "Mutex.h"
#include "NamedObjects.h"
#include "PackageBuilder.h"
#include "TestSupport.h"
#include "Windows.h"

#include <csignal>
#include <sys/types.h>

using namespace WinSim;

namespace
{
const wchar_t* const kClass = L"Qt5QWindowIcon";
const wchar_t* const kTitle = L"ZentaroTevrano";
const int kStartTimeoutMs = TestSupport::waitMs();
const int kExitTimeoutMs = TestSupport::waitMs();
// Quitting during an installation ends the installer and joins the pool. The installer never ends by itself and
// its time limit is far beyond this wait, so only the quit can end the program within it.
const int kQuitDuringInstallMs = TestSupport::waitMs();
const int kInstallerLimitMs = 10 * kQuitDuringInstallMs;
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondInstanceRaisesFirstAndExits();
    void failedMutexLetsBothRun();
    void versionFromFileIsLogged();
    void settingsSurviveTwoRuns_data();
    void settingsSurviveTwoRuns();
    void temporaryFolderGoesWithTheProgram();
    void quitWhileAnInstallationRuns();
    void signalEndsTheProgramAsItsQuitDoes_data();
    void signalEndsTheProgramAsItsQuitDoes();

private:
    QString settingsPath() const;
    QString defaultDownloadDir() const;
    void start(QProcess& process);
    bool waitForWindows(const QList<QProcess*>& running);
    void closeAndWait(QProcess& process);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_env;
    QByteArray m_systemTemp;
    qint64 m_installer = 0; // never left behind, even when a test fails
};

void TestStartup::initTestCase()
{
    m_systemTemp = qgetenv("TMPDIR");
}

void TestStartup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString home = m_dir->filePath(QStringLiteral("home"));
    const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString machine = m_dir->filePath(QStringLiteral("machine.json"));
    QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/standin/windows/sample-machine.json"), machine));
    QFile::setPermissions(machine, QFile::ReadOwner | QFile::WriteOwner);
    // The test reaches the program's windows through the same simulated machine.
    qputenv("WINSIM_MACHINE", QFile::encodeName(machine));
    // The programs' temporary folders and named objects stay in the test's own folder, for this test
    // process as for the programs it starts.
    const QString temp = m_dir->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));
    qputenv("TMPDIR", QFile::encodeName(temp));

    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("HOME"), home);
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_env.insert(QStringLiteral("WINSIM_MACHINE"), machine);
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Without it every run appends to one log under the shared temporary folder.
    m_env.insert(QStringLiteral("TEVRANO_LOG"), m_dir->filePath(QStringLiteral("tevrano.log")));
}

void TestStartup::cleanup()
{
    if (m_installer > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(m_installer)))
        ::kill(pid_t(m_installer), SIGKILL);
    m_installer = 0;
    if (m_systemTemp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_systemTemp);
    m_dir.reset();
}

QString TestStartup::settingsPath() const
{
    return m_dir->filePath(QStringLiteral("home/.local/share/Tevrano/default.conf"));
}

QString TestStartup::defaultDownloadDir() const
{
    return m_dir->filePath(QStringLiteral("home/Downloads/驱动文件夹"));
}

void TestStartup::start(QProcess& process)
{
    process.setProcessEnvironment(m_env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(TestSupport::binDir() + QStringLiteral("/Tevrano"), QStringList());
    QVERIFY2(process.waitForStarted(kStartTimeoutMs), qPrintable(process.errorString()));
}

// True once each of the running programs shows its window; false at once when one of them has ended.
bool TestStartup::waitForWindows(const QList<QProcess*>& running)
{
    const QDir folder(namedObjectFolder(QStringLiteral("windows")));
    bool ended = false;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const QProcess* process : running)
                ended = ended || process->state() == QProcess::NotRunning;
            if (ended || !FindWindowW(kClass, kTitle))
                return ended;
            return folder.entryList({QStringLiteral("*.json")}, QDir::Files).size() == running.size();
        },
        kStartTimeoutMs);
    if (ended)
        qWarning("a program ended before its window was shown");
    return shown && !ended;
}

void TestStartup::closeAndWait(QProcess& process)
{
    const QString record = namedObjectFolder(QStringLiteral("windows")) + QStringLiteral("/%1-").arg(process.processId());
    HWND window = nullptr;
    // The window of this very process (another may run beside it).
    const QDir folder(namedObjectFolder(QStringLiteral("windows")));
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        if (!folder.filePath(name).startsWith(record))
            continue;
        const QJsonObject json = QJsonDocument::fromJson(TestSupport::readFile(folder.filePath(name))).object();
        window = reinterpret_cast<HWND>(static_cast<quintptr>(json.value(QStringLiteral("handle")).toString().toULongLong()));
    }
    QVERIFY(window);
    QCOMPARE(PostMessageW(window, WM_CLOSE, 0, 0), 1);
    QVERIFY(process.waitForFinished(kExitTimeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestStartup::secondInstanceRaisesFirstAndExits()
{
    QProcess first;
    start(first);
    QVERIFY(waitForWindows({&first}));
    Journal::clear();

    QProcess second;
    start(second);
    QVERIFY(second.waitForFinished(kExitTimeoutMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 255);
    QCOMPARE(first.state(), QProcess::Running);

    // The first instance showed and activated its own window, at the second's request.
    const auto shows = Journal::entries(QStringLiteral("ShowWindow"));
    QCOMPARE(shows.size(), 1);
    QCOMPARE(shows.first().value(QStringLiteral("pid")).toInt(), int(first.processId()));
    QCOMPARE(shows.first().value(QStringLiteral("command")).toInt(), SW_SHOW);
    const auto activations = Journal::entries(QStringLiteral("SetForegroundWindow"));
    QCOMPARE(activations.size(), 1);
    QCOMPARE(activations.first().value(QStringLiteral("pid")).toInt(), int(first.processId()));
    QCOMPARE(activations.first().value(QStringLiteral("title")).toString(), QStringLiteral("ZentaroTevrano"));
    // The second started nothing of its own: no window, no record of its own in the journal.
    for (const QJsonObject& entry : Journal::entries())
        QVERIFY(entry.value(QStringLiteral("pid")).toInt() != int(second.processId()));
    QVERIFY(waitForWindows({&first}));

    closeAndWait(first);
}

void TestStartup::failedMutexLetsBothRun()
{
    QVERIFY(Machine::setFailure(QStringLiteral("CreateMutexW"), 5));
    QProcess first;
    start(first);
    QVERIFY(waitForWindows({&first}));
    QProcess second;
    start(second);
    QVERIFY(waitForWindows({&first, &second}));
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(second.state(), QProcess::Running);
    closeAndWait(second);
    closeAndWait(first);
}

void TestStartup::versionFromFileIsLogged()
{
    QVERIFY(Machine::modify([](QJsonObject& root) {
        QJsonObject versions = root.value(QStringLiteral("fileVersions")).toObject();
        versions.insert(QStringLiteral("Tevrano"), QStringLiteral("3.4.5.6"));
        root.insert(QStringLiteral("fileVersions"), versions);
        return true;
    }));
    const QString log = m_env.value(QStringLiteral("TEVRANO_LOG"));
    QProcess program;
    start(program);
    QVERIFY(waitForWindows({&program}));
    closeAndWait(program);

    const QStringList lines = QString::fromUtf8(TestSupport::readFile(log)).split(QLatin1Char('\n'));
    const QRegularExpression versionRecord(QStringLiteral("AppStartup\\.cpp:\\d+ 3\\.4\\.5\\.6$"));
    QCOMPARE(lines.filter(versionRecord).size(), 1);
}

void TestStartup::settingsSurviveTwoRuns_data()
{
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expectedDir");
    QTest::addColumn<bool>("expectedFlag");

    const QString byDefault = QStringLiteral("<default>");
    QTest::newRow("no file") << false << QByteArray() << byDefault << false;
    QTest::newRow("trailing slash and flag") << true << QByteArray(R"({"DownloadDir":"/srv/drivers/","FirstOpenParrock":true})")
                                             << "/srv/drivers" << true;
    QTest::newRow("flag missing") << true << QByteArray(R"({"DownloadDir":"/srv/d"})") << "/srv/d" << false;
    QTest::newRow("empty folder resets flag") << true << QByteArray(R"({"DownloadDir":"","FirstOpenParrock":true})")
                                              << byDefault << false;
    QTest::newRow("empty file") << true << QByteArray() << byDefault << false;
    QTest::newRow("malformed") << true << QByteArray(R"({"DownloadDir": "/srv/x)") << byDefault << false;
    QTest::newRow("not an object") << true << QByteArray("[1, 2]") << byDefault << false;
}

void TestStartup::settingsSurviveTwoRuns()
{
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, content);
    QFETCH(QString, expectedDir);
    QFETCH(bool, expectedFlag);
    if (expectedDir == QLatin1String("<default>"))
        expectedDir = defaultDownloadDir();
    // The settings folder does not exist before a first run.
    if (hasFile)
        QVERIFY(TestSupport::writeFile(settingsPath(), content));

    for (int run = 1; run <= 2; ++run) {
        QProcess program;
        start(program);
        QVERIFY(waitForWindows({&program}));
        closeAndWait(program);

        QJsonParseError error;
        const QJsonDocument written = QJsonDocument::fromJson(TestSupport::readFile(settingsPath()), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(QStringLiteral("run %1").arg(run)));
        const QJsonObject root = written.object();
        QCOMPARE(root.keys(), QStringList({QStringLiteral("DownloadDir"), QStringLiteral("FirstOpenParrock")}));
        QCOMPARE(root.value(QStringLiteral("DownloadDir")).toString(), expectedDir);
        QCOMPARE(root.value(QStringLiteral("FirstOpenParrock")).toBool(), expectedFlag);
    }
    if (expectedDir == defaultDownloadDir())
        QVERIFY(QFileInfo(expectedDir).isDir());
}

void TestStartup::temporaryFolderGoesWithTheProgram()
{
    const QDir temp(m_dir->filePath(QStringLiteral("tmp")));
    const QStringList pattern{QStringLiteral("PrinterTemp*")};
    QProcess program;
    start(program);
    QVERIFY(waitForWindows({&program}));
    QCOMPARE(temp.entryList(pattern, QDir::Dirs).size(), 1);
    closeAndWait(program);
    QCOMPARE(temp.entryList(pattern, QDir::Dirs), QStringList());
}

void TestStartup::quitWhileAnInstallationRuns()
{
    // The download dialog that starts installations is not part of the program yet: a host runs the program's
    // own entry routine and starts one installation once the main window shows; the window's closing ends it.
    const QString downloads = m_dir->filePath(QStringLiteral("downloads"));
    const QString package = downloads + QStringLiteral("/drv.zip");
    QVERIFY(QDir().mkpath(downloads));
    QVERIFY(PackageBuilder::writeZip(package,
        {PackageBuilder::installer(QStringLiteral("a/Setup.exe")),
            PackageBuilder::file(QStringLiteral("a/fake-installer.json"), R"({"hang": true})"),
            PackageBuilder::file(QStringLiteral("b/readme.txt"))}));
    const QString config = m_dir->filePath(QStringLiteral("config.json"));
    QVERIFY(TestSupport::writeFile(config, R"({"unsignedInstallerPolicy": "allow"})"));
    m_env.insert(QStringLiteral("TEVRANO_CONFIG"), config);
    // The package's installer script finds the stand-in installer there.
    m_env.insert(QStringLiteral("WINSIM_PROGRAMS"), TestSupport::binDir());

    QProcess host;
    host.setProcessEnvironment(m_env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QCoreApplication::applicationDirPath() + QStringLiteral("/exit_during_install"),
        {package, downloads, QString::number(kInstallerLimitMs)});
    QVERIFY2(host.waitForStarted(kStartTimeoutMs), qPrintable(host.errorString()));
    QVERIFY(waitForWindows({&host}));
    QTRY_COMPARE_WITH_TIMEOUT(Journal::entries(QStringLiteral("program.start")).size(), 1, kStartTimeoutMs);
    m_installer
        = Journal::entries(QStringLiteral("program.start")).first().value(QStringLiteral("pid")).toVariant().toLongLong();
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(m_installer)));

    QElapsedTimer quitting;
    quitting.start();
    HWND window = FindWindowW(kClass, kTitle);
    QVERIFY(window);
    QCOMPARE(PostMessageW(window, WM_CLOSE, 0, 0), 1);
    QVERIFY2(host.waitForFinished(kQuitDuringInstallMs),
        qPrintable(
            QStringLiteral("the program did not end within %1 ms while its installer ran").arg(quitting.elapsed())));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    // The installation was not reported as finished, and its installer did not outlive the program.
    QVERIFY(!host.readAllStandardOutput().contains("finished"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(m_installer)));

    // The lock went with the program: the next start is a first instance and shows its window.
    QProcess next;
    start(next);
    QVERIFY(waitForWindows({&next}));
    closeAndWait(next);
}

void TestStartup::signalEndsTheProgramAsItsQuitDoes_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("first");
    // Sent once the program has begun to end on the first; 0 for none.
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("exitCode");
    const QString program;
    QTest::newRow("INT") << program << int(SIGINT) << 0 << 0;
    QTest::newRow("TERM") << program << int(SIGTERM) << 0 << 0;
    QTest::newRow("HUP") << program << int(SIGHUP) << 0 << 0;
    QTest::newRow("INT, then INT again while it ends") << program << int(SIGINT) << int(SIGINT) << 0;
    // The bound ends it, with the code of a process ended by the signal.
    QTest::newRow("INT, its way out stuck") << QStringLiteral("stuck-exit") << int(SIGINT) << 0 << 128 + SIGINT;
}

// Ctrl-C, a closed terminal or a termination request end the program through its way out: its temporary folder
// goes, and the settings are written, as after the tray menu's quit.
void TestStartup::signalEndsTheProgramAsItsQuitDoes()
{
    QFETCH(QString, host);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, exitCode);
    const QDir temp(m_dir->filePath(QStringLiteral("tmp")));
    const QStringList pattern {QStringLiteral("PrinterTemp*")};
    const QString log = m_env.value(QStringLiteral("TEVRANO_LOG"));

    QProcess program;
    if (host.isEmpty()) {
        start(program);
    } else {
        program.setProcessEnvironment(m_env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/misbehaving_host"), {host});
        QVERIFY2(program.waitForStarted(kStartTimeoutMs), qPrintable(program.errorString()));
    }
    QVERIFY(waitForWindows({&program}));
    QCOMPARE(temp.entryList(pattern, QDir::Dirs).size(), 1);

    QCOMPARE(::kill(pid_t(program.processId()), first), 0);
    if (second != 0) {
        const QString ending = QStringLiteral("ending on signal %1").arg(first);
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(TestSupport::readFile(log)).contains(ending), kExitTimeoutMs);
        QCOMPARE(::kill(pid_t(program.processId()), second), 0);
    }
    QVERIFY2(program.waitForFinished(kExitTimeoutMs), "the program did not end on the signal");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    QCOMPARE(temp.entryList(pattern, QDir::Dirs), QStringList());
    if (exitCode == 0)
        QVERIFY2(QFileInfo::exists(settingsPath()), "the settings were not written on the way out");
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_appcore_startup.moc"
