#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QObject>

class QAppTask;

// Runs the install tasks the page asks for, in order of arrival, a few at a time. A task that has to wait for a
// worker says so (QAppTask::Queued); one that asks for what a queued or running task is doing joins that task
// instead of waiting for a worker of its own, so that one request installs once.
class QTaskManager : public QObject
{
    Q_OBJECT

public:
    static QTaskManager* instance();

    void start(int n);
    void addTask(std::shared_ptr<QAppTask> task);
    // Ends the workers. Running tasks are told to stop (their downloads end, their installer waits end) and
    // joined; queued tasks never run, not even after a later start.
    void stop();
    void stopAll();
    // Called on the worker once a task has run, before the manager lets it go, so that a test can hold a task
    // whose outcome is sent. Set it only while no worker runs.
    void setAfterRunHook(std::function<void(QAppTask&)> hook);

signals:
    void task_stop();

private:
    QTaskManager() = default;
    void work();
    // With the lock held: whether a queued or running task took task in.
    bool joinTask(const std::shared_ptr<QAppTask>& task);

    std::list<std::shared_ptr<QAppTask>> m_tasks;
    std::atomic<bool> m_running {false};
    std::condition_variable m_wake;
    std::mutex m_lock;
    std::vector<std::thread> m_workers;
    // The tasks the workers are running now, so that a stop reaches them.
    std::set<QAppTask*> m_active;
    // The tasks that joined another, kept until the one they joined has run.
    std::multimap<QAppTask*, std::shared_ptr<QAppTask>> m_joined;
    std::function<void(QAppTask&)> m_afterRun;
};
