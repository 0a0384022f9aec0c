/*
 * Builds the application object from the command line and starts its services around one event
 * loop. The first argument, if isPlainProductId accepts it, names the single-instance server and
 * is passed to QGlobal::init. After that the crash handler, settings and log folder are set up,
 * then the logger, and log lines that were held back are written once it runs. onLoad brings up
 * scaling, metatypes, the worker pool, HTTP, translations, the user and the task manager. run
 * opens the main widget only when a product id was given, and onUnload stops the services in
 * reverse order.
 */
#include "QMainApplication.h"

#include <memory>

#include <QDir>
#include <QMetaType>
#include <QWidget>

#include "Crash/CrashHandler.h"
#include "Global/QGlobal.h"
#include "Global/QUser.h"
#include "http/HttpReply.h"
#include "http/HttpRequest.h"
#include "Json/QValue.h"
#include "Log/Logger.h"
#include "QMainWidget.h"
#include "Settings/QGlobalSettings.h"
#include "SystemInfo.h"
#include "Tasks/QTaskManager.h"
#include "Tasks/QWorkerPool.h"
#include "Ui/QUIScale.h"
#include "Windows.h"

// The native window handle travels through signals as an opaque value.
Q_DECLARE_OPAQUE_POINTER(WinSim::HWND)
Q_DECLARE_METATYPE(WinSim::HWND)

namespace {
constexpr int kErrorLevel = 1;
constexpr int kInfoLevel = 3;
constexpr int kWorkerThreads = 5;
constexpr int kTaskThreads = 3;
// Returned by run when the id was missing, empty or refused.
constexpr int kNoProductIdExitCode = -1;
// A 101-character id is refused; 100 passes.
constexpr int kMaxProductIdLength = 100;
// %1 takes the product id, so each id gets its own single-instance server.
const QString kServerName = QStringLiteral("Vistrel_For_%1");
// Windows' own command interpreter; a program planted in the application folder is not one.
const QString kCommandInterpreter = QStringLiteral("cmd.exe");
// Size in wchar_t of the buffer for the system folder.
constexpr WinSim::UINT kPathLength = 260;
} // namespace

QMainApplication::QMainApplication(int& argc, char** argv)
    : QSingleApplication(argc, argv)
{
    QString productId;
    QString refused;
    if (argc > 1) {
        productId = arguments().value(1);
        if (!productId.isEmpty() && !isPlainProductId(productId)) {
            // Refused before it names a folder or the server.
            refused = productId;
            productId.clear();
        } else {
            // An empty first argument also lands here and sets the server name with an empty id.
            setServerName(kServerName.arg(productId));
        }
        // Both an empty and a refused id leave productId empty, so run exits with -1;
        // QGlobal::init still runs with the empty id.
        noProductId = productId.isEmpty();
    } else {
        noProductId = true;
    }

    // Must come first: every path used below comes from QGlobal.
    QGlobal::init(productId);
    // A nonzero result can only be logged once the logger is running, further down.
    const int crashSetup = installCrashHandler(applicationName().toStdWString().c_str());
    QGlobalSettings::load(QGlobal::appDirPath() + QStringLiteral("/app.ini"));
    QDir().mkdir(QGlobal::appDataPath() + QStringLiteral("/vistrellog"));
    // The folder ends with a slash because writeRecord appends the time-stamped file name
    // directly.
    Zorvik::logger::instance().init(QStringLiteral("%1/vistrellog/").arg(QGlobal::appDataPath()).toStdWString());
    // Debug-level records pass from here on.
    Zorvik::logger::setDebug(true);

    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"app start");
    Zorvik::logger::write(
        kInfoLevel, __FILE__, __LINE__, L"appDataPath: %s", QGlobal::appDataPath().toStdWString().c_str());
    if (crashSetup != 0)
        Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__,
            L"the session of this process is unknown (error %d): a crash starts the dump program without its block",
            crashSetup);
    // The refusal is logged here, after the logger has started, not at the check itself.
    if (!refused.isEmpty())
        Zorvik::logger::write(
            kErrorLevel, __FILE__, __LINE__, L"product id refused: %s", refused.toStdWString().c_str());
}

// A plain id is 1 to 100 characters long, with no trailing dot or space, no control characters or
// DEL, and none of <>:"/\|?*. Example: "a/b" fails at '/', "x." fails on its last character, and
// "my app" passes.
bool QMainApplication::isPlainProductId(const QString& productId)
{
    if (productId.isEmpty() || productId.size() > kMaxProductIdLength)
        return false;
    if (productId.endsWith(QLatin1Char('.')) || productId.endsWith(QLatin1Char(' ')))
        return false; // "." and ".." among them
    for (const QChar c : productId) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("<>:\"/\\|?*").contains(c))
            return false;
    }
    return true;
}

void QMainApplication::loadLanguage()
{
    loadTranslator(QGlobal::appDirPath(), QGlobal::productKey(), QGlobalSettings::lang());
}

// The system's own command interpreter, never one of that name beside the program.
static QString systemCommandInterpreter()
{
    wchar_t folder[kPathLength] = {};
    const WinSim::UINT length = WinSim::GetSystemDirectoryW(folder, kPathLength);
    // A zero length, or 260 or more, falls back to the bare name.
    if (length == 0 || length >= kPathLength)
        return kCommandInterpreter;
    return QString::fromWCharArray(folder, static_cast<int>(length)) + QLatin1Char('/') + kCommandInterpreter;
}

void QMainApplication::onLoad()
{
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"on load");
    QUIScale::init();
    // Set before the pool, HTTP and task threads start, so anything the process later launches
    // through ComSpec finds the system path.
    qputenv("ComSpec", QFile::encodeName(systemCommandInterpreter()));
    // Registered before the worker threads start, so queued signals carrying these types can cross
    // threads.
    qRegisterMetaType<ReplyPtr>("ReplyPtr");
    qRegisterMetaType<QValue>("QValue");
    qRegisterMetaType<WinSim::HWND>("HWND");
    QWorkerPool::instance()->start(kWorkerThreads);
    HttpRequest::globalInit();
    loadLanguage();
    QUser::instance();
    QTaskManager::instance()->start(kTaskThreads);
}

int QMainApplication::run()
{
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"on run %d", int(noProductId));
    // No window is created.
    if (noProductId)
        return kNoProductIdExitCode;
    setActivationWindow(std::make_shared<QMainWidget>());
    return exec();
}

void QMainApplication::onUnload()
{
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"on unload");
    // Stops run in the reverse of the order onLoad started them.
    QTaskManager::instance()->stop();
    QWorkerPool::instance()->stop();
    HttpRequest::globalCleanup();
}
