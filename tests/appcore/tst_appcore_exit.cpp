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
#include <csignal>
#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

#include "TestServices.h"
#include "TestSupport.h"

namespace {
const int kWaitMs = TestSupport::waitMs();
// What the browser engine says when a page outlives the profile; the application object's destructor then crashes.
const QByteArray kPageOutlivedProfile = "Release of profile requested";
const QByteArray kHeld = "it is held until the program ends";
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
    void aFaultWithTheDisplayThereTakesItsCourse_data();
    void aFaultWithTheDisplayThereTakesItsCourse();
    void aHeldFaultTakesItsCourseAtTheExitBound_data();
    void aHeldFaultTakesItsCourseAtTheExitBound();
    void aFaultOfTheGuiOrTheEndingThreadIsNotHeld_data();
    void aFaultOfTheGuiOrTheEndingThreadIsNotHeld();

private:
    bool startTrayHost();
    // An X server for the program alone, which the test can take away; its display number, or empty.
    QString startOwnDisplay();
    // The program, or with arguments the test's host of it, on the given display (the test's own by default).
    void startProgram(const TestServices& services, const QString& display = QString(),
        const QStringList& hostArguments = QStringList());
    // The test's host, with no sanitizer's handler of SIGSEGV under the program's and no GPU thread of the browser
    // engine: the course of the fault the row makes is what is looked at. Returns once its window shows and it has
    // said "held".
    void startHeldHost(const TestServices& services, const QString& display, const QStringList& hostArguments);
    // Waits for the program's end, which the fault's course alone brings; the checks' own message when it did not
    // end by that signal, else empty.
    QString whyNotEndedBy(int signalNumber);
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

void TestExit::startHeldHost(const TestServices& services, const QString& display, const QStringList& hostArguments)
{
    // The GPU thread may fault as the program ends, and would blur which fault ended it.
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    const QByteArray engineFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":handle_segv=0");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags + " --disable-gpu");
    startProgram(services, display, hostArguments);
    const QList<QPair<const char*, QByteArray>> saved {
        {"ASAN_OPTIONS", sanitizerOptions}, {"QTWEBENGINE_CHROMIUM_FLAGS", engineFlags}};
    for (const auto& variable : saved) {
        if (variable.second.isEmpty())
            qunsetenv(variable.first);
        else
            qputenv(variable.first, variable.second);
    }
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!waitFor("where MainWidget").isEmpty(), "the window did not show");
    QTRY_VERIFY_WITH_TIMEOUT(m_output.contains("held\n"), kWaitMs);
}

QString TestExit::whyNotEndedBy(int signalNumber)
{
    const bool ended = m_program->state() == QProcess::NotRunning || m_program->waitForFinished(kWaitMs);
    m_output += m_program->readAllStandardOutput();
    m_errors += m_program->readAllStandardError();
    if (!ended)
        return QStringLiteral("the program did not end; ") + describe();
    if (m_program->exitStatus() != QProcess::CrashExit || m_program->exitCode() != signalNumber)
        return QStringLiteral("the program did not end by signal %1; ").arg(signalNumber) + describe();
    return QString();
}

void TestExit::aFaultWithTheDisplayThereTakesItsCourse_data()
{
    // What the host's thread is asked to do, if anything.
    QTest::addColumn<QByteArray>("request");
    // A signal the test sends, if any, and to which: "process" or "GUI thread".
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("sentTo");
    QTest::addColumn<int>("endingSignal");
    QTest::newRow("a write where it may not") << QByteArray("write") << 0 << QString() << SIGSEGV;
    // Sent rather than caused by an instruction: swallowed, they would let the thread run on.
    QTest::newRow("SIGSEGV raised by a thread") << QByteArray("raise 11") << 0 << QString() << SIGSEGV;
    QTest::newRow("SIGABRT raised by a thread") << QByteArray("raise 6") << 0 << QString() << SIGABRT;
    QTest::newRow("SIGSEGV sent to the process") << QByteArray() << SIGSEGV << "process" << SIGSEGV;
    QTest::newRow("SIGSEGV sent to the GUI thread") << QByteArray() << SIGSEGV << "GUI thread" << SIGSEGV;
}

// Only a thread that faults once the display has gone, or while the program ends, is held: any other fault ends the
// program at once, as a crash by its signal, whether an instruction caused it or it was sent.
void TestExit::aFaultWithTheDisplayThereTakesItsCourse()
{
    QFETCH(QByteArray, request);
    QFETCH(int, sent);
    QFETCH(QString, sentTo);
    QFETCH(int, endingSignal);
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    startHeldHost(services, QString(), {QStringLiteral("faults-on-request")});
    if (QTest::currentTestFailed())
        return;

    if (!request.isEmpty())
        m_program->write(request + '\n');
    const pid_t pid = static_cast<pid_t>(m_program->processId());
    if (sentTo == QLatin1String("process"))
        QCOMPARE(::kill(pid, sent), 0);
    else if (sentTo == QLatin1String("GUI thread"))
        QCOMPARE(::syscall(SYS_tgkill, pid, pid, sent), 0L);
    const QString why = whyNotEndedBy(endingSignal);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(!m_errors.contains(kHeld), qPrintable(describe()));
}

void TestExit::aHeldFaultTakesItsCourseAtTheExitBound_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("a write where it may not") << "write";
    // Held like one of an instruction, and then not swallowed.
    QTest::newRow("SIGSEGV raised") << "raise";
}

// A thread that faults while the program ends from within its loop is held until the ending takes it; an ending that
// waits for a lock that thread took would never come, so at the exit bound the fault takes its course after all.
void TestExit::aHeldFaultTakesItsCourseAtTheExitBound()
{
    QFETCH(QString, fault);
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    startHeldHost(services, QString(), {QStringLiteral("holds-the-ending"), fault});
    if (QTest::currentTestFailed())
        return;

    m_program->write("end\n");
    const QString why = whyNotEndedBy(SIGSEGV);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(m_output.contains("ending\n"), qPrintable(describe()));
    QVERIFY2(
        m_errors.contains("Tevrano: a thread faulted (signal 11) while the program ended"), qPrintable(describe()));
}

void TestExit::aFaultOfTheGuiOrTheEndingThreadIsNotHeld_data()
{
    QTest::addColumn<QString>("thread");
    QTest::addColumn<int>("endingSignal");
    // The ending waits, its stop request made, for a lock that a pool task holds for good; SIGSEGV goes to the
    // thread that ends the program.
    QTest::newRow("the ending thread") << "ending" << SIGSEGV;
    // The GUI thread hits a trap instruction once the display has gone, before any exit from within the loop.
    QTest::newRow("the GUI thread once the display has gone") << "GUI" << SIGILL;
}

// Neither the thread that ends the program nor the GUI thread is waited for by the ending: held, its fault would
// only keep the program for the exit bound.
void TestExit::aFaultOfTheGuiOrTheEndingThreadIsNotHeld()
{
    QFETCH(QString, thread);
    QFETCH(int, endingSignal);
    const bool gui = thread == QLatin1String("GUI");
    const QString display = gui ? startOwnDisplay() : QString();
    QVERIFY2(!gui || !display.isEmpty(), "no X server of the test's own");
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    startHeldHost(services, display,
        {gui ? QStringLiteral("gui-faults-when-display-goes") : QStringLiteral("holds-the-ending"),
            QStringLiteral("none")});
    if (QTest::currentTestFailed())
        return;

    if (gui) {
        m_program->write("block\n");
        QTRY_VERIFY_WITH_TIMEOUT(m_output.contains("blocked\n"), kWaitMs);
        m_display->kill();
        QVERIFY(m_display->waitForFinished(kWaitMs));
    } else {
        m_program->write("end\n");
        QTRY_VERIFY_WITH_TIMEOUT(m_output.contains("ending\n") || m_program->state() == QProcess::NotRunning, kWaitMs);
        QVERIFY2(m_output.contains("ending\n"), qPrintable(describe()));
        // The GUI thread's exit is the ending, and it cannot end before the test lets it.
        const pid_t pid = static_cast<pid_t>(m_program->processId());
        QCOMPARE(::syscall(SYS_tgkill, pid, pid, SIGSEGV), 0L);
    }
    // Its hold, said at once, fails the row before any bound could end it.
    const QByteArray ownHold
        = "Tevrano: a thread faulted (signal " + QByteArray::number(endingSignal).rightJustified(2, '0') + ")";
    (void)QTest::qWaitFor(
        [&] { return m_program->state() == QProcess::NotRunning || m_errors.contains(ownHold); }, kWaitMs);
    m_errors += m_program->readAllStandardError();
    QVERIFY2(!m_errors.contains(ownHold), qPrintable(describe()));
    const QString why = whyNotEndedBy(endingSignal);
    QVERIFY2(why.isEmpty(), qPrintable(why));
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
