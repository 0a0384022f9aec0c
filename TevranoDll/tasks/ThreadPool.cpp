#include "tasks/ThreadPool.h"

namespace {
// Exists from program load; the pool itself is made on first use.
std::unique_ptr<ThreadPool> g_pool;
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
        try {
            std::shared_ptr<QBaseTask> task;
            {
                std::unique_lock<std::mutex> lock(mutex);
                condition.wait(lock, [this] { return !running || !tasks.empty(); });
                if (!running)
                    return;
                task = tasks.front();
                tasks.pop_front();
            }
            task->run();
        } catch (...) {
            // A failing task must not take the worker down; the next task runs.
        }
    }
}
