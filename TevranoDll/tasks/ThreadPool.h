#pragma once

#include "tasks/QBaseTask.h"

#include <QObject>

#include <memory>
#include <thread>
#include <vector>

// The process-wide pool that runs tasks strictly in order of arrival on its worker threads. Whatever a task
// throws is logged and swallowed: the worker goes on with the next task.
// The pool ends its workers on every way out: stop() at the normal exit, the destructor when an exit skipped it.
class ThreadPool : public QObject
{
    Q_OBJECT
public:
    // How long a stop waits for the running tasks to end once asked to.
    static constexpr int kStopGraceMs = 5000;

    explicit ThreadPool(QObject* parent = nullptr);
    // Stops the pool when stop() has not run, so that no joinable worker outlives it.
    ~ThreadPool() override;

    // The process-wide pool, made on the first call (not guarded against a concurrent first call).
    static ThreadPool* instance();

    // Starts n workers; a second call would add further workers under the same flag.
    void start(int n);
    // Queues the task at the back and wakes one worker; a task queued before start() waits for the workers.
    // A null task is refused.
    void enqueue(const std::shared_ptr<QBaseTask>& task);
    // Asks the running tasks to stop and joins every worker that has ended within graceMs; tasks still queued
    // (and tasks queued later) never run. A worker whose task has not ended by then is left to finish it on its
    // own and end (the calling worker too, when a task stops its own pool): it keeps what it uses alive.
    void stop(int graceMs = kStopGraceMs);
    // True between start() and stop().
    bool isRunning() const;

private:
    struct State;
    static void workerLoop(const std::shared_ptr<State>& state);
    static void runTask(const std::shared_ptr<QBaseTask>& task);

    // What the workers share with the pool; a worker left running holds its own reference.
    std::shared_ptr<State> state;
    std::vector<std::unique_ptr<std::thread>> workers;
};
