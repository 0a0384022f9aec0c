#include "app/AppStartup.h"

#include <curl/curl.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QProcess>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>
#include <QVector>
#include <QWebEngineProfile>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "app/ExitSignals.h"
#include "app/FaultHold.h"
#include "CGlobal.h"
#include "http/HttpRequest.h"
#include "JsonValue.h"
#include "log/ZorvikLogger.h"
#include "mainwindow/MainWidget.h"
#include "Mutex.h"
#include "net/DownloadInfo.h"
#include "net/HttpRequestSender.h"
#include "printer/PNPEntityInfo.h"
#include "printer/PrinterInfo.h"
#include "QDtaProduct.h"
#include "QHttpClient.h"
#include "QUIScale.h"
#include "QUser.h"
#include "settings/InitManager.h"
#include "settings/PathSettings.h"
#include "system/SystemFolder.h"
#include "system/Tool.h"
#include "tasks/FailFlags.h"
#include "tasks/ThreadPool.h"
#include "Windows.h"
#include "WinError.h"

namespace
{
const wchar_t* const kInstanceMutexName = L"{535BE609-B01E-472D-B44E-7950050604EA}";
// The main window's title, by which a second instance finds the first (InitManager::appName).
const wchar_t* const kMainWindowTitle = L"ZentaroTevrano";
const wchar_t* const kMainWindowClass = L"Qt5QWindowIcon";
constexpr int kSecondInstanceExitCode = -1;
constexpr int kVersionParts = 4;
constexpr int kPoolThreads = 3;
constexpr int kHalvornHttpThreads = 1;
// The product record announces the main program with this application type.
constexpr QAppType kAppType = 32;
constexpr double kBaseDpi = 96.0;
constexpr int kScaleDigits = 6;
constexpr int kPrinterInstallWaitMs = 30000;

// Starts the browser engine from the event loop after the watched window's first paint, then goes.
class EngineStarter : public QObject
{
public:
    explicit EngineStarter(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After this paint has reached the screen.
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QWebEngineProfile::defaultProfile(); });
            deleteLater();
        }
        return false;
    }
};

// Counts the deferred deletions the application delivers.
class DeletionCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Q_UNUSED(watched)
        if (event->type() == QEvent::DeferredDelete)
            ++count;
        return false;
    }
};
// True while the event loop runs: an exit() then comes from within the program (Qt's, or Xlib's on whatever thread
// used the display, when the display goes) and skips the way out after the loop.
std::atomic<bool> g_inEventLoop {false};
std::atomic<bool> g_endingFromWithinTheLoop {false};
// Several threads may call exit() at once (each that used the display): glibc hands each call the next handler,
// so every one of them meets this one before any static object goes.
constexpr int kConcurrentExits = 4;

// Ends such an exit at once: the program's threads (the browser engine's among them) still run, and the static
// objects must not be destroyed under them. The pool ends its workers and the temporary folder goes first; the
// settings file keeps what the last normal exit wrote. Registered just before the loop starts, so that it runs
// before any static object made until then is destroyed.
void endExitFromWithinTheLoop(int status, void*)
{
    if (!g_inEventLoop)
        return;
    // Another thread is ending the process already: this one waits for that.
    if (g_endingFromWithinTheLoop.exchange(true)) {
        for (;;)
            ::pause();
    }
    FaultHold::endingOnThisThread();
    ThreadPool::instance()->stop();
    const QString tempPath = PathSettings::instance()->ownTempPath();
    if (!tempPath.isEmpty())
        QDir(tempPath).removeRecursively();
    Zorvik::logger::write(
        Zorvik::logger::Warning, __FILE__, __LINE__, L"ended by exit(%d) from within the event loop", status);
    std::fflush(nullptr);
    ::_exit(status);
}

// The browser engine's helper: beside the program when shipped there, else the one of this Qt.
QByteArray webEngineProcessPath()
{
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/QtWebEngineProcess");
    if (QFileInfo::exists(besideProgram))
        return QFile::encodeName(besideProgram);
    return QFile::encodeName(
        QLibraryInfo::location(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess"));
}
} // namespace

int runTevrano(int& argc, char** argv, const std::function<void()>& beforeEventLoop)
{
    WinSim::HANDLE instanceMutex = WinSim::CreateMutexW(nullptr, 1, kInstanceMutexName);
    if (instanceMutex && WinSim::GetLastError() == WinSim::ERROR_ALREADY_EXISTS) {
        if (WinSim::HWND running = WinSim::FindWindowW(kMainWindowClass, kMainWindowTitle)) {
            WinSim::ShowWindow(running, WinSim::SW_SHOW);
            WinSim::SetForegroundWindow(running);
        }
        WinSim::CloseHandle(instanceMutex);
        return kSecondInstanceExitCode;
    }

    QApplication app(argc, argv);
    // Before the temporary folder exists: from then on a signal ends the program through its way out.
    ExitSignals exitSignals;
    QCoreApplication::setApplicationVersion(Tool::appVersion(kVersionParts));
    qputenv("QTWEBENGINEPROCESS_PATH", webEngineProcessPath());
    registerMetaTypes();
    initLibraries();
    initProductIdentity();
    Zorvik::logger::write(
        Zorvik::logger::Info, __FILE__, __LINE__, QCoreApplication::applicationVersion().toStdWString());

    int exitCode = 0;
    {
        MainWidget mainWindow;
        mainWindow.show();
        startBrowserEngineAfterFirstPaint(&mainWindow);
        if (beforeEventLoop)
            beforeEventLoop();

        static std::once_flag exitHandlerRegistered;
        std::call_once(exitHandlerRegistered, [] {
            for (int i = 0; i < kConcurrentExits; ++i)
                ::on_exit(endExitFromWithinTheLoop, nullptr);
        });
        FaultHold::beginWithLoop();
        g_inEventLoop = true;
        exitCode = app.exec();
        g_inEventLoop = false;
        FaultHold::endWithLoop();

        releaseLibraries();
        if (instanceMutex)
            WinSim::CloseHandle(instanceMutex);
    }
    releasePages();
    return exitCode;
}

void registerMetaTypes()
{
    qRegisterMetaType<Json::Value>("Json::Value");
    qRegisterMetaType<Json::Value>("QValue");
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    qRegisterMetaType<FailFlags>("FailFlags");
    qRegisterMetaType<DownloadInfo>("DownloadInfo");
    qRegisterMetaType<QVector<PrinterInfo>>("QVector<PrinterInfo>");
    qRegisterMetaType<QVector<PNPEntityInfo>>("QVector<PNPEntityInfo>");
}

void initLibraries()
{
    curl_global_init(CURL_GLOBAL_ALL);
    CGlobal::init();
    QUIScale::init();
    ThreadPool::instance()->start(kPoolThreads);
    QHttpClient::Instance()->start(kHalvornHttpThreads);
    HttpRequest::globalInit();
}

void initProductIdentity()
{
    InitManager* manager = InitManager::instance();
    CGlobal::setAppTitle(manager->appName());
    HttpRequestSender::setSoftId(manager->softId());
    QUser* user = QUser::Instance();
    user->setProduct(QDtaProduct(kAppType, manager->softId(), manager->appName(), manager->version()));
    if (user->getSource().isEmpty() || user->getDeviceCode().isEmpty())
        user->setData(QStringLiteral("CustomSource"), QString::fromUtf8(QSysInfo::machineUniqueId()));
}

void startBrowserEngineAfterFirstPaint(QWidget* window)
{
    new EngineStarter(window);
}

void releaseLibraries()
{
    QHttpClient::Instance()->close();
    CGlobal::release();
    ThreadPool::instance()->stop();
    HttpRequest::globalCleanup();
}

void quitProgram()
{
    Tool::killChildProcesses(static_cast<WinSim::DWORD>(QCoreApplication::applicationPid()));
    QCoreApplication::quit();
}

void releasePages()
{
    // An object deleted here may hand a view of its own to deleteLater(); Qt leaves what a pass posts for the
    // next pass, so pass again until one deletes nothing.
    DeletionCounter deletions;
    QCoreApplication::instance()->installEventFilter(&deletions);
    int before = 0;
    do {
        before = deletions.count;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (deletions.count != before);
    QCoreApplication::instance()->removeEventFilter(&deletions);
}

void setScaleFactorFromDpi()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Without a screen yet (no application object) the base density applies.
    double dpi = kBaseDpi;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    qputenv("QT_SCALE_FACTOR", QString::number(dpi / kBaseDpi, 'g', kScaleDigits).toLatin1());
}

void addLibraryPath(const std::wstring& path)
{
    QCoreApplication::addLibraryPath(QString::fromStdWString(path));
}

void printerInstallSample()
{
    // Started with an argument list, never through a command string.
    const QStringList arguments = {QStringLiteral("printui.dll,PrintUIEntry"),
                                   QStringLiteral("/if"),
                                   QStringLiteral("/b"),
                                   QStringLiteral("Printer Name"),
                                   QStringLiteral("/f"),
                                   QStringLiteral("C:\\Path\\To\\Driver.inf"),
                                   QStringLiteral("/r"),
                                   QStringLiteral("USB001"),
                                   QStringLiteral("/m"),
                                   QStringLiteral("Printer Model")};
    QProcess process;
    process.start(SystemFolder::systemProgram(QStringLiteral("rundll32.exe")), arguments);
    if (process.waitForFinished(kPrinterInstallWaitMs))
        qDebug() << "Printer added successfully!";
    else
        qDebug() << "Failed to add printer!";
}
