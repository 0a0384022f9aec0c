/*
 * Lets any process find and drive the top-level windows of others through FindWindowW, ShowWindow,
 * PostMessageW and SetForegroundWindow. Each registered window gets a handle packing a tag bit,
 * the owner's pid and a sequence number, and keeps three files in a shared folder: a JSON record
 * for lookup, a lock held while it lives, and a local socket that takes requests. A call on a
 * handle runs on the window's thread when the registration is in this process; otherwise it sends
 * one JSON line to the owner's socket and reads one line back. Windows register automatically when
 * first shown.
 */
#include "Windows.h"

#include "FileLock.h"
#include "Journal.h"
#include "NamedObjects.h"
#include "WinError.h"
#include "WindowRegistry.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QVariant>
#include <QWindow>

namespace WinSim
{
namespace
{
// Marks handles made here, so they never mix with native ids (32-bit X window ids, small counters).
constexpr quint64 kHandleTag = quint64(1) << 62;
// The pid sits above the low 16 bits that hold the sequence number: pid 1234 with seq 3 gives (1
// << 62) | (1234 << 16) | 3 = 0x4000000004D20003.
constexpr int kPidShift = 16;
constexpr quint64 kSeqMask = (quint64(1) << kPidShift) - 1;
// How long a caller waits for another process's window to answer: only a window that never answers runs into it.
// The window's thread answers, and a program may hold that thread for seconds on a busy machine (starting its
// browser engine, for one).
constexpr int kRequestTimeoutMs = 30000;

// Request keys and operation names shared by the sending calls and perform.
const QString kOp = QStringLiteral("op");
const QString kShow = QStringLiteral("show");
const QString kForeground = QStringLiteral("foreground");
const QString kClose = QStringLiteral("close");

QString windowsFolder()
{
    // The folder where every process keeps its window records, locks and sockets.
    return namedObjectFolder(QStringLiteral("windows"));
}

QString baseName(qint64 pid, quint64 seq)
{
    // File stem of a window's files, such as 1234-3; request rebuilds it from a handle.
    return QStringLiteral("%1-%2").arg(pid).arg(seq);
}

quint64 makeHandle(qint64 pid, quint64 seq)
{
    return kHandleTag | (static_cast<quint64>(pid) << kPidShift) | (seq & kSeqMask);
}

class WindowRegistration;

// mutex guards both maps and lastSeq, which are used from any thread; a QPointer in byHandle turns
// null once its registration is destroyed.
struct Registry
{
    QMutex mutex;
    QHash<quint64, QPointer<WindowRegistration>> byHandle;
    // Maps a native window id to the handle given out for it, so a native id passed as an HWND
    // still resolves.
    QHash<quint64, quint64> handleByNativeId;
    quint64 lastSeq = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// One registered window of this process; lives in the window's thread.
class WindowRegistration : public QObject
{
    Q_OBJECT

public:
    // A null nativeWindow falls back to window; the handle is built from this process's pid and
    // seq.
    WindowRegistration(QObject* window, QObject* nativeWindow, quintptr nativeId, const QString& className,
                       quint64 seq)
        : m_window(window), m_nativeWindow(nativeWindow ? nativeWindow : window), m_nativeId(nativeId),
          m_className(className)
    {
        const qint64 pid = ::getpid();
        m_handle = makeHandle(pid, seq);
        const QString folder = windowsFolder();
        QDir().mkpath(folder);
        m_base = folder + QLatin1Char('/') + baseName(pid, seq);

        // Taken before the record is written, so another process never finds this record while its
        // lock is free.
        m_alive = std::make_unique<FileLock>(m_base + QStringLiteral(".lock"));
        m_alive->lock();

        m_server = new QLocalServer(this);
        // A socket file left by an earlier owner of the same name would make listen fail, so it is
        // removed first.
        QLocalServer::removeServer(socketPath());
        m_server->listen(socketPath());
        connect(m_server, &QLocalServer::newConnection, this, &WindowRegistration::onNewConnection);

        // Other processes look the window up by its title: keep the record current.
        if (window->metaObject()->indexOfSignal("windowTitleChanged(QString)") >= 0)
            connect(window, SIGNAL(windowTitleChanged(QString)), this, SLOT(writeRecord()));
        writeRecord();
    }

    ~WindowRegistration() override
    {
        {
            QMutexLocker lock(&registry().mutex);
            registry().byHandle.remove(m_handle);
            registry().handleByNativeId.remove(m_nativeId);
        }
        m_server->close();
        QFile::remove(m_base + QStringLiteral(".json"));
        QFile::remove(m_base + QStringLiteral(".lock"));
    }

    quint64 handle() const { return m_handle; }
    QString socketPath() const { return m_base + QStringLiteral(".sock"); }

    QString title() const
    {
        if (!m_window)
            return QString();
        const QVariant title = m_window->property("title");
        // A QWindow has a title property, a QWidget a windowTitle property.
        return title.isValid() ? title.toString() : m_window->property("windowTitle").toString();
    }

public slots:
    void writeRecord()
    {
        QJsonObject record;
        record.insert(QStringLiteral("className"), m_className);
        record.insert(QStringLiteral("title"), title());
        record.insert(QStringLiteral("pid"), static_cast<qint64>(::getpid()));
        // Stored as text because bit 62 puts the handle beyond the integers a JSON double holds
        // exactly.
        record.insert(QStringLiteral("handle"), QString::number(m_handle));
        // QSaveFile writes aside and renames on commit, so readers see either the old record or
        // the whole new one.
        QSaveFile file(m_base + QStringLiteral(".json"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
            file.commit();
        }
    }

public:
    // Carries out one request on the window's thread; the reply says whether it was done.
    QJsonObject perform(const QJsonObject& request)
    {
        QJsonObject reply;
        if (!m_window) {
            reply.insert(QStringLiteral("ok"), false);
            return reply;
        }
        // Read before acting, so ShowWindow can return whether the window was visible before, as
        // on Windows.
        const bool wasVisible = m_window->property("visible").toBool();
        QJsonObject entry;
        entry.insert(QStringLiteral("title"), title());
        entry.insert(QStringLiteral("className"), m_className);
        const QString op = request.value(kOp).toString();
        if (op == kShow) {
            const int command = request.value(QStringLiteral("command")).toInt();
            QMetaObject::invokeMethod(m_window, slotFor(command));
            entry.insert(QStringLiteral("command"), command);
            Journal::append(QStringLiteral("ShowWindow"), entry);
        } else if (op == kForeground) {
            QMetaObject::invokeMethod(m_window, "raise");
            if (m_nativeWindow)
                QMetaObject::invokeMethod(m_nativeWindow, "requestActivate");
            Journal::append(QStringLiteral("SetForegroundWindow"), entry);
        } else if (op == kClose) {
            // Posted: the window closes once its process gets back to its event loop. A window is
            // sent the close event its close button sends (a widget's window passes it to the
            // widget, which closes as by its button); a widget closes itself.
            if (m_window->isWindowType())
                QCoreApplication::postEvent(m_window, new QCloseEvent);
            else
                QMetaObject::invokeMethod(m_window, "close", Qt::QueuedConnection);
        } else {
            reply.insert(QStringLiteral("ok"), false);
            return reply;
        }
        // A close reports success once posted, before the window has actually closed.
        reply.insert(QStringLiteral("ok"), true);
        reply.insert(QStringLiteral("wasVisible"), wasVisible);
        return reply;
    }

private:
    static const char* slotFor(int command)
    {
        switch (command) {
        case SW_HIDE:
            return "hide";
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            return "showNormal";
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            return "showMinimized";
        case SW_SHOWMAXIMIZED:
            return "showMaximized";
        default:
            // Any other command, SW_SHOW among them, just shows the window.
            return "show";
        }
    }

    void onNewConnection()
    {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Replies only once a whole line has arrived; a partial line waits for the next
                // readyRead.
                if (!socket->canReadLine())
                    return;
                const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
                QByteArray answer = QJsonDocument(perform(request)).toJson(QJsonDocument::Compact);
                answer.append('\n');
                socket->write(answer);
                socket->flush();
                // One request per connection: disconnecting ends it, and the socket then deletes
                // itself.
                socket->disconnectFromServer();
            });
        }
    }

    QPointer<QObject> m_window;
    QPointer<QObject> m_nativeWindow;
    quintptr m_nativeId;
    QString m_className;
    quint64 m_handle = 0;
    QString m_base;
    // Held while the window lives: how other processes tell a live record from a stale one.
    std::unique_ptr<FileLock> m_alive;
    QLocalServer* m_server = nullptr;
};

// Sends one request line to another process's window and waits (bounded) for its one-line reply.
QJsonObject requestRemote(const QString& socketPath, const QJsonObject& request)
{
    QJsonObject failed;
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // The path must leave room for sun_path's terminating zero, which the zeroed address supplies.
    if (path.size() >= static_cast<int>(sizeof(address.sun_path)))
        return failed;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed;
    QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
    line.append('\n');
    QByteArray received;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL) == line.size()) {
        QElapsedTimer clock;
        clock.start();
        char buffer[512];
        while (!received.contains('\n') && clock.elapsed() < kRequestTimeoutMs) {
            pollfd waiter{fd, POLLIN, 0};
            // Each wait gets only the time left, so the whole exchange stays within
            // kRequestTimeoutMs.
            const int ready = ::poll(&waiter, 1, static_cast<int>(kRequestTimeoutMs - clock.elapsed()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<int>(n));
        }
    }
    ::close(fd);
    // A timeout, a closed connection or a failed connect leaves no full line and gives an empty
    // object, which callers read as ok false.
    if (!received.contains('\n'))
        return failed;
    return QJsonDocument::fromJson(received.left(received.indexOf('\n'))).object();
}

// A record's owner is alive while it holds the lock file.
bool ownerAlive(const QString& base)
{
    FileLock probe(base + QStringLiteral(".lock"), O_RDWR);
    // The owner counts as alive only when the probe cannot take the lock and FileLock reports it
    // held elsewhere.
    return !probe.tryLock() && probe.heldElsewhere();
}

// What a dead owner left: its record, socket and lock, and the half-written record of an owner
// killed while it wrote one.
void removeStale(const QString& base)
{
    QFile::remove(base + QStringLiteral(".json"));
    QFile::remove(base + QStringLiteral(".sock"));
    QFile::remove(base + QStringLiteral(".lock"));
    const QFileInfo record(base + QStringLiteral(".json"));
    const QStringList pending
        = record.dir().entryList({record.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    for (const QString& name : pending)
        QFile::remove(record.dir().filePath(name));
}

// Registers every top-level window of the program when it is first shown, as Windows knows every
// window without being told.
class WindowWatcher : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only Show events of parentless QWindows count; returning false lets every event through
        // unchanged.
        if (event->type() != QEvent::Show || !watched->isWindowType() || watched->parent())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        const Qt::WindowType type = window->type();
        // Popups, tooltips and other window types are not registered; a window shown again gets
        // its existing handle back from RegisterWindow.
        if (type == Qt::Window || type == Qt::Dialog)
            RegisterWindow(window, static_cast<quintptr>(window->winId()), QStringLiteral("Qt5QWindowIcon"), window);
        return false;
    }
};

void watchWindows()
{
    QCoreApplication* application = QCoreApplication::instance();
    // The filter is parented to the application, so it lives as long as the application.
    application->installEventFilter(new WindowWatcher(application));
}

// Carries out a request for a handle: in this process directly (on the window's thread), else through
// the owner's socket.
QJsonObject request(HWND window, const QJsonObject& request)
{
    const quint64 value = reinterpret_cast<quintptr>(window);
    QPointer<WindowRegistration> local;
    {
        QMutexLocker lock(&registry().mutex);
        // A value that is not a known native id is taken as a handle itself.
        const quint64 handle = registry().handleByNativeId.value(value, value);
        local = registry().byHandle.value(handle);
    }
    if (local) {
        QJsonObject reply;
        if (local->thread() == QThread::currentThread()) {
            reply = local->perform(request);
        } else {
            // Blocks until the window's thread has run perform, so reply and request can be
            // captured by reference.
            QMetaObject::invokeMethod(
                local, [&] { reply = local->perform(request); }, Qt::BlockingQueuedConnection);
        }
        return reply;
    }
    // Without the tag bit the value is not a handle made here, and the empty reply reads as
    // failure.
    if ((value & kHandleTag) == 0)
        return QJsonObject();
    // Unpacks pid and sequence the way makeHandle packed them.
    const qint64 pid = static_cast<qint64>((value & ~kHandleTag) >> kPidShift);
    const QString base = windowsFolder() + QLatin1Char('/') + baseName(pid, value & kSeqMask);
    // A dead owner's socket is not tried.
    if (!ownerAlive(base))
        return QJsonObject();
    return requestRemote(base + QStringLiteral(".sock"), request);
}
} // namespace

// Runs watchWindows when the QCoreApplication is constructed.
Q_COREAPP_STARTUP_FUNCTION(watchWindows)

HWND RegisterWindow(QObject* window, quintptr nativeId, const QString& className, QObject* nativeWindow)
{
    if (!window) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    quint64 seq;
    {
        QMutexLocker lock(&registry().mutex);
        const auto known = registry().handleByNativeId.constFind(nativeId);
        // A native id whose registration still lives gets the same handle back; one whose
        // registration was destroyed is registered anew.
        if (known != registry().handleByNativeId.constEnd() && registry().byHandle.value(known.value())) {
            SetLastError(ERROR_SUCCESS);
            return reinterpret_cast<HWND>(static_cast<quintptr>(known.value()));
        }
        // Only the sequence number is taken under the lock; the registration is built outside it,
        // since building writes files and opens a socket.
        seq = ++registry().lastSeq;
    }
    auto* registration = new WindowRegistration(window, nativeWindow, nativeId, className, seq);
    // Goes with the window.
    registration->setParent(window);
    {
        QMutexLocker lock(&registry().mutex);
        // The destructor removes both entries again when the window destroys its registration.
        registry().byHandle.insert(registration->handle(), registration);
        registry().handleByNativeId.insert(nativeId, registration->handle());
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HWND>(static_cast<quintptr>(registration->handle()));
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    const QString wantedClass = className ? QString::fromWCharArray(className) : QString();
    const QString wantedTitle = windowName ? QString::fromWCharArray(windowName) : QString();
    const QDir folder(windowsFolder());
    // Records are tried in name order and the first match wins; a null class or title matches any.
    const QStringList records = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : records) {
        // Dropping the last five characters removes .json and leaves the file stem.
        const QString base = folder.filePath(name.left(name.size() - 5));
        if (!ownerAlive(base)) {
            // Records of dead owners are removed as the search passes them.
            removeStale(base);
            continue;
        }
        QFile file(base + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        // Both comparisons ignore case.
        if (className && record.value(QStringLiteral("className")).toString().compare(wantedClass, Qt::CaseInsensitive) != 0)
            continue;
        if (windowName && record.value(QStringLiteral("title")).toString().compare(wantedTitle, Qt::CaseInsensitive) != 0)
            continue;
        const quint64 handle = record.value(QStringLiteral("handle")).toString().toULongLong();
        SetLastError(ERROR_SUCCESS);
        return reinterpret_cast<HWND>(static_cast<quintptr>(handle));
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

BOOL ShowWindow(HWND window, int command)
{
    QJsonObject message;
    message.insert(kOp, kShow);
    message.insert(QStringLiteral("command"), command);
    const QJsonObject reply = WinSim::request(window, message);
    if (!reply.value(QStringLiteral("ok")).toBool()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Success returns the earlier visibility, so 0 can mean a hidden window as well as failure;
    // only failure sets ERROR_INVALID_HANDLE.
    return reply.value(QStringLiteral("wasVisible")).toBool() ? 1 : 0;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Q_UNUSED(wParam)
    Q_UNUSED(lParam)
    if (message != WM_CLOSE) {
        // Only WM_CLOSE is carried; wParam and lParam are ignored.
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    QJsonObject request;
    request.insert(kOp, kClose);
    if (!WinSim::request(window, request).value(QStringLiteral("ok")).toBool()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Returns as soon as the close is posted, not when the window has closed.
    return 1;
}

BOOL SetForegroundWindow(HWND window)
{
    QJsonObject message;
    message.insert(kOp, kForeground);
    const QJsonObject reply = request(window, message);
    // 1 when the owner carried out the raise and activation request.
    return reply.value(QStringLiteral("ok")).toBool() ? 1 : 0;
}
} // namespace WinSim

#include "Windows.moc"
