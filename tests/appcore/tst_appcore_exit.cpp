// Quitting the main program while a driver installation runs: the program ends within seconds, the
// installer does not outlive it, and the next start is a first instance again.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

#include "Journal.h"
#include "Mutex.h"
#include "PackageBuilder.h"
#include "TestSupport.h"
#include "Windows.h"

using namespace WinSim;

namespace {
const wchar_t* const kClass = L"Qt5QWindowIcon";
const wchar_t* const kTitle = L"ZentaroTevrano";
constexpr int kStartTimeoutMs = 30000;
// What "within seconds" means here: a few wait slices, ending the installer, the pool's join.
constexpr int kQuitBoundMs = 10000;
} // namespace

class TestExit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void quitWhileTheInstallerRuns();

private:
    QProcessEnvironment environment() const;
    bool closeWindowOf(QProcess& process);

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_systemTemp;
    qint64 m_installer = 0; // never left behind, even when the test fails
};

void TestExit::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_systemTemp = qgetenv("TMPDIR");
    const QString machine = m_dir->filePath(QStringLiteral("machine.json"));
    QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/standin/windows/sample-machine.json"), machine));
    QFile::setPermissions(machine, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("WINSIM_MACHINE", QFile::encodeName(machine));
    // Named objects (the instance mutex, window records) stay in the test's folder, for the programs too.
    const QString temp = m_dir->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));
    qputenv("TMPDIR", QFile::encodeName(temp));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("runtime"))));
    QFile::setPermissions(
        m_dir->filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(TestSupport::writeFile(
        m_dir->filePath(QStringLiteral("config.json")), R"({"unsignedInstallerPolicy": "allow"})"));
}

void TestExit::cleanup()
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

QProcessEnvironment TestExit::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_dir->filePath(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TEVRANO_LOG"), m_dir->filePath(QStringLiteral("tevrano.log")));
    env.insert(QStringLiteral("TEVRANO_CONFIG"), m_dir->filePath(QStringLiteral("config.json")));
    // The package's installer script finds the stand-in installer there.
    env.insert(QStringLiteral("WINSIM_PROGRAMS"), TestSupport::binDir());
    return env;
}

bool TestExit::closeWindowOf(QProcess& process)
{
    HWND window = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
            window = FindWindowW(kClass, kTitle);
            return window != nullptr || process.state() == QProcess::NotRunning;
        },
        kStartTimeoutMs);
    return found && window && PostMessageW(window, WM_CLOSE, 0, 0) != 0;
}

void TestExit::quitWhileTheInstallerRuns()
{
    const QString downloads = m_dir->filePath(QStringLiteral("downloads"));
    const QString package = downloads + QStringLiteral("/drv.zip");
    QVERIFY(QDir().mkpath(downloads));
    QVERIFY(PackageBuilder::writeZip(package,
        {PackageBuilder::installer(QStringLiteral("a/Setup.exe")),
            PackageBuilder::file(QStringLiteral("a/fake-installer.json"), R"({"hang": true})"),
            PackageBuilder::file(QStringLiteral("b/readme.txt"))}));

    QProcess program;
    program.setProcessEnvironment(environment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(
        QCoreApplication::applicationDirPath() + QStringLiteral("/exit_during_install"), {package, downloads});
    QVERIFY2(program.waitForStarted(kStartTimeoutMs), qPrintable(program.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(Journal::entries(QStringLiteral("program.start")).size(), 1, kStartTimeoutMs);
    const qint64 installer = Journal::entries(QStringLiteral("program.start"))
                                 .first()
                                 .value(QStringLiteral("pid"))
                                 .toVariant()
                                 .toLongLong();
    m_installer = installer;
    QVERIFY(installer > 0);
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(installer)));

    QElapsedTimer quitting;
    quitting.start();
    QVERIFY(closeWindowOf(program));
    QVERIFY2(program.waitForFinished(kQuitBoundMs), "the program did not end while its installer ran");
    QVERIFY2(quitting.elapsed() < kQuitBoundMs, qPrintable(QString::number(quitting.elapsed())));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The installation was not reported as finished, and its installer is gone with it.
    QVERIFY(!program.readAllStandardOutput().contains("finished"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(installer)), kQuitBoundMs);

    // The lock went with the program: the next start is a first instance and shows its window.
    QProcess next;
    next.setProcessEnvironment(environment());
    next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    next.start(TestSupport::binDir() + QStringLiteral("/Tevrano"), QStringList());
    QVERIFY2(next.waitForStarted(kStartTimeoutMs), qPrintable(next.errorString()));
    QVERIFY(closeWindowOf(next));
    QVERIFY(next.waitForFinished(kStartTimeoutMs));
    QCOMPARE(next.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestExit)
#include "tst_appcore_exit.moc"
