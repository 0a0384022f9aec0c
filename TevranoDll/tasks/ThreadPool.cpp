#include "tasks/ThreadPool.h"

#include "log/ZorvikLogger.h"

#include <QString>

#include <exception>

namespace {
// Exists from program load; the pool itself is made on first use.
std::unique_ptr<ThreadPool> g_pool;

void logSwallowed(const QBaseTask* task, const QString& what)
{
    try {
        const char* type = task ? task->metaObject()->className() : "unknown task";
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"task %s threw: %s",
            QString::fromLatin1(type).toStdWString().c_str(), what.toStdWString().c_str());
    } catch (...) {
        // Nothing is left to report it with; the worker must live on.
    }
}
} // namespace

ThreadPool::ThreadPool(QObject* parent)
    : QObject(parent)
{
}

ThreadPool::~ThreadPool() = default;

ThreadPool* ThreadPool::instance()
{
    if (!g_pool)
        g_pool.reset(new ThreadPool);
    return g_pool.get();
}

void ThreadPool::start(int n)
{
    running = true;
    for (int i = 0; i < n; ++i)
        workers.push_back(std::make_unique<std::thread>(&ThreadPool::workerLoop, this));
}

void ThreadPool::enqueue(const std::shared_ptr<QBaseTask>& task)
{
    if (!task) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"null task refused");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(task);
    }
    condition.notify_one();
}

void ThreadPool::stop()
{
    {
        // Changed under the mutex so that no worker misses the wake-up between its test and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        for (const auto& task : active)
            task->requestStop();
    }
    condition.notify_all();
    for (auto& worker : workers) {
        if (worker->joinable())
            worker->join();
    }
    workers.clear();
}

void ThreadPool::workerLoop()
{
    for (;;) {
        std::shared_ptr<QBaseTask> task;
        try {
            {
                std::unique_lock<std::mutex> lock(mutex);
                condition.wait(lock, [this] { return !running || !tasks.empty(); });
                if (!running)
                    return;
                task = tasks.front();
                tasks.pop_front();
                active.push_back(task);
            }
            runTask(task);
            std::lock_guard<std::mutex> lock(mutex);
            active.remove(task);
        } catch (...) {
            // Only the pool's own bookkeeping gets here (run() is guarded below); the worker lives on.
            logSwallowed(task.get(), QStringLiteral("the pool's bookkeeping failed"));
        }
    }
}

void ThreadPool::runTask(const std::shared_ptr<QBaseTask>& task)
{
    // A failing task must not take the worker down; the next task runs.
    try {
        task->run();
    } catch (const std::exception& error) {
        logSwallowed(task.get(), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        logSwallowed(task.get(), QStringLiteral("an exception of unknown type"));
    }
}
