// The Tevrano program's ways out while browser pages are in use, driven as a user drives them: the real program on
// the test's X server, its buttons and tray menu pressed with real input events (xdotool) where a probe loaded into
// it (tests/support/probe) says they show.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "TestServices.h"
#include "TestSupport.h"

namespace {
const int kWaitMs = TestSupport::waitMs();
// What the browser engine says when a page outlives the profile; the application object's destructor then crashes.
const QByteArray kPageOutlivedProfile = "Release of profile requested";
} // namespace

class TestExit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyPageGoesBeforeTheBrowserProfile_data();
    void everyPageGoesBeforeTheBrowserProfile();
    void displayGoesWhileTheProgramRuns_data();
    void displayGoesWhileTheProgramRuns();
    void aFaultWithTheDisplayThereTakesItsCourse();

private:
    bool startTrayHost();
    // An X server for the program alone, which the test can take away; its display number, or empty.
    QString startOwnDisplay();
    // The program, or with arguments the test's host of it, on the given display (the test's own by default).
    void startProgram(const TestServices& services, const QString& display = QString(),
        const QStringList& hostArguments = QStringList());
    // The probe's answer to one request; empty when it gave none.
    QByteArray ask(const QByteArray& request);
    // Waits until the probe finds what the request names, while the program runs; its place, or empty.
    QByteArray waitFor(const QByteArray& request);
    // Presses a mouse button at a place the probe gave, as a user does.
    bool press(const QByteArray& place, int button);
    QString describe() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QProcess> m_trayHost;
    std::unique_ptr<QProcess> m_display;
    QLocalSocket m_probe;
    QByteArray m_output;
    QByteArray m_errors;
};

void TestExit::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestExit::cleanup()
{
    m_probe.abort();
    for (QProcess* process : {m_program.get(), m_trayHost.get(), m_display.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kWaitMs);
        }
    }
    m_program.reset();
    m_trayHost.reset();
    m_display.reset();
    m_output.clear();
    m_errors.clear();
    m_dir.reset();
}

bool TestExit::startTrayHost()
{
    m_trayHost = std::make_unique<QProcess>();
    m_trayHost->setProcessChannelMode(QProcess::ForwardedChannels);
    m_trayHost->start(QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
            QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
            QStringLiteral("32")});
    if (!m_trayHost->waitForStarted(kWaitMs)) {
        qWarning("trayer did not start: %s", qPrintable(m_trayHost->errorString()));
        return false;
    }
    // The program looks for a tray once, as its window is made.
    return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kWaitMs);
}

QString TestExit::startOwnDisplay()
{
    m_display = std::make_unique<QProcess>();
    m_display->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It writes its number once it accepts connections.
    m_display->start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1600x1000x24")});
    if (!m_display->waitForStarted(kWaitMs))
        return QString();
    const bool ready = QTest::qWaitFor(
        [&] { return m_display->canReadLine() || m_display->state() == QProcess::NotRunning; }, kWaitMs);
    if (!ready || !m_display->canReadLine())
        return QString();
    return QStringLiteral(":") + QString::fromLatin1(m_display->readLine().trimmed());
}

void TestExit::startProgram(const TestServices& services, const QString& display, const QStringList& hostArguments)
{
    const QString machine = m_dir->filePath(QStringLiteral("machine.json"));
    QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/standin/windows/sample-machine.json"), machine));
    QFile::setPermissions(machine, QFile::ReadOwner | QFile::WriteOwner);
    const QString probe = m_dir->filePath(QStringLiteral("probe"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINSIM_MACHINE"), machine);
    env.insert(QStringLiteral("TEVRANO_CONFIG"), services.configPath());
    // The test CA of the stand-in sites is trusted there.
    env.insert(QStringLiteral("HOME"), services.homeDir());
    env.insert(QStringLiteral("TEVRANO_LOG"), m_dir->filePath(QStringLiteral("tevrano.log")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(
        QStringLiteral("QT_PLUGIN_PATH"), QCoreApplication::applicationDirPath() + QStringLiteral("/../plugins"));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("tevranoprobe"));
    env.insert(QStringLiteral("TEVRANO_PROBE"), probe);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    const QString temp = m_dir->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));
    env.insert(QStringLiteral("TMPDIR"), temp);

    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(env);
    connect(m_program.get(), &QProcess::readyReadStandardOutput, this,
        [this] { m_output += m_program->readAllStandardOutput(); });
    connect(m_program.get(), &QProcess::readyReadStandardError, this,
        [this] { m_errors += m_program->readAllStandardError(); });
    if (hostArguments.isEmpty())
        m_program->start(TestSupport::binDir() + QStringLiteral("/Tevrano"), QStringList());
    else
        m_program->start(QCoreApplication::applicationDirPath() + QStringLiteral("/misbehaving_host"), hostArguments);
    QVERIFY2(m_program->waitForStarted(kWaitMs), qPrintable(m_program->errorString()));
    const bool connected = QTest::qWaitFor(
        [&] {
            if (m_program->state() == QProcess::NotRunning)
                return true;
            m_probe.connectToServer(probe);
            return m_probe.waitForConnected(kWaitMs);
        },
        kWaitMs);
    QVERIFY2(connected && m_probe.state() == QLocalSocket::ConnectedState,
        qPrintable(QStringLiteral("no probe in the program; ") + describe()));
}

QByteArray TestExit::ask(const QByteArray& request)
{
    m_probe.write(request + '\n');
    if (!m_probe.waitForBytesWritten(kWaitMs))
        return QByteArray();
    while (!m_probe.canReadLine()) {
        if (!m_probe.waitForReadyRead(kWaitMs))
            return QByteArray();
    }
    return m_probe.readLine().trimmed();
}

QByteArray TestExit::waitFor(const QByteArray& request)
{
    QByteArray place;
    // Ends early when the program or its probe has gone; the place says whether it was found.
    (void)QTest::qWaitFor(
        [&] {
            if (m_program->state() == QProcess::NotRunning || m_probe.state() != QLocalSocket::ConnectedState)
                return true;
            const QByteArray answer = ask(request);
            if (answer != "none")
                place = answer;
            return !place.isEmpty();
        },
        kWaitMs);
    if (place.isEmpty())
        qWarning("%s: not found; %s", request.constData(), qPrintable(describe()));
    return place;
}

bool TestExit::press(const QByteArray& place, int button)
{
    const QList<QByteArray> parts = place.split(' ');
    if (parts.size() != 3)
        return false;
    QProcess xdotool;
    xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
    xdotool.start(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(parts.at(0)),
            QString::fromLatin1(parts.at(1)), QString::fromLatin1(parts.at(2)), QStringLiteral("click"),
            QString::number(button)});
    return xdotool.waitForFinished(kWaitMs) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

QString TestExit::describe() const
{
    // Its own lines and Qt's about the display, wherever they are among the rest.
    QByteArrayList ownLines;
    for (const QByteArray& line : m_errors.split('\n')) {
        if (line.contains("Tevrano: ") || line.contains("X11"))
            ownLines << line;
    }
    return QStringLiteral("program %1, exit code %2; its own lines: %3; its errors end: %4")
        .arg(m_program && m_program->state() != QProcess::NotRunning ? QStringLiteral("running")
                                                                     : QStringLiteral("ended"))
        .arg(m_program ? m_program->exitCode() : -1)
        .arg(QString::fromUtf8(ownLines.join(" | ")))
        .arg(QString::fromUtf8(m_errors.right(1500)));
}

void TestExit::everyPageGoesBeforeTheBrowserProfile_data()
{
    QTest::addColumn<bool>("tray");
    // What the user does once the scan shows its result, one step a line: "click" or "right-click" a place the
    // probe finds, or wait until it is "shown" or "gone".
    QTest::addColumn<QStringList>("steps");
    // Without a tray the close button ends the program; with one it hides the window to the tray.
    QTest::newRow("close button, no tray") << false << QStringList {"click where MainWidget/btnClose"};
    QTest::newRow("tray menu quit") << true << QStringList {"right-click where QSystemTrayIconSys", "click entry 退出"};
    QTest::newRow("closed to the tray, then tray menu quit")
        << true
        << QStringList {"click where MainWidget/btnClose", "gone where MainWidget",
               "right-click where QSystemTrayIconSys", "click entry 退出"};
    // The download dialog is modal: the window and the tray take no input while it shows. Its downloader's page
    // stays past the download (page_3 shows the downloaded package).
    QTest::newRow("download left, then close button")
        << false
        << QStringList {"click where AutoInstallWidget/btnDownload", "click where DownloadDialog/btnStartDownload",
               "shown where DownloadDialog/page_3", "click where DownloadDialog/btnClose",
               "click where QToolTipWidget/btnOpera1", "gone where DownloadDialog", "click where MainWidget/btnClose"};
}

// Leaves after a scan of the automatic install page, whose site scanners load hidden pages (and, in one row, after
// a download, whose downloader loads one too).
void TestExit::everyPageGoesBeforeTheBrowserProfile()
{
    QFETCH(bool, tray);
    QFETCH(QStringList, steps);
    if (tray)
        QVERIFY2(startTrayHost(), "no tray host on the test's display");
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    QVERIFY(services.setConfigValue(QStringLiteral("drvskySite"), services.url(QStringLiteral("drvsky")) + "/"));
    QVERIFY(services.setConfigValue(QStringLiteral("dyjqdSite"), services.url(QStringLiteral("dyjqd")) + "/"));
    startProgram(services);
    if (QTest::currentTestFailed())
        return;

    steps.prepend(QStringLiteral("shown where AutoInstallWidget/pageScanFinsh"));
    steps.prepend(QStringLiteral("click where AutoInstallWidget/btnScan"));
    steps.prepend(QStringLiteral("click where MainWidget/btn_autoInstall"));
    for (const QString& step : qAsConst(steps)) {
        const int space = step.indexOf(QLatin1Char(' '));
        const QString action = step.left(space);
        const QByteArray request = step.mid(space + 1).toUtf8();
        bool done = false;
        if (action == QLatin1String("click") || action == QLatin1String("right-click"))
            done = press(waitFor(request), action == QLatin1String("click") ? 1 : 3);
        else if (action == QLatin1String("shown"))
            done = !waitFor(request).isEmpty();
        else if (action == QLatin1String("gone"))
            done = QTest::qWaitFor([&] { return ask(request) == "none"; }, kWaitMs);
        QVERIFY2(done, qPrintable(step + QStringLiteral(": failed; ") + describe()));
    }

    const bool ended = m_program->waitForFinished(kWaitMs);
    m_errors += m_program->readAllStandardError();
    QVERIFY2(ended, qPrintable(QStringLiteral("the program did not end; ") + describe()));
    const int warning = m_errors.indexOf(kPageOutlivedProfile);
    QVERIFY2(warning < 0,
        qPrintable(QStringLiteral("a page outlived the browser profile: ")
            + QString::fromUtf8(m_errors.mid(std::max(0, warning - 300), 600))));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);
}

void TestExit::displayGoesWhileTheProgramRuns_data()
{
    QTest::addColumn<QStringList>("hostArguments");
    QTest::addColumn<QByteArray>("heldFault");
    QTest::newRow("window shown") << QStringList() << QByteArray();
    // The pool must not wait for it for ever, and it goes on logging while the program ends.
    QTest::newRow("window shown, a task that never ends") << QStringList {QStringLiteral("held")} << QByteArray();
    // Other threads run on while the program ends, and one that drew on the display may fault: the ending is
    // still the one it was given.
    QTest::newRow("window shown, a thread that faults while the program ends")
        << QStringList {QStringLiteral("faults-while-ending")}
        << QByteArray("Tevrano: a thread faulted (signal 11) while the program ended");
    // Or one faults as soon as the display has gone, before the program's exit has begun.
    QTest::newRow("window shown, a thread that faults once the display has gone")
        << QStringList {QStringLiteral("faults-when-display-goes")}
        << QByteArray("Tevrano: a thread faulted (signal 11) after the display had gone");
}

// An X server that stops under the program (a session that closes) makes Qt end it with exit(1) from within its
// event loop: no way out after the loop runs, but the process-wide objects still go, and nothing may abort.
void TestExit::displayGoesWhileTheProgramRuns()
{
    QFETCH(QStringList, hostArguments);
    QFETCH(QByteArray, heldFault);
    const QString display = startOwnDisplay();
    QVERIFY2(!display.isEmpty(), "no X server of the test's own");
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    startProgram(services, display, hostArguments);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!waitFor("where MainWidget").isEmpty(), "the window did not show");
    if (!hostArguments.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(m_output.contains("held\n"), kWaitMs);
    const QDir temp(m_dir->filePath(QStringLiteral("tmp")));
    const QStringList pattern {QStringLiteral("PrinterTemp*")};
    QCOMPARE(temp.entryList(pattern, QDir::Dirs).size(), 1);

    m_display->kill();
    QVERIFY(m_display->waitForFinished(kWaitMs));
    // A thread held before the program's exit has begun keeps that exit waiting until the test has seen the hold.
    (void)QTest::qWaitFor([&] {
        return m_program->state() == QProcess::NotRunning || (!heldFault.isEmpty() && m_errors.contains(heldFault));
    }, kWaitMs);
    m_program->write("seen\n");
    const bool ended = m_program->state() == QProcess::NotRunning || m_program->waitForFinished(kWaitMs);
    m_errors += m_program->readAllStandardError();
    QVERIFY2(ended, qPrintable(QStringLiteral("the program did not end without its display; ") + describe()));
    QVERIFY2(m_errors.contains("X11 connection broke"), qPrintable(describe()));
    QVERIFY2(!m_errors.contains("terminate called"), qPrintable(describe()));
    QVERIFY2(m_program->exitStatus() == QProcess::NormalExit, qPrintable(describe()));
    // (The browser engine's GPU thread may fault in any row: only the planted fault is certain.)
    QVERIFY2(heldFault.isEmpty() || m_errors.contains(heldFault), qPrintable(describe()));
    QCOMPARE(m_program->exitCode(), 1);
    QCOMPARE(temp.entryList(pattern, QDir::Dirs), QStringList());
}

// Only a thread that faults once the display has gone is held: any other fault ends the program at once, as a
// crash.
void TestExit::aFaultWithTheDisplayThereTakesItsCourse()
{
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    // No sanitizer's handler of the fault in between: the program's own course is what is looked at.
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":handle_segv=0");
    startProgram(services, QString(), {QStringLiteral("faults-on-request")});
    if (sanitizerOptions.isEmpty())
        qunsetenv("ASAN_OPTIONS");
    else
        qputenv("ASAN_OPTIONS", sanitizerOptions);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!waitFor("where MainWidget").isEmpty(), "the window did not show");
    QTRY_VERIFY_WITH_TIMEOUT(m_output.contains("held\n"), kWaitMs);

    m_program->write("fault\n");
    const bool ended = m_program->waitForFinished(kWaitMs);
    m_errors += m_program->readAllStandardError();
    QVERIFY2(ended, qPrintable(QStringLiteral("the program did not end on its fault; ") + describe()));
    QVERIFY2(!m_errors.contains("it is held until the program ends"), qPrintable(describe()));
    QVERIFY2(m_program->exitStatus() == QProcess::CrashExit, qPrintable(describe()));
}

int main(int argc, char* argv[])
{
    // On the test's own X server, like the program it starts: the tray is looked for there.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appcore_exit.moc"
