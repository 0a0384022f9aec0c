#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "http/HttpReply.h"
#include "Json/QValue.h"

// The second file-name rule: the "attname" of the address held in the item "key"; nothing calls it.
QString attachmentFileName(const QString& url);

// Installs one application the page picked: started when it is already installed, otherwise its installer is
// downloaded into the download folder, checked, run with "astart" and the registry looked at again. Every step
// goes to the page as a status message (command 18) with the task's id; a task that waits for a worker says so
// with a status of its own.
//
// One task at a time works on one installer file. A task that asks for what a task is already doing or waiting to
// do (the same address and application) joins it: it gets that task's latest status at once and every later one,
// under its own id, and ends with it. A task of another application whose installer has the same file name waits
// for the running one to end.
class QAppTask : public QObject
{
    Q_OBJECT

public:
    // The status values of the messages.
    enum Status { Downloading = 1, Downloaded = 2, Installing = 3, Installed = 4, Failed = 5, Queued = 6 };

    // param: {"id": number, "url": text, "soft_id": text}.
    explicit QAppTask(const Json::Value& param, QObject* parent = nullptr);
    QAppTask(const QString& ignored1, const QString& ignored2, QObject* parent = nullptr);
    ~QAppTask() override;

    // The whole job, on a task worker.
    void run();
    // Ends the task early from any thread: its download is stopped and its waits end. The installer, if one
    // runs, is left to finish on its own.
    void stop();

    void reportStatus(int status, double progress, const QString& msg);
    // Status 6: the task waits for a worker.
    void reportQueued();
    // True when other asks for the same installer of the same application.
    bool sameRequest(const QAppTask& other) const;
    // Makes follower a part of this task, as one that joins it on a worker does; false once this task has sent
    // its outcome, when a new request is a new task.
    bool join(QAppTask* follower);
    bool download(QString& path);
    void install(const QString& path);
    static QString fileName(const QString& url);

    int id() const { return m_id; }
    QString url() const { return m_url; }
    QString softId() const { return m_softId; }

    // How long the task waits for an installer before it looks at the registry anyway.
    void setInstallWaitLimit(int milliseconds) { m_installWaitLimitMs = milliseconds; }
    // The clock in milliseconds that paces the download's progress reports (a steady clock unless set); it is
    // read on the transfer's thread, just before the report that it lets through.
    void setTickSource(std::function<qint64()> source) { m_tickSource = std::move(source); }

signals:
    void callbackMessage(int cmd, QValue param);

public slots:
    void onTaskStop();

private:
    // The program the uninstall entry of soft_id names, as a path here; empty when there is none.
    QString installedProgram() const;
    // Where the installer goes; empty when the address names no file that may be put there.
    QString installerPath() const;
    // The whole job, once this task has its installer file to itself.
    void runAlone();
    // Takes the installer file for this task: true when it is this task's to work on, false when the task
    // joined a running one (which has ended now) or was stopped while it waited.
    bool claim(const QString& path);
    void release(const QString& path);
    // With the lock of the running tasks held; false as join says.
    bool addFollower(QAppTask* follower);
    void removeFollower(QAppTask* follower);
    void relay(const Json::Value& status);
    // False when the program stops meanwhile.
    bool sleepUnlessStopped(int milliseconds);

    std::atomic<bool> m_running {true};
    int m_id = 0;
    QString m_url;
    QString m_softId;
    int m_installWaitLimitMs;
    std::function<qint64()> m_tickSource;
    std::mutex m_replyLock;
    ReplyPtr m_reply;
    // The tasks that joined this one, and the last status it sent, for one that joins later.
    std::mutex m_followLock;
    std::vector<QAppTask*> m_followers;
    Json::Value m_lastStatus;
    // Its outcome (installed or failed) is sent: nothing joins it any more.
    bool m_ended = false;
    // The task this one joined, while it runs; guarded by the lock of the running tasks.
    QAppTask* m_leader = nullptr;
};
