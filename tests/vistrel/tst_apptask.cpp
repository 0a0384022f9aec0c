#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include "http/HttpRequest.h"
#include "http/ResumeRecord.h"
#include "RegistrySettings.h"
#include "ReturnsWithin.h"
#include "Tasks/QAppTask.h"
#include "Tasks/QTaskManager.h"
#include "TestMachine.h"
#include "TestServices.h"
#include "TestSupport.h"
#include "Trust.h"
#include "VistrelTests.h"

namespace {
struct Status
{
    int cmd = 0;
    int id = 0;
    int status = 0;
    double progress = 0;
    QString msg;
    quint64 order = 0; // place among the statuses of every task, in the order they were sent
    qint64 tick = 0; // the last reading of the task's clock on the thread that sent it
};

std::atomic<quint64> statusesSent {0};

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The task's clock as the test hands it out: the reading is kept for the thread that took it, so that a report
// sent right after it on that thread carries the time that let it through.
thread_local qint64 lastTick = 0;
qint64 recordedTick()
{
    lastTick = nowMs();
    return lastTick;
}

// Collects a task's status messages on whatever thread sends them.
class StatusLog
{
public:
    void watch(QAppTask* task)
    {
        QObject::connect(
            task, &QAppTask::callbackMessage, task,
            [this](int cmd, QValue param) {
                Status status;
                status.cmd = cmd;
                status.id = JsonQt::asInt(param["id"]);
                status.status = JsonQt::asInt(param["status"]);
                status.progress = param["progress"].asDouble();
                status.msg = JsonQt::asQString(param["msg"]);
                status.order = ++statusesSent;
                status.tick = lastTick;
                std::lock_guard<std::mutex> guard(m_lock);
                m_statuses.append(status);
            },
            Qt::DirectConnection);
    }
    QList<Status> all() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_statuses;
    }
    // Statuses without the download progress messages.
    QList<Status> steps() const
    {
        QList<Status> steps;
        for (const Status& status : all()) {
            if (!status.msg.startsWith(QStringLiteral("正在下载:")))
                steps << status;
        }
        return steps;
    }
    bool has(int status) const
    {
        for (const Status& s : all()) {
            if (s.status == status)
                return true;
        }
        return false;
    }

private:
    mutable std::mutex m_lock;
    QList<Status> m_statuses;
};

Json::Value taskParam(int id, const QString& url, const QString& softId)
{
    Json::Value param(Json::objectValue);
    param["id"] = id;
    param["url"] = JsonQt::fromQString(url);
    param["soft_id"] = JsonQt::fromQString(softId);
    return param;
}

QByteArray installerBytes()
{
    return TestSupport::readFile(TestSupport::binDir() + QStringLiteral("/app-installer.sh"));
}

// Whether pid is a process this program started (and has not reaped): an ended installer's number may go to
// another process.
bool isOwnChild(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.size() > 1 && fields[1].toLongLong() == ::getpid();
}

// Ends an installer that the task left running; false while it has not recorded its start yet.
bool endInstallers(const TestMachine& machine, const QString& program)
{
    bool found = false;
    for (const QJsonObject& entry : machine.journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == program) {
            const auto pid = pid_t(entry.value(QStringLiteral("pid")).toInt());
            if (isOwnChild(pid))
                ::kill(pid, SIGKILL);
            found = true;
        }
    }
    return found;
}

int installerRuns(const TestMachine& machine, const QString& program)
{
    int runs = 0;
    for (const QJsonObject& entry : machine.journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == program)
            ++runs;
    }
    return runs;
}

// Holds the worker that ran one task, once the task has sent its outcome and before the manager lets it go,
// until the gate opens.
class AfterRunGate
{
public:
    explicit AfterRunGate(const QAppTask* task)
        : m_task(task)
    {
    }
    void pass(const QAppTask& task)
    {
        if (&task != m_task)
            return;
        std::unique_lock<std::mutex> lock(m_lock);
        m_holding = true;
        m_changed.wait(lock, [this] { return m_open; });
        m_holding = false;
    }
    bool holding() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_holding;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    const QAppTask* const m_task;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_open = false;
};

// Lets go of whatever a row holds however the row ends (held answers, installers that never end, tasks held
// once they have run) and then ends the task workers, so that a failed check costs its own message and not a
// wait for a hold. Declared after the row's tasks and logs, it goes before them: no worker reports into a log
// that is gone. The companion's own stop leaves a running installer alone; the installers named here end.
class RowHolds
{
public:
    RowHolds(TestServices& services, const TestMachine& machine)
        : m_services(services)
        , m_machine(machine)
    {
    }
    ~RowHolds()
    {
        for (const std::shared_ptr<AfterRunGate>& gate : m_gates)
            gate->open();
        if (!m_services.releaseStalls())
            qWarning("the held answers were not let go");
        for (const QString& program : m_installers)
            endInstallers(m_machine, program);
        QTaskManager::instance()->stop();
        QTaskManager::instance()->setAfterRunHook({});
    }
    RowHolds(const RowHolds&) = delete;
    RowHolds& operator=(const RowHolds&) = delete;

    // Holds task once it has run; set before the workers start.
    std::shared_ptr<AfterRunGate> holdAfterRun(const QAppTask* task)
    {
        auto gate = std::make_shared<AfterRunGate>(task);
        m_gates.push_back(gate);
        QTaskManager::instance()->setAfterRunHook([gate](QAppTask& ran) { gate->pass(ran); });
        return gate;
    }
    // An installer of the row that never ends by itself.
    void holdsInstaller(const QString& program) { m_installers << program; }

private:
    TestServices& m_services;
    const TestMachine& m_machine;
    std::vector<std::shared_ptr<AfterRunGate>> m_gates;
    QStringList m_installers;
};
} // namespace

class AppTaskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void fileNameRule_data();
    void fileNameRule();
    void installSendsEveryStepInOrder();
    void downloadOutcomes_data();
    void downloadOutcomes();
    void nameFromServerStaysInDownloadFolder_data();
    void nameFromServerStaysInDownloadFolder();
    void unsignedInstallerIsNotStarted_data();
    void unsignedInstallerIsNotStarted();
    void installedApplicationIsStarted();
    void installWaitIsBounded();
    void stopEndsStalledDownload_data();
    void stopEndsStalledDownload();
    void stopEndsInstallerWait();
    void statusTextsKeepPercentSignsOfNames_data();
    void statusTextsKeepPercentSignsOfNames();
    void sameApplicationTwiceInstallsOnce_data();
    void sameApplicationTwiceInstallsOnce();
    void sameInstallerNameWaitsItsTurn();
    void requestAfterOutcomeIsANewTask_data();
    void requestAfterOutcomeIsANewTask();
    void tasksLeftAtAStopNeverRun();

private:
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<TestMachine> m_machine;
    QByteArray m_oldPrograms;
    QByteArray m_oldConfigHome;
    QString downloads() const { return m_services->homeDir() + QStringLiteral("/Downloads"); }
    QString appUrl(const QString& path) const { return m_services->url(QStringLiteral("apphost")) + path; }
};

void AppTaskTest::initTestCase()
{
    m_services = std::make_unique<TestServices>();
    QVERIFY2(m_services->start(), qPrintable(m_services->errorString()));
    // The installer's wrapper finds the stand-in installer there (this test is not beside it).
    m_oldPrograms = qgetenv("WINSIM_PROGRAMS");
    qputenv("WINSIM_PROGRAMS", QFile::encodeName(TestSupport::binDir()));
    // The download folder is the one of the services' home folder.
    m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_services->homeDir() + QStringLiteral("/.config")));
    HttpRequest::globalInit();
}

void AppTaskTest::cleanupTestCase()
{
    HttpRequest::globalCleanup();
    if (m_oldPrograms.isNull())
        qunsetenv("WINSIM_PROGRAMS");
    else
        qputenv("WINSIM_PROGRAMS", m_oldPrograms);
    if (m_oldConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
    m_services.reset();
}

void AppTaskTest::init()
{
    m_machine = std::make_unique<TestMachine>();
    QVERIFY(m_machine->isValid());
    QVERIFY(WinSim::Trust::trustFile(TestSupport::binDir() + QStringLiteral("/app-installer.sh")));
    QDir(downloads()).removeRecursively();
    QVERIFY(QDir().mkpath(downloads()));
}

void AppTaskTest::cleanup()
{
    QVERIFY(m_services->clearFaults());
    // A test that failed half way leaves no worker running into the next one.
    QTaskManager::instance()->stop();
    m_machine.reset();
}

void AppTaskTest::fileNameRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("attname behind another item") << "http://h/get?key=1&attname=app.exe"
                                                 << "app.exe";
    QTest::newRow("name in the path") << "http://h/files/app.exe"
                                      << "app.exe";
    QTest::newRow("attname right after the question mark") << "http://h/files/real.exe?attname=app.exe"
                                                           << "real.exe";
    QTest::newRow("address inside another") << "http://h/jump?to=https://x/y/inner.exe"
                                            << "inner.exe";
    QTest::newRow("encoded name") << "http://h/files/%E5%AE%89%E8%A3%85.exe"
                                  << "安装.exe";
}

void AppTaskTest::fileNameRule()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(QAppTask::fileName(url), name);
}

void AppTaskTest::installSendsEveryStepInOrder()
{
    // About three seconds of download at 150 bytes a second: progress comes at most once a second.
    QVERIFY(m_services->addFault({{QStringLiteral("service"), QStringLiteral("apphost")},
        {QStringLiteral("path"), QStringLiteral("/apps/Lumen-setup\\.exe")},
        {QStringLiteral("kind"), QStringLiteral("throttle")}, {QStringLiteral("rate"), 150}}));
    const QString url = appUrl(QStringLiteral("/apps/Lumen-setup.exe"));
    QAppTask task(taskParam(7, url, QStringLiteral("Lumen")));
    task.setTickSource(recordedTick);
    StatusLog log;
    log.watch(&task);
    task.run();

    const QList<Status> steps = log.steps();
    QCOMPARE(steps.size(), 4);
    QCOMPARE(steps[0].status, 1);
    QCOMPARE(steps[0].msg, QStringLiteral("开始下载:") + url);
    QCOMPARE(steps[1].status, 2);
    QCOMPARE(steps[1].progress, 100.0);
    QCOMPARE(steps[1].msg, QStringLiteral("下载完成:Lumen-setup.exe"));
    QCOMPARE(steps[2].status, 3);
    QCOMPARE(steps[2].msg, QStringLiteral("正在安装:Lumen-setup.exe"));
    QCOMPARE(steps[3].status, 4);
    QCOMPARE(steps[3].msg, QStringLiteral("安装完成:Lumen-setup.exe"));
    for (const Status& status : log.all()) {
        QCOMPARE(status.cmd, 18);
        QCOMPARE(status.id, 7);
    }

    QList<Status> progress;
    for (const Status& status : log.all()) {
        if (status.msg.startsWith(QStringLiteral("正在下载:")))
            progress << status;
    }
    QVERIFY2(progress.size() >= 2, qPrintable(QString::number(progress.size())));
    const int size = installerBytes().size();
    for (int i = 0; i < progress.size(); ++i) {
        QCOMPARE(progress[i].status, 1);
        QVERIFY(progress[i].msg.endsWith(QStringLiteral("-%1").arg(size)));
        // At most one report a second by the task's own clock: the bytes come ten times a second.
        if (i > 0)
            QVERIFY2(progress[i].tick - progress[i - 1].tick >= 1000,
                qPrintable(QStringLiteral("reports %1 and %2 went out %3 ms apart")
                               .arg(i)
                               .arg(i + 1)
                               .arg(progress[i].tick - progress[i - 1].tick)));
    }

    // The installer ran with "astart" and registered the application.
    const QString installer = downloads() + QStringLiteral("/Lumen-setup.exe");
    QCOMPARE(TestSupport::readFile(installer), installerBytes());
    QVERIFY(!QFileInfo::exists(installer + QStringLiteral(".tmp")));
    bool started = false;
    for (const QJsonObject& entry : m_machine->journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == QLatin1String("Lumen-setup.exe")) {
            QCOMPARE(entry.value(QStringLiteral("arguments")).toArray(), QJsonArray {QStringLiteral("astart")});
            started = true;
        }
    }
    QVERIFY(started);
}

void AppTaskTest::downloadOutcomes_data()
{
    // What is already in the ".tmp" file when the download starts, and what the task must make of it.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("partialBytes"); // -1: no partial file; the whole installer's length: all of it
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("lastAnswer");
    QTest::addColumn<QString>("failure");
    const int whole = installerBytes().size();
    QTest::newRow("fresh") << "/apps/Lumen-setup.exe" << -1 << true << 200 << QString();
    QTest::newRow("resumed: 206") << "/apps/Lumen-setup.exe" << 100 << true << 206 << QString();
    QTest::newRow("already whole: 416") << "/apps/Lumen-setup.exe" << whole << true << 416 << QString();
    QTest::newRow("redirected") << "/go/Lumen-setup.exe" << -1 << true << 200 << QString();
    QTest::newRow("not found") << "/missing/Lumen-setup.exe" << -1 << false << 404
                               << QStringLiteral("下载失败:Lumen-setup.exe,httpCode:404,resultCode:0");
}

void AppTaskTest::downloadOutcomes()
{
    QFETCH(QString, path);
    QFETCH(int, partialBytes);
    QFETCH(bool, success);
    QFETCH(int, lastAnswer);
    QFETCH(QString, failure);
    const QString file = downloads() + QStringLiteral("/Lumen-setup.exe");
    if (partialBytes >= 0) {
        // What an earlier, interrupted download of this program leaves: the first bytes and their record, with
        // the Last-Modified the host sends for the installer.
        const QString partial = file + QStringLiteral(".tmp");
        HttpRequest request;
        request.setUrl(appUrl(path));
        ResumeRecord record;
        record.url = QString::fromUtf8(request.fullUrl());
        record.lastModified = TestSupport::httpDateOf(TestSupport::binDir() + QStringLiteral("/app-installer.sh"));
        record.total = installerBytes().size();
        QVERIFY(TestSupport::writeFile(partial, installerBytes().left(partialBytes)));
        QVERIFY(record.save(partial));
    }

    const int before = m_services->requests(QStringLiteral("apphost")).size();
    QAppTask task(taskParam(1, appUrl(path), QStringLiteral("Lumen")));
    StatusLog log;
    log.watch(&task);
    QString result;
    QCOMPARE(task.download(result), success);
    QCOMPARE(result, file);
    // A held answer is logged only when its hold ends, which may be after the task has given up on it.
    const auto lastAnswered = [&] {
        const QList<QJsonObject> answered = m_services->requests(QStringLiteral("apphost"));
        return answered.size() > before ? answered.last().value(QStringLiteral("status")).toInt() : 0;
    };
    QTRY_COMPARE_WITH_TIMEOUT(lastAnswered(), lastAnswer, TestSupport::waitMs());
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".tmp")));
    if (success) {
        QCOMPARE(TestSupport::readFile(file), installerBytes());
        QCOMPARE(log.steps().last().msg, QStringLiteral("下载完成:Lumen-setup.exe"));
    } else {
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(log.steps().last().status, 5);
        QCOMPARE(log.steps().last().msg, failure);
    }
}

void AppTaskTest::nameFromServerStaysInDownloadFolder_data()
{
    QTest::addColumn<QString>("attname");
    QTest::newRow("parent folder") << QStringLiteral("../evil-setup.exe");
    QTest::newRow("backslashes") << QStringLiteral("..\\evil-setup.exe");
    QTest::newRow("folder itself") << QStringLiteral("..");
}

void AppTaskTest::nameFromServerStaysInDownloadFolder()
{
    QFETCH(QString, attname);
    const int before = m_services->requests(QStringLiteral("apphost")).size();
    QAppTask task(taskParam(3, appUrl(QStringLiteral("/download?key=1&attname=")) + attname, QStringLiteral("Evil")));
    StatusLog log;
    log.watch(&task);
    task.run();
    QCOMPARE(log.steps().size(), 2);
    QCOMPARE(log.steps().last().status, 5);
    QCOMPARE(log.steps().last().msg, QStringLiteral("下载失败:%1,httpCode:0,resultCode:0").arg(attname));
    QCOMPARE(m_services->requests(QStringLiteral("apphost")).size(), before);
    QVERIFY(!QFileInfo::exists(m_services->homeDir() + QStringLiteral("/evil-setup.exe")));
    QVERIFY(!QFileInfo::exists(m_services->homeDir() + QStringLiteral("/evil-setup.exe.tmp")));
    QVERIFY(m_machine->journal(QStringLiteral("program.start")).isEmpty());
}

void AppTaskTest::unsignedInstallerIsNotStarted_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<bool>("runs");
    QTest::newRow("refused by default") << QString() << false;
    QTest::newRow("allowed by the settings") << QStringLiteral("allow") << true;
}

void AppTaskTest::unsignedInstallerIsNotStarted()
{
    QFETCH(QString, policy);
    QFETCH(bool, runs);
    QVERIFY(m_services->setConfigValue(QStringLiteral("unsignedInstallerPolicy"), policy));
    QAppTask task(taskParam(5, appUrl(QStringLiteral("/unsigned/Corrin-setup.exe")), QStringLiteral("Corrin")));
    StatusLog log;
    log.watch(&task);
    task.run();
    QVERIFY(m_services->setConfigValue(QStringLiteral("unsignedInstallerPolicy"), QStringLiteral("refuse")));

    QCOMPARE(log.steps().last().status, runs ? 4 : 5);
    QCOMPARE(log.steps().last().msg,
        runs ? QStringLiteral("安装完成:Corrin-setup.exe") : QStringLiteral("安装失败:Corrin-setup.exe"));
    QCOMPARE(log.has(3), runs);
    const QVector<QJsonObject> checks = m_machine->journal(QStringLiteral("trust.verify"));
    QCOMPARE(checks.size(), 1);
    QVERIFY(checks.first().value(QStringLiteral("result")).toDouble() != 0);
    QCOMPARE(m_machine->journal(QStringLiteral("program.start")).isEmpty(), !runs);
}

void AppTaskTest::installedApplicationIsStarted()
{
    // First install, then ask again: the registered program is started, nothing is downloaded.
    const QString url = appUrl(QStringLiteral("/apps/Brisa-setup.exe"));
    {
        QAppTask task(taskParam(2, url, QStringLiteral("Brisa")));
        task.run();
    }
    const int requests = m_services->requests(QStringLiteral("apphost")).size();
    QAppTask again(taskParam(2, url, QStringLiteral("Brisa")));
    StatusLog log;
    log.watch(&again);
    again.run();
    QCOMPARE(log.all().size(), 1);
    QCOMPARE(log.all().first().status, 4);
    QVERIFY(log.all().first().msg.startsWith(QStringLiteral("已安装:")));
    QVERIFY(log.all().first().msg.endsWith(QStringLiteral("/Brisa/Brisa.exe")));
    QCOMPARE(m_services->requests(QStringLiteral("apphost")).size(), requests);
    const auto programStarted = [this] {
        for (const QJsonObject& entry : m_machine->journal(QStringLiteral("program.start"))) {
            if (entry.value(QStringLiteral("program")).toString() == QLatin1String("Brisa.exe"))
                return entry.value(QStringLiteral("arguments")).toArray().isEmpty();
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(programStarted(), TestSupport::waitMs());
}

void AppTaskTest::installWaitIsBounded()
{
    // An installer that never ends is waited for only as long as the limit says.
    QVERIFY(TestSupport::writeFile(downloads() + QStringLiteral("/Hang-setup.exe.json"), "{\"hang\": true}"));
    QAppTask task(taskParam(4, appUrl(QStringLiteral("/apps/Hang-setup.exe")), QStringLiteral("Hang")));
    task.setInstallWaitLimit(500);
    StatusLog log;
    log.watch(&task);
    RowHolds holds(*m_services, *m_machine);
    holds.holdsInstaller(QStringLiteral("Hang-setup.exe"));
    task.run();
    QCOMPARE(log.steps().last().status, 5);
    QCOMPARE(log.steps().last().msg, QStringLiteral("安装失败:Hang-setup.exe"));
    QTRY_VERIFY_WITH_TIMEOUT(endInstallers(*m_machine, QStringLiteral("Hang-setup.exe")), TestSupport::waitMs());
}

void AppTaskTest::stopEndsStalledDownload_data()
{
    // The fault that holds the download far beyond the wait, so that only the stop can end it.
    QTest::addColumn<QJsonObject>("fault");
    // Every answer brings one byte and is then held until the test lets it go. The transfer's stall limit ends
    // each attempt after a few seconds, but each brings a byte more.
    QTest::newRow("stalled") << QJsonObject {{QStringLiteral("kind"), QStringLiteral("stall")},
        {QStringLiteral("after"), 1}, {QStringLiteral("seconds"), TestServices::HeldSeconds}};
    // A byte a second, never slow enough for the stall limit: the whole installer would take minutes.
    QTest::newRow("flowing") << QJsonObject {
        {QStringLiteral("kind"), QStringLiteral("throttle")}, {QStringLiteral("rate"), 1}};
}

void AppTaskTest::stopEndsStalledDownload()
{
    QFETCH(QJsonObject, fault);
    fault.insert(QStringLiteral("service"), QStringLiteral("apphost"));
    fault.insert(QStringLiteral("path"), QStringLiteral("/apps/Slow-setup\\.exe"));
    QVERIFY(m_services->addFault(fault));
    auto task = std::make_shared<QAppTask>(
        taskParam(8, appUrl(QStringLiteral("/apps/Slow-setup.exe")), QStringLiteral("Slow")));
    StatusLog log;
    log.watch(task.get());
    RowHolds holds(*m_services, *m_machine);
    QTaskManager::instance()->start(1);
    QTaskManager::instance()->addTask(task);
    // The first bytes are there, with the record that would let a later download continue them.
    const QString partial = downloads() + QStringLiteral("/Slow-setup.exe.tmp");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ResumeRecord::pathFor(partial)) || log.has(5), TestSupport::waitMs());
    QVERIFY(!log.has(5));

    QVERIFY2(TestSupport::returnsWithin([] { QTaskManager::instance()->stop(); }, TestSupport::waitMs(),
                 [this] { m_services->clearFaults(); }),
        "the stop waited for the held download");
    QCOMPARE(log.steps().last().status, 5);
    QVERIFY(log.steps().last().msg.startsWith(QStringLiteral("下载失败:Slow-setup.exe")));
    // The task gave the download up: nothing of it stays for the user to find.
    QCOMPARE(
        QDir(downloads()).entryList({QStringLiteral("Slow-setup*")}, QDir::AllEntries | QDir::Hidden), QStringList());
}

void AppTaskTest::stopEndsInstallerWait()
{
    QVERIFY(TestSupport::writeFile(downloads() + QStringLiteral("/Stuck-setup.exe.json"), "{\"hang\": true}"));
    auto task = std::make_shared<QAppTask>(
        taskParam(9, appUrl(QStringLiteral("/apps/Stuck-setup.exe")), QStringLiteral("Stuck")));
    StatusLog log;
    log.watch(task.get());
    RowHolds holds(*m_services, *m_machine);
    holds.holdsInstaller(QStringLiteral("Stuck-setup.exe"));
    QTaskManager::instance()->start(1);
    QTaskManager::instance()->addTask(task);
    QTRY_VERIFY_WITH_TIMEOUT(log.has(3) || log.has(5), TestSupport::waitMs());
    QVERIFY(log.has(3));
    const auto installerRuns = [this] {
        for (const QJsonObject& entry : m_machine->journal(QStringLiteral("program.start"))) {
            if (entry.value(QStringLiteral("program")).toString() == QLatin1String("Stuck-setup.exe"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(installerRuns(), TestSupport::waitMs());

    // The installer runs until the test ends it, and the task's own limit on the wait is far longer than the
    // test's: only the stop can end the wait.
    QVERIFY2(TestSupport::returnsWithin([] { QTaskManager::instance()->stop(); }, TestSupport::waitMs(),
                 [this] { endInstallers(*m_machine, QStringLiteral("Stuck-setup.exe")); }),
        "the stop waited for the installer");
    // The installer is left to finish on its own.
    bool alive = false;
    for (const QJsonObject& entry : m_machine->journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == QLatin1String("Stuck-setup.exe"))
            alive = ::kill(pid_t(entry.value(QStringLiteral("pid")).toInt()), 0) == 0;
    }
    QVERIFY(alive);
}

void AppTaskTest::statusTextsKeepPercentSignsOfNames_data()
{
    // A file name that holds placeholders of the text it is put into.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("progress");
    QTest::newRow("failed download") << "/missing/%251%252%253-setup.exe"
                                     << QStringList {QStringLiteral(
                                            "5 下载失败:%1%2%3-setup.exe,httpCode:404,resultCode:0")}
                                     << false;
    QTest::newRow("progress and install")
        << "/apps/%252-%253-setup.exe"
        << QStringList {QStringLiteral("2 下载完成:%2-%3-setup.exe"), QStringLiteral("3 正在安装:%2-%3-setup.exe"),
               QStringLiteral("4 安装完成:%2-%3-setup.exe")}
        << true;
}

void AppTaskTest::statusTextsKeepPercentSignsOfNames()
{
    QFETCH(QString, path);
    QFETCH(QStringList, steps);
    QFETCH(bool, progress);
    // Slow enough for progress messages: about two seconds.
    QVERIFY(m_services->addFault(
        {{QStringLiteral("service"), QStringLiteral("apphost")}, {QStringLiteral("path"), QStringLiteral("/apps/.*")},
            {QStringLiteral("kind"), QStringLiteral("throttle")}, {QStringLiteral("rate"), 200}}));
    const QString url = appUrl(path);
    QAppTask task(taskParam(11, url, QStringLiteral("%2-%3")));
    StatusLog log;
    log.watch(&task);
    task.run();

    QStringList seen;
    for (const Status& status : log.steps())
        seen << QStringLiteral("%1 %2").arg(QString::number(status.status), status.msg);
    QCOMPARE(seen, QStringList {QStringLiteral("1 开始下载:") + url} + steps);
    if (!progress)
        return;
    const QRegularExpression progressText(
        QStringLiteral("^正在下载:%2-%3-setup\\.exe  \\d+-%1$").arg(installerBytes().size()));
    int progressMessages = 0;
    for (const Status& status : log.all()) {
        if (status.msg.startsWith(QStringLiteral("正在下载:"))) {
            QVERIFY2(progressText.match(status.msg).hasMatch(), qPrintable(status.msg));
            ++progressMessages;
        }
    }
    QVERIFY2(progressMessages > 0, "no progress message");
}

void AppTaskTest::sameApplicationTwiceInstallsOnce_data()
{
    // behindHeldTask: the one worker runs a task whose download the test holds, so both requests wait for it.
    QTest::addColumn<int>("secondId");
    QTest::addColumn<bool>("behindHeldTask");
    QTest::newRow("another id") << 13 << false;
    QTest::newRow("the same id") << 12 << false;
    QTest::newRow("waiting for a worker") << 13 << true;
}

void AppTaskTest::sameApplicationTwiceInstallsOnce()
{
    // Asked for twice at once: one download and one installer serve both, and both hear how it ended.
    QFETCH(int, secondId);
    QFETCH(bool, behindHeldTask);
    QVERIFY(m_services->addFault({{QStringLiteral("service"), QStringLiteral("apphost")},
        {QStringLiteral("path"), QStringLiteral("/apps/Lumen-setup\\.exe")},
        {QStringLiteral("kind"), QStringLiteral("throttle")}, {QStringLiteral("rate"), 300}}));
    std::shared_ptr<QAppTask> held;
    StatusLog heldLog;
    if (behindHeldTask) {
        QVERIFY(m_services->addFault({{QStringLiteral("service"), QStringLiteral("apphost")},
            {QStringLiteral("path"), QStringLiteral("/apps/Slow-setup\\.exe")},
            {QStringLiteral("kind"), QStringLiteral("hold")}, {QStringLiteral("seconds"), TestServices::HeldSeconds}}));
        held = std::make_shared<QAppTask>(
            taskParam(16, appUrl(QStringLiteral("/apps/Slow-setup.exe")), QStringLiteral("Slow")));
        heldLog.watch(held.get());
    }
    const QString url = appUrl(QStringLiteral("/apps/Lumen-setup.exe"));
    const auto requests = [this] {
        return m_services->requests(QStringLiteral("apphost"), QStringLiteral("/apps/Lumen-setup.exe")).size();
    };
    const int requestsBefore = requests();
    auto first = std::make_shared<QAppTask>(taskParam(12, url, QStringLiteral("Lumen")));
    auto second = std::make_shared<QAppTask>(taskParam(secondId, url, QStringLiteral("lumen")));
    StatusLog firstLog;
    StatusLog secondLog;
    firstLog.watch(first.get());
    secondLog.watch(second.get());
    RowHolds holds(*m_services, *m_machine);
    const auto ended = [](const StatusLog& log) { return log.has(4) || log.has(5); };
    if (behindHeldTask) {
        QTaskManager::instance()->start(1);
        QTaskManager::instance()->addTask(held);
        QTRY_VERIFY_WITH_TIMEOUT(heldLog.has(1), TestSupport::waitMs());
    } else {
        QTaskManager::instance()->start(3);
    }
    QTaskManager::instance()->addTask(first);
    QTaskManager::instance()->addTask(second);
    if (behindHeldTask) {
        // Both say at once that they wait; the second never waits for a worker of its own.
        for (const StatusLog* log : {&firstLog, &secondLog}) {
            QCOMPARE(log->all().size(), 1);
            QCOMPARE(log->all().first().status, 6);
            QCOMPARE(log->all().first().msg, QStringLiteral("等待下载:") + url);
        }
        QVERIFY(m_services->releaseStalls());
    }
    QTRY_VERIFY_WITH_TIMEOUT(ended(firstLog) && ended(secondLog) && (!held || ended(heldLog)), TestSupport::waitMs());
    QTaskManager::instance()->stop();
    // Only a task that has to wait says so.
    QCOMPARE(firstLog.has(6), behindHeldTask);
    QCOMPARE(secondLog.has(6), behindHeldTask);

    for (const StatusLog* log : {&firstLog, &secondLog}) {
        QCOMPARE(log->steps().last().status, 4);
        QCOMPARE(log->steps().last().msg, QStringLiteral("安装完成:Lumen-setup.exe"));
    }
    for (const Status& status : firstLog.all())
        QCOMPARE(status.id, 12);
    for (const Status& status : secondLog.all())
        QCOMPARE(status.id, secondId);
    QCOMPARE(requests() - requestsBefore, 1);
    int installers = 0;
    for (const QJsonObject& entry : m_machine->journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == QLatin1String("Lumen-setup.exe"))
            ++installers;
    }
    QCOMPARE(installers, 1);
    QCOMPARE(TestSupport::readFile(downloads() + QStringLiteral("/Lumen-setup.exe")), installerBytes());
}

void AppTaskTest::sameInstallerNameWaitsItsTurn()
{
    // Two applications whose installers have one name: the second starts when the first has ended, so neither
    // finds the other's file half written or gone. (The stand-in installer registers "Lumen" only.)
    QVERIFY(m_services->addFault({{QStringLiteral("service"), QStringLiteral("apphost")},
        {QStringLiteral("path"), QStringLiteral("/apps/Lumen-setup\\.exe")},
        {QStringLiteral("kind"), QStringLiteral("throttle")}, {QStringLiteral("rate"), 300}}));
    auto first = std::make_shared<QAppTask>(
        taskParam(14, appUrl(QStringLiteral("/apps/Lumen-setup.exe")), QStringLiteral("Lumen")));
    auto second = std::make_shared<QAppTask>(
        taskParam(15, appUrl(QStringLiteral("/go/Lumen-setup.exe")), QStringLiteral("Umbra")));
    StatusLog firstLog;
    StatusLog secondLog;
    firstLog.watch(first.get());
    secondLog.watch(second.get());
    RowHolds holds(*m_services, *m_machine);
    QTaskManager::instance()->start(3);
    QTaskManager::instance()->addTask(first);
    // Asked for once the first is under way.
    QTRY_VERIFY_WITH_TIMEOUT(firstLog.has(1), TestSupport::waitMs());
    QTaskManager::instance()->addTask(second);
    const auto ended = [](const StatusLog& log) { return log.has(4) || log.has(5); };
    QTRY_VERIFY_WITH_TIMEOUT(ended(firstLog) && ended(secondLog), TestSupport::waitMs());
    QTaskManager::instance()->stop();

    // The second began after the first had ended; each downloaded and ran its own installer.
    QVERIFY2(firstLog.all().last().order < secondLog.all().first().order, "the two tasks overlapped");
    for (const StatusLog* log : {&firstLog, &secondLog}) {
        QStringList seen;
        for (const Status& status : log->steps())
            seen << QStringLiteral("%1 %2").arg(
                QString::number(status.status), status.msg.section(QLatin1Char(':'), 0, 0));
        QCOMPARE(seen,
            QStringList({QStringLiteral("1 开始下载"), QStringLiteral("2 下载完成"), QStringLiteral("3 正在安装"),
                log == &firstLog ? QStringLiteral("4 安装完成") : QStringLiteral("5 安装失败")}));
    }
    int installers = 0;
    for (const QJsonObject& entry : m_machine->journal(QStringLiteral("program.start"))) {
        if (entry.value(QStringLiteral("program")).toString() == QLatin1String("Lumen-setup.exe"))
            ++installers;
    }
    QCOMPARE(installers, 2);
}

void AppTaskTest::requestAfterOutcomeIsANewTask_data()
{
    // faults: what makes the first install end as outcome says.
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("outcomeText");
    const QJsonObject notFound {{QStringLiteral("service"), QStringLiteral("apphost")},
        {QStringLiteral("path"), QStringLiteral("/apps/Lumen-setup\\.exe")},
        {QStringLiteral("kind"), QStringLiteral("status")}, {QStringLiteral("code"), 404}};
    QTest::newRow("failed") << QJsonArray {notFound} << 5
                            << QStringLiteral("下载失败:Lumen-setup.exe,httpCode:404,resultCode:0");
    QTest::newRow("installed") << QJsonArray() << 4 << QStringLiteral("安装完成:Lumen-setup.exe");
}

void AppTaskTest::requestAfterOutcomeIsANewTask()
{
    // A click after a finished install, failed or not, starts a fresh one, even while the worker of the finished
    // task has not let it go yet.
    QFETCH(QJsonArray, faults);
    QFETCH(int, outcome);
    QFETCH(QString, outcomeText);
    for (const QJsonValue& fault : faults)
        QVERIFY(m_services->addFault(fault.toObject()));
    const QString url = appUrl(QStringLiteral("/apps/Lumen-setup.exe"));
    const auto requests = [this] {
        return m_services->requests(QStringLiteral("apphost"), QStringLiteral("/apps/Lumen-setup.exe")).size();
    };
    const QString installer = QStringLiteral("Lumen-setup.exe");
    const int requestsBefore = requests();
    auto first = std::make_shared<QAppTask>(taskParam(21, url, QStringLiteral("Lumen")));
    auto again = std::make_shared<QAppTask>(taskParam(21, url, QStringLiteral("Lumen")));
    StatusLog firstLog;
    StatusLog againLog;
    firstLog.watch(first.get());
    againLog.watch(again.get());
    RowHolds holds(*m_services, *m_machine);
    const std::shared_ptr<AfterRunGate> gate = holds.holdAfterRun(first.get());
    // One worker for the held task, one for whatever comes next.
    QTaskManager::instance()->start(2);
    QTaskManager::instance()->addTask(first);
    QTRY_VERIFY_WITH_TIMEOUT(gate->holding(), TestSupport::waitMs());
    QCOMPARE(firstLog.steps().last().status, outcome);
    QCOMPARE(firstLog.steps().last().msg, outcomeText);
    // The host logs an answer once it has gone out, which may be after the task has read it.
    QTRY_COMPARE_WITH_TIMEOUT(requests() - requestsBefore, 1, TestSupport::waitMs());

    // What ended the first is gone: the host serves the installer and the application is not installed.
    QVERIFY(m_services->clearFaults());
    WinSim::RegistrySettings uninstall(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
    uninstall.remove(QStringLiteral("Lumen"));
    QCOMPARE(uninstall.status(), QSettings::NoError);
    const int installersBefore = installerRuns(*m_machine, installer);
    QTaskManager::instance()->addTask(again);
    const auto ended = [](const StatusLog& log) { return log.has(4) || log.has(5); };
    QTRY_VERIFY_WITH_TIMEOUT(ended(againLog), TestSupport::waitMs());

    // It downloaded and installed on its own while the first was still held.
    QVERIFY(gate->holding());
    QStringList seen;
    for (const Status& status : againLog.steps())
        seen << QStringLiteral("%1 %2").arg(QString::number(status.status), status.msg);
    // As one text, so that a failure shows what came instead.
    const QStringList expected {QStringLiteral("1 开始下载:") + url, QStringLiteral("2 下载完成:Lumen-setup.exe"),
        QStringLiteral("3 正在安装:Lumen-setup.exe"), QStringLiteral("4 安装完成:Lumen-setup.exe")};
    QCOMPARE(seen.join(QStringLiteral(" | ")), expected.join(QStringLiteral(" | ")));
    QCOMPARE(installerRuns(*m_machine, installer), installersBefore + 1);
    QTRY_COMPARE_WITH_TIMEOUT(requests() - requestsBefore, 2, TestSupport::waitMs());
}

void AppTaskTest::tasksLeftAtAStopNeverRun()
{
    // Tasks still waiting for a worker when the manager stops, one queued and one that joined it, are dropped: a
    // later start runs only what is asked for after it.
    QVERIFY(m_services->addFault({{QStringLiteral("service"), QStringLiteral("apphost")},
        {QStringLiteral("path"), QStringLiteral("/apps/Slow-setup\\.exe")},
        {QStringLiteral("kind"), QStringLiteral("hold")}, {QStringLiteral("seconds"), TestServices::HeldSeconds}}));
    const QString leftUrl = appUrl(QStringLiteral("/go/Lumen-setup.exe"));
    const auto leftRequests = [this] {
        return m_services->requests(QStringLiteral("apphost"), QStringLiteral("/go/Lumen-setup.exe")).size();
    };
    const int leftRequestsBefore = leftRequests();
    auto held = std::make_shared<QAppTask>(
        taskParam(16, appUrl(QStringLiteral("/apps/Slow-setup.exe")), QStringLiteral("Slow")));
    auto queued = std::make_shared<QAppTask>(taskParam(15, leftUrl, QStringLiteral("Umbra")));
    auto joined = std::make_shared<QAppTask>(taskParam(17, leftUrl, QStringLiteral("umbra")));
    auto later = std::make_shared<QAppTask>(
        taskParam(12, appUrl(QStringLiteral("/apps/Lumen-setup.exe")), QStringLiteral("Lumen")));
    StatusLog heldLog;
    StatusLog queuedLog;
    StatusLog joinedLog;
    StatusLog laterLog;
    heldLog.watch(held.get());
    queuedLog.watch(queued.get());
    joinedLog.watch(joined.get());
    laterLog.watch(later.get());
    RowHolds holds(*m_services, *m_machine);
    QTaskManager::instance()->start(1);
    QTaskManager::instance()->addTask(held);
    QTRY_VERIFY_WITH_TIMEOUT(heldLog.has(1), TestSupport::waitMs());
    QTaskManager::instance()->addTask(queued);
    QTaskManager::instance()->addTask(joined);
    // Both wait: the one for the worker, the other for the one it joined.
    for (const StatusLog* log : {&queuedLog, &joinedLog}) {
        QCOMPARE(log->all().size(), 1);
        QCOMPARE(log->all().first().status, 6);
    }
    QVERIFY2(TestSupport::returnsWithin([] { QTaskManager::instance()->stop(); }, TestSupport::waitMs(),
                 [this] { m_services->releaseStalls(); }),
        "the stop waited for the held download");

    // One worker takes tasks in order of arrival: once what is asked for after the start has ended, anything
    // left over from before the stop would have run first.
    QTaskManager::instance()->start(1);
    QTaskManager::instance()->addTask(later);
    const auto ended = [](const StatusLog& log) { return log.has(4) || log.has(5); };
    QTRY_VERIFY_WITH_TIMEOUT(ended(laterLog), TestSupport::waitMs());
    QCOMPARE(laterLog.steps().last().status, 4);
    QTaskManager::instance()->stop();
    for (const StatusLog* log : {&queuedLog, &joinedLog}) {
        QStringList seen;
        for (const Status& status : log->all())
            seen << QStringLiteral("%1 %2").arg(QString::number(status.status), status.msg);
        QCOMPARE(seen.join(QStringLiteral(" | ")), QStringLiteral("6 等待下载:") + leftUrl);
    }
    QCOMPARE(leftRequests() - leftRequestsBefore, 0);
}

QObject* createAppTaskTest()
{
    return new AppTaskTest;
}

#include "tst_apptask.moc"
