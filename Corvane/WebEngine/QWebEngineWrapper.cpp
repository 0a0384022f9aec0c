#include "WebEngine/QWebEngineWrapper.h"

#include <climits>
#include <cmath>
#include <exception>
#include <memory>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QSettings>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include "core/AppConfig.h"
#include "core/JsStringLiteral.h"
#include "Global/QGlobal.h"
#include "Global/QUser.h"
#include "Log/Logger.h"
#include "Shell.h"
#include "Tasks/QAppTask.h"
#include "Tasks/QTaskManager.h"
#include "WebEngine/QCustomWebEnginePage.h"
#include "WebEngine/QJsFunction.h"

namespace {
constexpr int kErrorLevel = 1;
constexpr int kWarningLevel = 2;
constexpr int kInfoLevel = 3;

enum Command {
    CmdUserSource = 1,
    CmdUserGuid = 2,
    CmdOpenUrl = 16,
    CmdTaskStatus = 18,
    CmdResize = 20,
    CmdMove = 21,
    CmdVersion = 29,
    CmdClose = 35,
    CmdInstall = 42,
    CmdCancel = 48
};

enum MouseType { MousePress = 1, MouseRelease = 2, MouseMove = 3 };

// A message longer than this is not read: the page sends short commands, and reading a huge one would hold up
// the window.
constexpr int kMaxMessageChars = 1024 * 1024;
// How much of a message a debug line shows (the file log bounds its lines itself).
constexpr int kShownMessageChars = 2048;
// Loads of the page since it last started (or since the run began): enough to get past a load the engine cut.
constexpr int kMaxPageLoads = 3;
// Far longer than a page takes to start on a loaded machine.
constexpr double kDefaultPageStartSeconds = 30.0;

const char kMouseScript[] = "document.addEventListener('mousedown', function(e) {var "
                            "ret={type:1,x:e.pageX,y:e.pageY};window.win_mouse_event(JSON.stringify(ret));}, "
                            "false);document.addEventListener('mouseup', function(e) {var "
                            "ret={type:2,x:e.pageX,y:e.pageY};window.win_mouse_event(JSON.stringify(ret));}, "
                            "false);document.addEventListener('mousemove', function(e) {var "
                            "ret={type:3,x:e.pageX,y:e.pageY};window.win_mouse_event(JSON.stringify(ret));}, false);";

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

int portOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    if (!a.isValid() || !b.isValid() || a.scheme().compare(b.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    // A local page is its own origin: the same file, whatever its query says.
    if (a.isLocalFile())
        return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

// The origin as the page's own script reads it (location.origin) for a web address; empty for any other.
QString webOrigin(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host(QUrl::FullyEncoded));
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        origin.setPort(url.port());
    return origin.toString(QUrl::FullyEncoded);
}

// The start of a long message, for a debug line.
QString shownText(const QString& message)
{
    if (message.size() <= kShownMessageChars)
        return message;
    return message.left(kShownMessageChars) + QStringLiteral("… (%1 characters)").arg(message.size());
}

// A size as the page wrote it, kept within the int range: 1e300 is larger than any screen, not the smallest int.
int sizeValue(const Json::Value& value)
{
    if (value.type() == Json::realValue) {
        const double real = value.asDouble();
        return real >= double(INT_MAX) ? INT_MAX : real <= double(INT_MIN) ? INT_MIN : int(real);
    }
    if (value.type() == Json::intValue)
        return int(qBound<Json::LargestInt>(INT_MIN, value.asLargestInt(), INT_MAX));
    if (value.type() == Json::uintValue)
        return int(qMin<Json::LargestUInt>(value.asLargestUInt(), INT_MAX));
    return JsonQt::asInt(value);
}

int pageStartMs()
{
    double seconds = AppConfig::getDouble(QStringLiteral("vistrelPageTimeout"), kDefaultPageStartSeconds);
    if (!(seconds > 0))
        seconds = kDefaultPageStartSeconds;
    return int(std::lround(qMin(seconds * 1000.0, double(INT_MAX))));
}

// An installed or failed status: what a task ended with.
bool isOutcome(const Json::Value& status)
{
    const int value = JsonQt::asInt(status["status"]);
    return value == QAppTask::Installed || value == QAppTask::Failed;
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

QWebEngineWrapper::QWebEngineWrapper(QWidget* frame)
{
    m_pageWatch.setSingleShot(true);
    connect(&m_pageWatch, &QTimer::timeout, this,
        [this] { loadPageAgain(QStringLiteral("no message from the page in %1 ms").arg(m_pageWatch.interval())); });
    m_view = new QWebEngineView(frame);
    if (frame && frame->layout())
        frame->layout()->addWidget(m_view);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    initWebEngine();
    initConnect();
}

QWebEngineWrapper::~QWebEngineWrapper()
{
    // The view and the page go before their profile does.
    delete m_view.data();
    delete m_page;
    delete m_profile;
}

void QWebEngineWrapper::initWebEngine()
{
    m_profile = new QWebEngineProfile(QStringLiteral("NoCacheProfile"), this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_page = new QCustomWebEnginePage(m_profile, m_profile);
    if (m_view)
        m_view->setPage(m_page);
    m_channel = new QWebChannel(this);
    m_jsFunction = new QJsFunction;
    m_channel->registerObject(QStringLiteral("qtExportFunc"), m_jsFunction);
    m_page->setWebChannel(m_channel);
}

void QWebEngineWrapper::initConnect()
{
    if (m_jsFunction) {
        connect(m_jsFunction, &QJsFunction::signal_message, this, &QWebEngineWrapper::onMessage);
        connect(m_jsFunction, &QJsFunction::signal_mouse_event, this, &QWebEngineWrapper::onMouseEvent);
    }
    if (!m_view)
        return;
    connect(m_view, &QWebEngineView::loadStarted, this, &QWebEngineWrapper::onLoadStart);
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool) {
        runJs(QString::fromLatin1(kMouseScript));
        Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"loadFinished");
        emit load_finished();
    });
    connect(m_view, &QWebEngineView::urlChanged, this,
        [](const QUrl& url) { qDebug() << " url changed: " << url.toString(); });
    if (m_page) {
        connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                Zorvik::logger::write(kWarningLevel, __FILE__, __LINE__, L"render process ended: status %d, code %d",
                    int(status), exitCode);
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                // Not while the engine is still telling of the process's end.
                QTimer::singleShot(0, this, [this] { loadPageAgain(QStringLiteral("its render process ended")); });
            });
    }
}

void QWebEngineWrapper::loadUrl(const QString& url)
{
    if (!m_view) {
        Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__, L"webview is null on load url");
        return;
    }
    m_pageUrl = QUrl(url);
    m_pageLoads = 0;
    loadPage();
}

void QWebEngineWrapper::loadPage()
{
    if (!m_view)
        return;
    ++m_pageLoads;
    m_pageStarted = false;
    m_pageWatch.start(pageStartMs());
    m_view->load(m_pageUrl);
}

void QWebEngineWrapper::loadPageAgain(const QString& reason)
{
    if (m_pageLoads >= kMaxPageLoads) {
        m_pageWatch.stop();
        Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__, L"page not loaded again after %d loads: %s", m_pageLoads,
            wide(reason).c_str());
        return;
    }
    Zorvik::logger::write(kWarningLevel, __FILE__, __LINE__, L"loading the page again (load %d of %d): %s",
        m_pageLoads + 1, kMaxPageLoads, wide(reason).c_str());
    loadPage();
}

void QWebEngineWrapper::pageStarted()
{
    if (m_pageStarted)
        return;
    m_pageStarted = true;
    m_pageWatch.stop();
    // A page that has run comes back whenever its render process ends; only loads that never start are counted.
    m_pageLoads = 0;
    // Sent before the answer to the page's first command, and before any later status of a task.
    for (auto it = m_taskStatuses.cbegin(); it != m_taskStatuses.cend(); ++it) {
        const auto outcome = m_taskOutcomes.constFind(it.key());
        if (outcome != m_taskOutcomes.cend())
            sendMessage(CmdTaskStatus, outcome.value());
        sendMessage(CmdTaskStatus, it.value());
    }
}

void QWebEngineWrapper::taskStatus(int cmd, QValue param)
{
    if (cmd == CmdTaskStatus && param.isObject()) {
        const int id = JsonQt::asInt(param["id"]);
        if (isOutcome(param)) {
            m_taskOutcomes.remove(id);
        } else {
            // A new task of the id: the card keeps what the last one ended with (its button's text) while it runs.
            const auto kept = m_taskStatuses.constFind(id);
            if (kept != m_taskStatuses.cend() && isOutcome(kept.value()))
                m_taskOutcomes.insert(id, kept.value());
        }
        m_taskStatuses.insert(id, param);
    }
    sendMessage(cmd, param);
}

void QWebEngineWrapper::runJs(const QString& script)
{
    if (!m_view) {
        Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__, L"webview is null on run js");
        return;
    }
    if (!m_view->page()) {
        Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__, L"webpage is null on run js");
        return;
    }
    qDebug() << "run js: " << script;
    m_view->page()->runJavaScript(
        script, [](const QVariant& result) { qDebug() << "run js return value: " << result.toString(); });
}

void QWebEngineWrapper::consoleLog(const QString& text)
{
    runJs(QStringLiteral("console.log('%1')").arg(jsStringLiteral(text)));
}

void QWebEngineWrapper::resizeWidget(int w, int h)
{
    qDebug() << "resize widget ";
    emit resizeMainWidget(w, h);
}

void QWebEngineWrapper::loadHtmlFile(const QString& path)
{
    if (!m_view) {
        Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__, L"webview is null on load url");
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_view->setHtml(QString::fromUtf8(file.read(file.bytesAvailable())), QUrl());
}

void QWebEngineWrapper::onLoadStart()
{
    // A load the page makes itself is started by its next message as well.
    m_pageStarted = false;
    Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"onLoadStart");
    qDebug() << "onLoadStart";
}

bool QWebEngineWrapper::showsOwnPage() const
{
    return m_view && m_view->page() && sameOrigin(m_view->page()->url(), m_pageUrl);
}

bool QWebEngineWrapper::fromOwnPage() const
{
    if (showsOwnPage())
        return true;
    const QString current = m_view && m_view->page() ? m_view->page()->url().toString() : QString();
    Zorvik::logger::write(kWarningLevel, __FILE__, __LINE__, L"refused message from %s", wide(current).c_str());
    return false;
}

bool QWebEngineWrapper::withinBound(const QString& message) const
{
    if (message.size() <= kMaxMessageChars)
        return true;
    Zorvik::logger::write(kWarningLevel, __FILE__, __LINE__, L"message refused: %d characters", message.size());
    return false;
}

void QWebEngineWrapper::onMessage(QString message)
{
    if (!fromOwnPage())
        return;
    pageStarted();
    if (!withinBound(message))
        return;
    // A message the program cannot read is dropped; nothing in it may end the program.
    try {
        Json::Value value;
        JsonQt::parse(message, value);
        if (!JsonQt::contains(value, "cmd")) {
            consoleLog(QStringLiteral("error: 没有指定cmd类型"));
            return;
        }
        const int cmd = JsonQt::asInt(value["cmd"]);
        if (cmd != CmdMove) {
            qDebug() << "receive message: " << shownText(message);
            Zorvik::logger::write(kInfoLevel, __FILE__, __LINE__, L"receive message: %s", wide(message).c_str());
        }
        handleCommand(cmd, value);
    } catch (const std::exception& error) {
        qDebug() << "message ignored:" << error.what();
    } catch (...) {
        qDebug() << "message ignored";
    }
}

bool QWebEngineWrapper::paramObject(const Json::Value& value, Json::Value& object)
{
    const Json::Value& param = value["param"];
    if (!param.isNull() && !param.isString() && !param.isBool())
        return false; // the text form is the only one the page sends
    if (!JsonQt::parse(JsonQt::asQString(param), object) || !object.isObject()) {
        qDebug() << "Failed to parse param";
        return false;
    }
    return true;
}

void QWebEngineWrapper::handleCommand(int cmd, const Json::Value& value)
{
    switch (cmd) {
    case CmdUserSource: {
        Json::Value param(Json::objectValue);
        param["source"] = JsonQt::fromQString(QUser::instance()->source());
        param["soft_id"] = JsonQt::fromQString(QUser::instance()->productKey());
        sendMessage(cmd, param);
        break;
    }
    case CmdUserGuid: {
        Json::Value param(Json::objectValue);
        param["data"] = JsonQt::fromQString(QUser::instance()->guid());
        sendMessage(cmd, param);
        break;
    }
    case CmdOpenUrl:
        openAddress(value["param"]);
        break;
    case CmdResize: {
        Json::Value size;
        if (!paramObject(value, size))
            break;
        const int width = sizeValue(size["width"]);
        const int height = sizeValue(size["height"]);
        // A side of no length, or less, is no size; the window keeps the one it has.
        if (width > 0 && height > 0)
            resizeWidget(width, height);
        break;
    }
    case CmdMove: {
        Json::Value point;
        if (!paramObject(value, point))
            break;
        emit changePosition(point["isNewPress"].asBool(), JsonQt::asInt(point["x"]), JsonQt::asInt(point["y"]));
        break;
    }
    case CmdVersion: {
        QSettings settings(QGlobal::appDirPath() + QStringLiteral("/app.ini"), QSettings::IniFormat);
        Json::Value param(Json::objectValue);
        param["version"] = JsonQt::fromQString(settings.value(QStringLiteral("default/version")).toString());
        sendMessage(cmd, param);
        break;
    }
    case CmdClose:
        emit appCloseSignal();
        break;
    case CmdInstall:
        startInstall(value["param"]);
        break;
    case CmdCancel:
        emit cancelDownLoad();
        break;
    default:
        break;
    }
}

void QWebEngineWrapper::openAddress(const Json::Value& param)
{
    if (!param.isObject() || !param["url"].isString())
        return;
    const QUrl url(JsonQt::asQString(param["url"]));
    // Only web addresses leave the page; a file, a program or a script address is never opened.
    if (!isWebAddress(url)) {
        Zorvik::logger::write(kWarningLevel, __FILE__, __LINE__, L"address refused: %s", wide(url.toString()).c_str());
        return;
    }
    const std::wstring address = url.toString(QUrl::FullyEncoded).toStdWString();
    WinSim::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, WinSim::SW_SHOWNORMAL);
}

void QWebEngineWrapper::startInstall(const Json::Value& param)
{
    if (!param.isObject())
        return;
    const auto task = std::make_shared<QAppTask>(param);
    // Status messages come from worker threads and reach the page on this one, in the order they were sent.
    connect(task.get(), &QAppTask::callbackMessage, this, &QWebEngineWrapper::taskStatus, Qt::QueuedConnection);
    QTaskManager::instance()->addTask(task);
}

void QWebEngineWrapper::onMouseEvent(QString params)
{
    if (!fromOwnPage())
        return;
    pageStarted();
    if (!withinBound(params))
        return;
    try {
        Json::Value value;
        JsonQt::parse(params, value);
        if (!value.isObject())
            return;
        const int type = JsonQt::asInt(value["type"]);
        const int x = JsonQt::asInt(value["x"]);
        const int y = JsonQt::asInt(value["y"]);
        if (type == MousePress)
            emit lbutton_down(x, y);
        else if (type == MouseRelease)
            emit lbutton_up(x, y);
        else if (type == MouseMove)
            emit mouse_move(x, y);
    } catch (...) {
        // Not a mouse event the page's script makes.
    }
}

void QWebEngineWrapper::sendMessage(int cmd, QValue param)
{
    Json::Value message(Json::objectValue);
    message["cmd"] = cmd;
    message["param"] = param;
    JsonQt::FastWriter writer;
    const QString text = writer.writeQString(message).trimmed();
    // Status texts carry file names and program paths: they go only to the page the commands come from. The
    // page may leave between this check and the script's run; the script itself looks again where it runs.
    if (!showsOwnPage()) {
        const QString current = m_view && m_view->page() ? m_view->page()->url().toString() : QString();
        Zorvik::logger::write(kWarningLevel, __FILE__, __LINE__, L"message not sent to %s: %s", wide(current).c_str(),
            wide(text).c_str());
        return;
    }
    const QString origin = webOrigin(m_pageUrl);
    const QString guard = origin.isEmpty()
        ? QStringLiteral("location.protocol === '%1:'").arg(m_pageUrl.scheme().toLower())
        : QStringLiteral("location.origin === '%1'").arg(jsStringLiteral(origin));
    // The page's onMessage receives the JSON text exactly, whatever quotes, backslashes or lone surrogate halves
    // it holds.
    const QString script = QStringLiteral("if (%1) onMessage('%2')").arg(guard, jsStringLiteral(text));
    qDebug() << "send message: " << shownText(script);
    runJs(script);
}
