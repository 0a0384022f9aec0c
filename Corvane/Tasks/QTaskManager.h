#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QObject>

class QAppTask;

// Runs the install tasks the page asks for, in order of arrival, a few at a time.
class QTaskManager : public QObject
{
    Q_OBJECT

public:
    static QTaskManager* instance();

    void start(int n);
    void addTask(std::shared_ptr<QAppTask> task);
    // Ends the workers. Running tasks are told to stop (their downloads end, their installer waits end) and
    // joined; queued tasks never run.
    void stop();
    void stopAll();

signals:
    void task_stop();

private:
    QTaskManager() = default;
    void work();

    std::list<std::shared_ptr<QAppTask>> m_tasks;
    std::atomic<bool> m_running {false};
    std::condition_variable m_wake;
    std::mutex m_lock;
    std::vector<std::thread> m_workers;
    // The tasks the workers are running now, so that a stop reaches them.
    std::set<QAppTask*> m_active;
};
