#include "Tasks/QAppTask.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "core/AppConfig.h"
#include "core/FileSignature.h"
#include "http/HttpRequest.h"
#include "http/ResumeRecord.h"
#include "Log/Logger.h"
#include "RegistrySettings.h"

namespace {
constexpr int kStatusCommand = 18;
constexpr int kErrorLevel = 1;
constexpr int kInfoLevel = 3;
constexpr int kDownloadType = 2;
constexpr int kQueued = 1;
constexpr int kHttpOk = 200;
constexpr int kHttpPartial = 206;
constexpr int kHttpRangeNotSatisfiable = 416;
constexpr int kStartTimeoutMs = 30000;
constexpr int kStartAttempts = 5;
constexpr int kStartRetryMs = 200;
constexpr int kFinishSliceMs = 100;
constexpr int kSettleMs = 1000;
constexpr int kPollMs = 100;
constexpr qint64 kProgressIntervalMs = 1000;
// A stopped download is given this long to end before the task lets it go.
constexpr int kStopWaitMs = 5000;
// An installer that has not ended after this long is not waited for any more.
constexpr int kInstallWaitLimitMs = 30 * 60 * 1000;
const QString kUninstallKey
    = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kUnsignedPolicyKey = QStringLiteral("unsignedInstallerPolicy");
const QString kUnsignedPolicyAllow = QStringLiteral("allow");

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

qint64 tickCount()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A name that stays inside the download folder: one path element, not "." or "..".
bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

// Total size from "Content-Range: bytes */N"; -1 when absent.
qint64 rangeTotal(const HttpHeaderMap& headers)
{
    const QString range = headers.value(QStringLiteral("content-range"));
    const int slash = range.lastIndexOf(QLatin1Char('/'));
    bool ok = false;
    const qint64 total = slash < 0 ? -1 : range.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? total : -1;
}

// The whole file arrived: all of it, the rest of it after a resume, or the news that what was there is all.
bool downloadComplete(const HttpReply& reply, const QString& tmp)
{
    if (reply.resultCode() != 0)
        return false;
    if (reply.httpCode() == kHttpOk || reply.httpCode() == kHttpPartial)
        return true;
    if (reply.httpCode() == kHttpRangeNotSatisfiable) {
        const qint64 size = QFileInfo(tmp).size();
        return size > 0 && rangeTotal(reply.headers()) == size;
    }
    return false;
}

// An installer process that takes none of this program's open files along. The HTTP layer opens download files
// without close-on-exec, so a process started while another download runs would hold that file open for writing
// for as long as it lives, and the next installer could not be started from it ("Text file busy").
class InstallerProcess : public QProcess
{
public:
    InstallerProcess()
        : m_maxDescriptor(int(qBound(long(kFirstDescriptorToClose), ::sysconf(_SC_OPEN_MAX), kMaxDescriptors)))
    {
    }

protected:
    void setupChildProcess() override
    {
        // In the child, between fork and exec: the standard channels are in place, the rest goes at exec.
        for (int fd = kFirstDescriptorToClose; fd < m_maxDescriptor; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0)
                ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }

private:
    static constexpr int kFirstDescriptorToClose = 3;
    static constexpr long kMaxDescriptors = 65536;
    const int m_maxDescriptor;
};

// Keeps the process of an installer that outlived its wait to the end of the program: deleting it would end the
// installer. The list is never destroyed, so the processes stay reachable through exit.
void keepRunning(InstallerProcess* process)
{
    static std::mutex lock;
    static auto* running = new std::vector<InstallerProcess*>;
    const std::lock_guard<std::mutex> locker(lock);
    running->push_back(process);
}

// Built in one step: a name that holds "%2" must not take the place of the codes.
QString downloadFailedText(const QString& name, int code, int result)
{
    return QStringLiteral("下载失败:%1,httpCode:%2,resultCode:%3")
        .arg(name, QString::number(code), QString::number(result));
}

// The tasks that work on an installer file now, by its path.
struct RunningTasks
{
    std::mutex lock;
    std::condition_variable changed;
    std::map<QString, QAppTask*> byPath;
};

RunningTasks& runningTasks()
{
    static auto* tasks = new RunningTasks; // kept until the process ends
    return *tasks;
}

// What the progress rule of one download shares with the thread that runs the transfer.
struct ProgressState
{
    std::mutex lock;
    QAppTask* task = nullptr;
    QString name;
    std::function<qint64()> clock;
    qint64 last = 0;
};

} // namespace

QString attachmentFileName(const QString& url)
{
    const QUrl address(url);
    const QString key = QUrlQuery(address).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    if (key.isEmpty())
        return address.fileName(QUrl::FullyDecoded);
    const QString name = QUrlQuery(QUrl(key)).queryItemValue(QStringLiteral("attname"), QUrl::FullyDecoded);
    return name.isEmpty() ? address.fileName(QUrl::FullyDecoded) : name;
}

QAppTask::QAppTask(const Json::Value& param, QObject* parent)
    : QObject(parent)
    , m_id(JsonQt::asInt(param["id"]))
    , m_url(JsonQt::asQString(param["url"]))
    , m_softId(JsonQt::asQString(param["soft_id"]))
    , m_installWaitLimitMs(kInstallWaitLimitMs)
    , m_tickSource(tickCount)
{
}

QAppTask::QAppTask(const QString&, const QString&, QObject* parent)
    : QObject(parent)
    , m_installWaitLimitMs(kInstallWaitLimitMs)
    , m_tickSource(tickCount)
{
}

QAppTask::~QAppTask() = default;

void QAppTask::onTaskStop() { }

void QAppTask::stop()
{
    m_running = false;
    std::lock_guard<std::mutex> guard(m_replyLock);
    if (m_reply)
        m_reply->setState(HttpReply::Stopped);
}

void QAppTask::reportStatus(int status, double progress, const QString& msg)
{
    Json::Value param(Json::objectValue);
    param["status"] = status;
    param["progress"] = progress;
    param["msg"] = JsonQt::fromQString(msg);
    param["id"] = m_id;
    // Sent under the lock, so that a task joining now gets either this status as the latest or every later one.
    std::lock_guard<std::mutex> guard(m_followLock);
    m_lastStatus = param;
    if (status == Installed || status == Failed)
        m_ended = true;
    emit callbackMessage(kStatusCommand, param);
    for (QAppTask* follower : m_followers)
        follower->relay(param);
}

void QAppTask::relay(const Json::Value& status)
{
    Json::Value param = status;
    param["id"] = m_id;
    emit callbackMessage(kStatusCommand, param);
}

void QAppTask::reportQueued()
{
    reportStatus(Queued, 0, QStringLiteral("等待下载:%1").arg(m_url));
}

bool QAppTask::sameRequest(const QAppTask& other) const
{
    return other.m_url == m_url && other.m_softId.compare(m_softId, Qt::CaseInsensitive) == 0;
}

bool QAppTask::join(QAppTask* follower)
{
    return addFollower(follower);
}

bool QAppTask::addFollower(QAppTask* follower)
{
    std::lock_guard<std::mutex> guard(m_followLock);
    if (m_ended)
        return false;
    m_followers.push_back(follower);
    if (!m_lastStatus.isNull())
        follower->relay(m_lastStatus);
    return true;
}

void QAppTask::removeFollower(QAppTask* follower)
{
    std::lock_guard<std::mutex> guard(m_followLock);
    m_followers.erase(std::remove(m_followers.begin(), m_followers.end(), follower), m_followers.end());
}

QString QAppTask::installedProgram() const
{
    WinSim::RegistrySettings registry(kUninstallKey);
    registry.beginGroup(m_softId);
    QString path = registry.value(QStringLiteral("ExePath")).toString();
    registry.endGroup();
    path.remove(QLatin1Char('"'));
    return path;
}

QString QAppTask::installerPath() const
{
    const QString name = fileName(m_url);
    if (!isPlainFileName(name))
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QLatin1Char('/') + name;
}

void QAppTask::run()
{
    const QString path = installerPath();
    // A name that may not be used fails at once, touching no file.
    if (path.isEmpty()) {
        runAlone();
        return;
    }
    if (!claim(path))
        return;
    // Let go of the file however the run ends, so that no later task waits for it in vain.
    struct Release
    {
        QAppTask* task;
        const QString& path;
        ~Release() { task->release(path); }
    } release {this, path};
    runAlone();
}

bool QAppTask::claim(const QString& path)
{
    RunningTasks& running = runningTasks();
    std::unique_lock<std::mutex> guard(running.lock);
    for (;;) {
        const auto found = running.byPath.find(path);
        if (found == running.byPath.end()) {
            running.byPath.emplace(path, this);
            return true;
        }
        QAppTask* other = found->second;
        // The same request, not yet ended: one download and one installer serve both. One that has ended is
        // about to let the file go.
        if (sameRequest(*other) && other->addFollower(this)) {
            m_leader = other;
            while (m_leader && m_running)
                running.changed.wait_for(guard, std::chrono::milliseconds(kPollMs));
            if (m_leader)
                m_leader->removeFollower(this);
            m_leader = nullptr;
            return false;
        }
        // Another application whose installer has the same name: its turn comes when that one has let it go.
        if (!m_running)
            return false;
        running.changed.wait_for(guard, std::chrono::milliseconds(kPollMs));
    }
}

void QAppTask::release(const QString& path)
{
    RunningTasks& running = runningTasks();
    {
        std::lock_guard<std::mutex> guard(running.lock);
        running.byPath.erase(path);
        std::lock_guard<std::mutex> followGuard(m_followLock);
        for (QAppTask* follower : m_followers)
            follower->m_leader = nullptr;
        m_followers.clear();
    }
    running.changed.notify_all();
}

void QAppTask::runAlone()
{
    const QString installed = installedProgram();
    if (!installed.isEmpty() && QFile::exists(installed)) {
        reportStatus(Installed, 0, QStringLiteral("已安装:%1").arg(installed));
        QProcess::startDetached(installed, QStringList());
        return;
    }
    reportStatus(Downloading, 0, QStringLiteral("开始下载:%1").arg(m_url));
    QString path;
    if (download(path))
        install(path);
}

QString QAppTask::fileName(const QString& url)
{
    const int from = url.lastIndexOf(QLatin1String("http"), -1, Qt::CaseInsensitive);
    QString name = QUrl(from < 0 ? url : url.mid(from)).fileName(QUrl::FullyDecoded);
    qDebug() << "file name: " << name;
    const QString item = QUrlQuery(url).queryItemValue(QStringLiteral("attname"), QUrl::PrettyDecoded);
    if (!item.isEmpty())
        name = item;
    qDebug() << "attname: " << name;
    return name;
}

bool QAppTask::download(QString& path)
{
    const QString name = fileName(m_url);
    path = installerPath();
    // The server names the file; a name that would leave the download folder is not taken.
    if (path.isEmpty()) {
        Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__, L"download name refused: %s", wide(name).c_str());
        reportStatus(Failed, 0, downloadFailedText(name, 0, 0));
        return false;
    }
    QFile::remove(path);
    if (QFileInfo::exists(path))
        return true;

    const QString tmp = path + QStringLiteral(".tmp");
    qDebug() << "temp file path: " << tmp;

    HttpRequest request;
    request.setUrl(m_url);
    request.setDownloadFile(tmp);
    request.setFollowLocation(true);
    const ReplyPtr reply = request.send(kDownloadType, kQueued);
    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        m_reply = reply;
        if (!m_running)
            reply->setState(HttpReply::Stopped);
    }

    const auto progress = std::make_shared<ProgressState>();
    progress->task = this;
    progress->name = name;
    progress->clock = m_tickSource;
    const QMetaObject::Connection onProgress = connect(
        reply.get(), &HttpReply::progress, [progress](qlonglong cur, qlonglong total) {
            if (total <= 0)
                return;
            std::lock_guard<std::mutex> guard(progress->lock);
            const qint64 now = progress->clock();
            if (!progress->task || now - progress->last < kProgressIntervalMs)
                return;
            progress->last = now;
            progress->task->reportStatus(Downloading, double(cur) / double(total) * 100.0,
                QStringLiteral("正在下载:%1  %2-%3").arg(progress->name, QString::number(cur), QString::number(total)));
        });

    // The transfer may end before the connection exists, and the reply marks itself finished only after its
    // signal, so the wait ends on the reply's own flag, looked at on the signal and every poll. A stop of the
    // program ends it too, once the stopped transfer has ended or its time is up.
    QEventLoop loop;
    QElapsedTimer sinceStop;
    const auto check = [&] {
        if (reply->isFinished()) {
            loop.quit();
        } else if (!m_running) {
            if (!sinceStop.isValid())
                sinceStop.start();
            else if (sinceStop.elapsed() > kStopWaitMs)
                loop.quit();
        }
    };
    connect(reply.get(), &HttpReply::finished, &loop, check);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(kPollMs);
    if (!reply->isFinished())
        loop.exec();
    poll.stop();

    QObject::disconnect(onProgress);
    {
        std::lock_guard<std::mutex> guard(progress->lock);
        progress->task = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        m_reply.reset();
    }

    const bool finished = reply->isFinished();
    const int code = finished ? reply->httpCode() : 0;
    const int result = finished ? reply->resultCode() : 0;
    if (finished && downloadComplete(*reply, tmp)) {
        QFile::rename(tmp, path);
        qDebug() << "filem path: " << path;
        reportStatus(Downloaded, 100, QStringLiteral("下载完成:%1").arg(name));
        return true;
    }
    // Given up: the bytes go, and with them their record, which only a later download of them would read.
    QFile::remove(tmp);
    ResumeRecord::remove(tmp);
    reportStatus(Failed, 0, downloadFailedText(name, code, result));
    return false;
}

void QAppTask::install(const QString& path)
{
    const QString name = fileName(m_url);

    // Vistrel runs elevated, and so does whatever it starts: only an installer the platform trusts runs,
    // unless the settings allow unsigned ones.
    if (fileSignatureStatus(path) != 0) {
        const bool allowed
            = AppConfig::getString(kUnsignedPolicyKey).compare(kUnsignedPolicyAllow, Qt::CaseInsensitive) == 0;
        Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__,
            allowed ? L"unsigned installer allowed: %s" : L"unsigned installer refused: %s", wide(path).c_str());
        if (!allowed) {
            reportStatus(Failed, 0, QStringLiteral("安装失败:%1").arg(name));
            return;
        }
    }
    // A downloaded file carries no execute permission here; on Windows it needs none.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);

    // Not deleted while the installer may still run: deleting it would end the installer.
    auto* process = new InstallerProcess;
    // Another thread's process may hold the file for the moment between its fork and its exec: try again.
    bool started = false;
    for (int attempt = 1;; ++attempt) {
        process->start(path, {QStringLiteral("astart")}, QIODevice::ReadWrite);
        started = process->waitForStarted(kStartTimeoutMs);
        if (started || attempt >= kStartAttempts || process->error() != QProcess::FailedToStart || !m_running)
            break;
        QThread::msleep(kStartRetryMs);
    }
    if (!started) {
        reportStatus(Failed, 0, QStringLiteral("安装失败:%1").arg(process->errorString()));
        delete process;
        return;
    }
    reportStatus(Installing, 0, QStringLiteral("正在安装:%1").arg(name));

    QElapsedTimer waited;
    waited.start();
    while (!process->waitForFinished(kFinishSliceMs) && m_running && process->state() != QProcess::NotRunning
        && waited.elapsed() < m_installWaitLimitMs) { }
    const bool ended = process->state() == QProcess::NotRunning;
    if (ended) {
        delete process;
    } else {
        keepRunning(process);
        Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__, L"installer still running: %s", wide(path).c_str());
    }

    if (!sleepUnlessStopped(kSettleMs))
        return;
    const QString installed = installedProgram();
    if (!installed.isEmpty() && QFile::exists(installed))
        reportStatus(Installed, 0, QStringLiteral("安装完成:%1").arg(name));
    else
        reportStatus(Failed, 0, QStringLiteral("安装失败:%1").arg(name));
}

bool QAppTask::sleepUnlessStopped(int milliseconds)
{
    QElapsedTimer slept;
    slept.start();
    while (m_running && slept.elapsed() < milliseconds)
        QThread::msleep(kPollMs);
    return m_running;
}
