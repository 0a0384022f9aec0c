/*
 * Keeps one instance per server name by probing a local socket before listening on it. runApp
 * calls isRunning first; when a connection succeeds, the connectedToRunning hook gets the socket
 * and runApp returns 0. Otherwise listen opens the server, and runHooks calls onLoad, run and
 * onUnload in that order. Each later start that connects makes this instance show its activation
 * window, and any text the new start sends is read as UTF-8 and passed to messageReceived.
 */
#include "QSingleApplication.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include "Shell.h"
#include "Ui/WindowOrder.h"

namespace {
// How long a second start waits for the first instance's server before it decides that none is
// running.
constexpr int kProbeTimeoutMs = 1000;
// How long the activation window keeps the top-most flag before the flag is cleared again.
constexpr int kTopMostMs = 50;
} // namespace

QSingleApplication::QSingleApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // The Unicode command line: on this system the arguments arrive in the locale's encoding.
    for (int i = 0; i < argc; ++i)
        m_arguments << QFile::decodeName(argv[i]);
}

QSingleApplication::~QSingleApplication()
{
    delete m_server;
    m_server = nullptr;
    // Drops the application's share of the window; the widget is destroyed here only if no other
    // shared_ptr still holds it.
    m_activationWindow.reset();
    delete m_translator;
    m_translator = nullptr;
}

void QSingleApplication::setServerName(const QString& name)
{
    m_serverName = name;
}

int QSingleApplication::runApp()
{
    if (isRunning())
        return 0;
    listen();
    return runHooks();
}

bool QSingleApplication::isRunning()
{
    // With no server name there is nothing to probe, so every start counts as the first.
    if (m_serverName.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(kProbeTimeoutMs))
        return false;
    // The hook runs while the socket is still open, so a subclass can write to the first instance
    // before the close.
    connectedToRunning(&socket);
    socket.close();
    return true;
}

bool QSingleApplication::listen()
{
    // An empty name means no guard at all; listen returns true on every path.
    if (m_serverName.isEmpty())
        return true;
    m_server = new QLocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &QSingleApplication::newLocalConnection);
    // AddressInUseError means a server with this name already exists even though isRunning found
    // no one answering, so the name is removed and listening is tried once more.
    if (!m_server->listen(m_serverName) && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Left behind by an instance that ended without closing it.
        QLocalServer::removeServer(m_serverName);
        m_server->listen(m_serverName);
    }
    return true;
}

int QSingleApplication::runHooks()
{
    onLoad();
    // The base run returns 0 at once; a subclass override decides whether the event loop runs.
    const int result = run();
    onUnload();
    return result;
}

void QSingleApplication::setActivationWindow(const std::shared_ptr<QWidget>& window)
{
    m_activationWindow = window;
}

QWidget* QSingleApplication::activationWindow() const
{
    return m_activationWindow.get();
}

void QSingleApplication::activateWindow()
{
    QWidget* window = m_activationWindow.get();
    if (!window)
        return;
    window->show();
    // When winId reports 0, the window is only shown and the top-most step is skipped.
    if (window->winId() == 0)
        return;
    setWindowTopMost(window, true);
    // The window is the timer's context object, so the reset is dropped if the window is destroyed
    // within the 50 ms.
    QTimer::singleShot(kTopMostMs, window, [window] { setWindowTopMost(window, false); });
}

void QSingleApplication::loadTranslator(const QString& dir, const QString& product, const QString& lang)
{
    // For example, dir "/opt/app", product "vistrel" and lang "en" give
    // "/opt/app/language/vistrel_en.qm".
    const QString path = QStringLiteral("%1/language/%2_%3.qm").arg(dir, product, lang);
    if (!QFileInfo::exists(path))
        return;
    // A missing file keeps the current translator; a found one replaces it, and deleting a
    // QTranslator also uninstalls it.
    delete m_translator;
    m_translator = new QTranslator;
    m_translator->load(path);
    installTranslator(m_translator);
}

void QSingleApplication::loadTranslator(const QString& product, const QString& lang)
{
    loadTranslator(applicationDirPath(), product, lang);
}

void QSingleApplication::shellOpen(const QString& file, const QStringList& args)
{
    const std::wstring target = file.toStdWString();
    const std::wstring parameters = args.join(QLatin1Char(' ')).toStdWString();
    // The arguments are joined with single spaces into one parameter string, and the target opens
    // with its window hidden; the call's result is ignored.
    WinSim::ShellExecuteW(nullptr, L"open", target.c_str(), parameters.c_str(), nullptr, WinSim::SW_HIDE);
}

void QSingleApplication::newLocalConnection()
{
    handleConnection();
}

void QSingleApplication::handleConnection()
{
    // Each new connection brings the window forward first, before any message is read.
    if (m_activationWindow)
        activateWindow();
    if (m_server && m_server->hasPendingConnections()) {
        // Only the most recent connection is kept in m_currentSocket, and onReadyRead reads from
        // that socket.
        m_currentSocket = m_server->nextPendingConnection();
        connect(m_currentSocket, &QLocalSocket::readyRead, this, &QSingleApplication::onReadyRead);
        connect(m_currentSocket, &QLocalSocket::disconnected, this, &QSingleApplication::onDisconnected);
    }
}

void QSingleApplication::onReadyRead()
{
    if (!m_currentSocket)
        return;
    messageReceived(QString::fromUtf8(m_currentSocket->readAll()));
}

void QSingleApplication::onDisconnected()
{
    m_currentSocket = nullptr;
}

void QSingleApplication::messageReceived(const QString&) { }

void QSingleApplication::connectedToRunning(QLocalSocket*) { }

int QSingleApplication::run()
{
    return 0;
}

void QSingleApplication::onLoad() { }

void QSingleApplication::onUnload() { }
