// The whole road of the companion program from the main window, on a fresh sample machine with the stand-in
// services: the recommended-apps button starts the real companion, its page lists the applications and installs
// one, the marker arrives and the splash goes, the button again brings the running companion forward, and the
// main program's quit ends it. The main window and the companion's window are photographed on the way.
#include <QDirIterator>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>

#include "app/AppStartup.h"
#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "TestServices.h"
#include "TestSupport.h"
#include "Trust.h"
#include "VistrelProgram.h"
#include "widgets/SimpleDialog.h"

using namespace MainWindowTest;

namespace {
// The browser engine starts slowly on a loaded machine (and under the sanitizers).
const int kShowWaitMs = TestSupport::scaledMs(90000);
const int kInstallWaitMs = TestSupport::scaledMs(120000);
const int kForwardWaitMs = TestSupport::waitMs();
const int kToolWaitMs = TestSupport::waitMs();
const char kApp[] = "Lumen";

// The companion processes this test process started and that have not been reaped.
QList<qint64> companions()
{
    QList<qint64> found;
    const QString self = QString::number(QCoreApplication::applicationPid());
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        QFile stat(folder + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int open = text.indexOf('(');
        const int close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (text.mid(open + 1, close - open - 1) != "Vistrel.exe" || fields.value(1) != self.toLatin1()
            || fields.value(0) == "Z")
            continue;
        found.append(QFileInfo(folder).fileName().toLongLong());
    }
    return found;
}

int forwardCount(const TestMachine& machine, qint64 pid)
{
    int count = 0;
    for (const QJsonObject& entry : machine.journal(QStringLiteral("SetForegroundWindow")))
        count += entry.value(QStringLiteral("pid")).toInt() == pid;
    return count;
}

// The downloaded installer, run with "astart".
bool installerRan(const TestMachine& machine)
{
    for (const QJsonObject& entry : machine.journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == QLatin1String(kApp) + QStringLiteral("-setup.exe")
            && entry.value(QStringLiteral("arguments")).toArray() == QJsonArray {QStringLiteral("astart")})
            return true;
    }
    return false;
}

bool uninstallEntry(const TestMachine& machine)
{
    for (const QJsonObject& entry : machine.journal(QStringLiteral("registry.setValue"))) {
        if (entry.value(QStringLiteral("key")).toString().endsWith(QStringLiteral("\\Uninstall\\") + kApp)
            && entry.value(QStringLiteral("value")).toString() == QLatin1String("ExePath"))
            return true;
    }
    return false;
}

QString artifactsDir()
{
    const QString configured = qEnvironmentVariable("TEVRANO_ARTIFACTS_DIR");
    const QString dir
        = configured.isEmpty() ? TestSupport::binDir() + QStringLiteral("/../artifacts/vistrel") : configured;
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// Runs a program of the X display's tools; its standard output, empty when it failed.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(kToolWaitMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    return tool.readAllStandardOutput();
}

// The companion's window on the X display, found by its title once it is viewable; empty before.
QString companionWindow()
{
    const QString info
        = QString::fromUtf8(runTool(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Corvane")}));
    if (!info.contains(QStringLiteral("IsViewable")))
        return QString();
    return QRegularExpression(QStringLiteral("Window id: (0x[0-9a-fA-F]+)")).match(info).captured(1);
}
} // namespace

class TestVistrelLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void buttonRunsCompanionThroughInstallSecondStartAndQuit();

private:
    void photographCompanion();

    QTemporaryDir m_home;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<VistrelProgram> m_program;
    QString m_companionLink;
    QString m_artifacts;
};

void TestVistrelLaunch::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_log = std::make_unique<LogCapture>();
    initProgram(m_home);
    QApplication::setQuitOnLastWindowClosed(false);
    m_machine = std::make_unique<TestMachine>();
    QVERIFY(m_machine->isValid());
    // The page is a local file and the download host speaks plain http: no certificate store is needed.
    m_services = std::make_unique<TestServices>();
    TestServices::Options options;
    options.nssDatabase = false;
    QVERIFY2(m_services->start(options), qPrintable(m_services->errorString()));
    QVERIFY(WinSim::Trust::trustFile(TestSupport::binDir() + QStringLiteral("/app-installer.sh")));

    // The companion from a folder of the test's own, whose page installs one application; the main window
    // finds it beside itself under its Windows name.
    m_program = std::make_unique<VistrelProgram>(m_home.path());
    QVERIFY(m_program->isValid());
    QVERIFY(m_program->writePage(
        QStringLiteral("install"), m_services->url(QStringLiteral("apphost")), QStringLiteral("install=") + kApp));
    m_program->exportEnvironment();
    // This process stays offscreen; the companion shows on the X display when there is one, to be photographed.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    m_companionLink = QCoreApplication::applicationDirPath() + QStringLiteral("/Vistrel.exe");
    QFile::remove(m_companionLink);
    QVERIFY(QFile::link(m_program->folder() + QStringLiteral("/Vistrel"), m_companionLink));
    m_artifacts = artifactsDir();
}

void TestVistrelLaunch::cleanupTestCase()
{
    if (!m_companionLink.isEmpty())
        QFile::remove(m_companionLink);
    ThreadPool::instance()->stop();
    m_program.reset();
    m_services.reset();
    m_machine.reset();
    m_log.reset();
}

void TestVistrelLaunch::photographCompanion()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qWarning("no X display: the companion's window is not photographed");
        return;
    }
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = companionWindow()).isEmpty(), kForwardWaitMs);
    const QString shot = m_artifacts + QStringLiteral("/vistrel-window.png");
    QFile::remove(shot);
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), window, shot});
    QVERIFY2(QFileInfo(shot).size() > 0, qPrintable(shot));
    qInfo("companion window: %s", qPrintable(shot));
}

void TestVistrelLaunch::buttonRunsCompanionThroughInstallSecondStartAndQuit()
{
    const QString productId = InitManager::instance()->softId();
    const QString host = m_services->url(QStringLiteral("apphost"));
    auto window = std::make_unique<MainWidget>();
    // The window gives up on a companion that shows nothing after 101 polls: here they span the wait for the
    // companion's window, so that only a hang runs out of them.
    window->setCorvanePollInterval(kShowWaitMs / 100);
    window->show();
    auto* button = child<QPushButton>(window.get(), "btn_corvane");

    // The button: the splash waits in the window while the companion starts.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(window->findChildren<SimpleDialog*>().size(), 1);
    QVERIFY(window->grab().save(m_artifacts + QStringLiteral("/main-window-starting.png")));
    QTRY_COMPARE_WITH_TIMEOUT(companions().size(), 1, kShowWaitMs);
    const qint64 first = companions().first();

    // Its window shows with the page's size, the marker arrives and the splash goes.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChildren<SimpleDialog*>().isEmpty(), kShowWaitMs);
    QCOMPARE(m_log->messages(Zorvik::logger::Info).filter(QStringLiteral("loading dialog hide")).size(), 1);
    QCOMPARE(m_log->messages(Zorvik::logger::Error).filter(QStringLiteral("corvane")), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(forwardCount(*m_machine, first), 1, kForwardWaitMs);
    // The companion took the product id it was given: its data folder and log are named after it.
    QVERIFY(QFileInfo(m_program->dataDir(productId)).isDir());
    QVERIFY(m_program->logText(productId).contains(QStringLiteral("load url: ")
        + QUrl::fromLocalFile(m_program->folder() + QStringLiteral("/dist/index.html")).toString()));

    // The page lists the applications and asks for one of its cards: downloaded from the host, its installer
    // run with "astart", its uninstall entry registered.
    QTRY_VERIFY_WITH_TIMEOUT(installerRan(*m_machine) && uninstallEntry(*m_machine), kInstallWaitMs);
    const QString path = QStringLiteral("/apps/%1-setup.exe").arg(QLatin1String(kApp));
    const QString install = QStringLiteral("{\"cmd\":42,\"param\":{\"id\":1,\"url\":\"%1\",\"soft_id\":\"%2\"}}")
                                .arg(host + path, QLatin1String(kApp));
    QVERIFY(m_program->logText(productId).contains(QStringLiteral("receive message: ") + install));
    QCOMPARE(m_services->requests(QStringLiteral("apphost")).size(), 1);
    QCOMPARE(m_services->requests(QStringLiteral("apphost"), path).size(), 1);

    // The button again: the second start hands over to the running companion, which comes forward, and ends;
    // the splash of that click goes with it.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(window->findChildren<SimpleDialog*>().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(forwardCount(*m_machine, first), 2, kForwardWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChildren<SimpleDialog*>().isEmpty(), kForwardWaitMs);
    QCOMPARE(companions(), QList<qint64> {first});
    const QString log = m_program->logText(productId);
    QCOMPARE(log.count(QStringLiteral("app start")), 2);
    QCOMPARE(log.count(QStringLiteral("on load")), 1);
    // Nothing was downloaded or installed twice.
    QCOMPARE(m_services->requests(QStringLiteral("apphost")).size(), 1);

    QVERIFY(window->grab().save(m_artifacts + QStringLiteral("/main-window.png")));
    photographCompanion();

    // Quitting the main program: its close button closes the window, which the program then destroys on its
    // way out; the companion ends with it.
    QTest::mouseClick(child<QPushButton>(window.get(), "btnClose"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    window.reset();
    QVERIFY(companions().isEmpty());
}

QTEST_MAIN(TestVistrelLaunch)
#include "tst_vistrel_launch.moc"
