#pragma once

#include "tasks/QBaseTask.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The process-wide pool that runs tasks strictly in order of arrival on its worker threads. Whatever a task
// throws is logged and swallowed: the worker goes on with the next task.
// stop() must run before the pool is destroyed: the destructor neither stops nor joins.
class ThreadPool : public QObject
{
    Q_OBJECT
public:
    explicit ThreadPool(QObject* parent = nullptr);
    ~ThreadPool() override;

    // The process-wide pool, made on the first call (not guarded against a concurrent first call).
    static ThreadPool* instance();

    // Starts n workers; a second call would add further workers under the same flag.
    void start(int n);
    // Queues the task at the back and wakes one worker; a task queued before start() waits for the workers.
    // A null task is refused.
    void enqueue(const std::shared_ptr<QBaseTask>& task);
    // Asks the running tasks to stop and joins every worker; tasks still queued (and tasks queued later)
    // never run.
    void stop();
    // True between start() and stop().
    bool isRunning() const { return running; }

private:
    void workerLoop();
    void runTask(const std::shared_ptr<QBaseTask>& task);

    std::list<std::shared_ptr<QBaseTask>> tasks;
    // Tasks whose run() is under way, so that stop() can ask them to end.
    std::list<std::shared_ptr<QBaseTask>> active;
    std::atomic<bool> running {false};
    std::condition_variable condition;
    std::mutex mutex;
    std::vector<std::unique_ptr<std::thread>> workers;
};
