// Time from process start to the main window shown, for Tevrano and for a bare Qt Widgets window holding one
// web view, started alternately in one run of this program; then where Tevrano's start-up spends its time.
//
//   bench_mainwindow [rounds, default 10] [breakdown runs, default 5]
//
// "Shown" is the moment the program's window is first shown: it then joins the simulated desktop, and the
// benchmark sees its record appear. Without a
// display the benchmark runs itself under Xvfb, so both windows are real X windows.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "app/AppStartup.h"
#include "mainwindow/MainWidget.h"
#include "Mutex.h"
#include "NamedObjects.h"
#include "QUIScale.h"
#include "StartSteps.h"
#include "system/Tool.h"
#include "Windows.h"

namespace {
constexpr int kDefaultRounds = 10;
constexpr int kDefaultBreakdownRuns = 5;
constexpr int kShowTimeoutMs = 60000;
constexpr int kExitTimeoutMs = 30000;
constexpr int kSettleMs = 300;

struct Program
{
    const char* label;
    QString path;
    QStringList arguments;
    QString title;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

// A fresh home, machine and log for one start, as a first start on a user's machine has.
class RunFolder
{
public:
    RunFolder()
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
        QFile::copy(QStringLiteral(BENCH_SAMPLE_MACHINE), machine());
        QFile::setPermissions(machine(), QFile::ReadOwner | QFile::WriteOwner);
    }
    QString machine() const { return m_dir.filePath(QStringLiteral("machine.json")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_dir.filePath(QStringLiteral("home"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("WINSIM_MACHINE"), machine());
        env.insert(QStringLiteral("TEVRANO_LOG"), m_dir.filePath(QStringLiteral("tevrano.log")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (::getuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        return env;
    }

private:
    QTemporaryDir m_dir;
};

// Milliseconds from the start of the process to its window's record; negative when it never showed.
double timeToWindow(const Program& program)
{
    RunFolder folder;
    // The window's record and its close request go through the same simulated machine as the program's.
    qputenv("WINSIM_MACHINE", QFile::encodeName(folder.machine()));
    const QDir windows(WinSim::namedObjectFolder(QStringLiteral("windows")));

    QProcess process;
    process.setProcessEnvironment(folder.environment());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program.path, program.arguments);
    if (!process.waitForStarted(kShowTimeoutMs))
        return -1;
    const QString record = QStringLiteral("%1-*.json").arg(process.processId());
    double shownMs = -1;
    while (clock.elapsed() < kShowTimeoutMs && process.state() == QProcess::Running) {
        if (!windows.entryList({record}, QDir::Files).isEmpty()) {
            shownMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        usleep(250);
    }
    // Both programs end the way a user ends them: their window is closed.
    usleep(kSettleMs * 1000);
    const std::wstring title = program.title.toStdWString();
    if (WinSim::HWND window = WinSim::FindWindowW(nullptr, title.c_str()))
        WinSim::PostMessageW(window, WinSim::WM_CLOSE, 0, 0);
    if (!process.waitForFinished(kExitTimeoutMs)) {
        process.kill();
        process.waitForFinished(kExitTimeoutMs);
    }
    return shownMs;
}

// Milliseconds from the start of the process to each of its marks.
std::vector<std::pair<QString, double>> startSteps(const Program& program, bool warmUp)
{
    RunFolder folder;
    QProcessEnvironment env = folder.environment();
    env.insert(QStringLiteral("BENCH_STEPS"), QStringLiteral("1"));
    if (warmUp)
        env.insert(QStringLiteral("BENCH_WARM_UP"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardErrorFile(QProcess::nullDevice());
    const long long started = StartSteps::now();
    process.start(program.path, program.arguments);
    std::vector<std::pair<QString, double>> steps;
    if (!process.waitForFinished(kShowTimeoutMs)) {
        process.kill();
        process.waitForFinished(kExitTimeoutMs);
        return steps;
    }
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("step "))
            continue;
        const int at = line.lastIndexOf(' ');
        const QString name = QString::fromUtf8(line.mid(5, at - 5));
        steps.emplace_back(name, (line.mid(at + 1).toLongLong() - started) / 1e6);
    }
    return steps;
}

void printBreakdown(const Program& program, int runs, bool warmUp = false)
{
    std::vector<QString> order;
    std::map<QString, std::vector<double>> times;
    for (int i = 0; i < runs; ++i) {
        for (const auto& step : startSteps(program, warmUp)) {
            if (!times.count(step.first))
                order.push_back(step.first);
            times[step.first].push_back(step.second);
        }
    }
    std::printf("  %s%s (median of %d fresh processes; ms from the start of the process, and since the mark before)\n",
        program.label, warmUp ? ", one-time costs taken apart" : "", runs);
    double before = 0;
    for (const QString& name : order) {
        const double at = median(times[name]);
        std::printf("    %-28s %8.1f  %+8.1f\n", qPrintable(name), at, at - before);
        before = at;
    }
}

// The main program's start, step by step as its entry routine runs it, with marks between the steps; then a
// second main window in the same process, to tell what the first one pays once.
int runTevranoSteps(int argc, char* argv[])
{
    StartSteps::mark("main entered");
    WinSim::HANDLE instanceMutex = WinSim::CreateMutexW(nullptr, 1, L"{535BE609-B01E-472D-B44E-7950050604EA}");
    QApplication app(argc, argv);
    StartSteps::mark("application");
    QCoreApplication::setApplicationVersion(Tool::appVersion(4));
    registerMetaTypes();
    initLibraries();
    StartSteps::mark("libraries and pools");
    initProductIdentity();
    StartSteps::mark("settings and identity");
    if (qEnvironmentVariableIsSet("BENCH_WARM_UP")) {
        // What the first window pays once, taken apart: the tray lookup, the picture and icon plug-ins, the
        // fonts, the style sheet engine.
        QSystemTrayIcon::isSystemTrayAvailable();
        StartSteps::mark("(system tray lookup)");
        QIcon(QStringLiteral(":/Images/icon_autoFixed.svg")).pixmap(36, 36);
        QPixmap(QStringLiteral(":/Images/topBackground.png"));
        StartSteps::mark("(picture and icon plug-ins)");
        QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("智能打印修复 Corvane"));
        StartSteps::mark("(font database)");
        QWidget styled;
        styled.setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/MainWidget.css")));
        styled.ensurePolished();
        StartSteps::mark("(style sheet engine)");
    }
    {
        MainWidget window;
        StartSteps::mark("main window built");
        StartSteps::FirstPaint firstPaint("first paint");
        app.installEventFilter(&firstPaint);
        // Queued after the engine's start, which also follows the first paint (a filter installed later runs
        // first).
        StartSteps::FirstPaint engineStarted("browser engine started", true);
        window.installEventFilter(&engineStarted);
        window.show();
        startBrowserEngineAfterFirstPaint(&window);
        StartSteps::mark("shown");
        QTimer::singleShot(1000, &app, &QCoreApplication::quit);
        app.exec();
    }
    StartSteps::mark("(event loop for 1 s)");
    {
        MainWidget second;
        StartSteps::mark("second main window built");
    }
    releaseLibraries();
    WinSim::CloseHandle(instanceMutex);
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--tevrano-steps") == 0)
        return runTevranoSteps(argc, argv);

    if (qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsSet("BENCH_UNDER_XVFB")) {
        // Real X windows for both programs: the benchmark runs itself again on an X server of its own.
        qputenv("BENCH_UNDER_XVFB", "1");
        std::vector<char*> args = {const_cast<char*>("bash"), const_cast<char*>(BENCH_WITH_XVFB)};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("bash", args.data());
        std::perror("bash " BENCH_WITH_XVFB);
        return 1;
    }

    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultRounds;
    const int breakdownRuns = argc > 2 ? std::max(1, atoi(argv[2])) : kDefaultBreakdownRuns;

    const Program tevrano {"Tevrano", QStringLiteral(BENCH_TEVRANO_PROGRAM), {}, QStringLiteral("ZentaroTevrano")};
    const Program bare {"bare web view window", QStringLiteral(BENCH_BARE_PROGRAM), {}, QStringLiteral("BareWebView")};

    // One start of each first, unmeasured: the disk cache then holds both programs' libraries.
    timeToWindow(tevrano);
    timeToWindow(bare);

    std::vector<double> tevranoMs, bareMs, ratios;
    for (int round = 0; round < rounds; ++round) {
        // Alternating which goes first evens out drifts of the machine's load.
        double t = 0, b = 0;
        if (round % 2 == 0) {
            t = timeToWindow(tevrano);
            b = timeToWindow(bare);
        } else {
            b = timeToWindow(bare);
            t = timeToWindow(tevrano);
        }
        if (t < 0 || b < 0) {
            std::printf("round %d: a window did not show (Tevrano %.1f ms, bare %.1f ms)\n", round + 1, t, b);
            continue;
        }
        tevranoMs.push_back(t);
        bareMs.push_back(b);
        ratios.push_back(t / b);
    }
    if (ratios.empty()) {
        std::printf("no round completed\n");
        return 1;
    }
    const auto minmax = [](const std::vector<double>& v) { return std::minmax_element(v.begin(), v.end()); };
    std::printf("Start to main window shown, %zu alternating rounds (platform: X11 on %s)\n", ratios.size(),
        qEnvironmentVariableIsSet("BENCH_UNDER_XVFB") ? "Xvfb" : "the current display");
    std::printf("  %-24s median %8.1f ms   min %8.1f   max %8.1f\n", tevrano.label, median(tevranoMs),
        *minmax(tevranoMs).first, *minmax(tevranoMs).second);
    std::printf("  %-24s median %8.1f ms   min %8.1f   max %8.1f\n", bare.label, median(bareMs), *minmax(bareMs).first,
        *minmax(bareMs).second);
    std::printf("  %-24s median %8.3f      min %8.3f   max %8.3f   (goal: at most 1.0)\n", "ratio Tevrano / bare",
        median(ratios), *minmax(ratios).first, *minmax(ratios).second);

    std::printf("Where the time goes\n");
    const Program tevranoSteps {"Tevrano", QCoreApplication::applicationFilePath(), {QStringLiteral("--tevrano-steps")},
        QStringLiteral("ZentaroTevrano")};
    printBreakdown(tevranoSteps, breakdownRuns);
    printBreakdown(tevranoSteps, breakdownRuns, true);
    printBreakdown(bare, breakdownRuns);
    return 0;
}
