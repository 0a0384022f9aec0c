#include "tasks/ThreadPool.h"

#include "log/ZorvikLogger.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <set>

namespace {
// Exists from program load; the pool itself is made on first use.
std::unique_ptr<ThreadPool> g_pool;

QString taskType(const QBaseTask* task)
{
    return QString::fromLatin1(task ? task->metaObject()->className() : "unknown task");
}

void logSwallowed(const QBaseTask* task, const QString& what)
{
    try {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"task %s threw: %s",
            taskType(task).toStdWString().c_str(), what.toStdWString().c_str());
    } catch (...) {
        // Nothing is left to report it with; the worker must live on.
    }
}
} // namespace

struct ThreadPool::State
{
    std::list<std::shared_ptr<QBaseTask>> tasks;
    // Tasks whose run() is under way, so that a stop can ask them to end.
    std::list<std::shared_ptr<QBaseTask>> active;
    std::atomic<bool> running {false};
    std::condition_variable condition;
    // Wakes a stop when a worker has left its loop.
    std::condition_variable workerEnded;
    std::mutex mutex;
    // Workers that have left their loop and may be joined at once.
    std::set<std::thread::id> ended;
};

ThreadPool::ThreadPool(QObject* parent)
    : QObject(parent)
    , state(std::make_shared<State>())
{
}

ThreadPool::~ThreadPool()
{
    // An exit() from anywhere skips the normal way out; a joinable worker destroyed here would abort the process.
    stop();
    // A worker left running holds the state: the queued tasks must not wait for it to let them go.
    std::list<std::shared_ptr<QBaseTask>> queued;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        queued.swap(state->tasks);
    }
}

ThreadPool* ThreadPool::instance()
{
    if (!g_pool)
        g_pool.reset(new ThreadPool);
    return g_pool.get();
}

void ThreadPool::start(int n)
{
    state->running = true;
    for (int i = 0; i < n; ++i)
        workers.push_back(std::make_unique<std::thread>(&ThreadPool::workerLoop, state));
}

void ThreadPool::enqueue(const std::shared_ptr<QBaseTask>& task)
{
    if (!task) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"null task refused");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->tasks.push_back(task);
    }
    state->condition.notify_one();
}

bool ThreadPool::isRunning() const
{
    return state->running;
}

void ThreadPool::stop(int graceMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, graceMs));
    std::vector<std::unique_ptr<std::thread>> stopping;
    {
        // Changed under the mutex so that no worker misses the wake-up between its test and its wait.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->running = false;
        for (const auto& task : state->active)
            task->requestStop();
        stopping.swap(workers);
    }
    state->condition.notify_all();
    if (stopping.empty())
        return;

    // A task that stops its own pool runs on one of these workers, which cannot wait for itself.
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::unique_ptr<std::thread>> leftRunning;
    QStringList stillRunning;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        const auto allEnded = [&] {
            return std::all_of(stopping.begin(), stopping.end(), [&](const std::unique_ptr<std::thread>& worker) {
                return worker->get_id() == self || state->ended.count(worker->get_id()) > 0;
            });
        };
        state->workerEnded.wait_until(lock, deadline, allEnded);
        for (auto& worker : stopping) {
            if (state->ended.erase(worker->get_id()) == 0)
                leftRunning.push_back(std::move(worker));
        }
        for (const auto& task : state->active)
            stillRunning << taskType(task.get());
    }
    for (auto& worker : stopping) {
        if (worker)
            worker->join();
    }
    // Each keeps the state and its task alive until its run() returns, then leaves its loop and ends.
    for (auto& worker : leftRunning)
        worker->detach();
    if (!stillRunning.isEmpty()) {
        Zorvik::logger::write(Zorvik::logger::Warning, __FILE__, __LINE__,
            L"stopped the pool with tasks that did not end within %d ms, left to end on their own: %s", graceMs,
            stillRunning.join(QStringLiteral(", ")).toStdWString().c_str());
    }
}

void ThreadPool::workerLoop(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::shared_ptr<QBaseTask> task;
        try {
            {
                std::unique_lock<std::mutex> lock(state->mutex);
                state->condition.wait(lock, [&] { return !state->running || !state->tasks.empty(); });
                if (!state->running) {
                    state->ended.insert(std::this_thread::get_id());
                    state->workerEnded.notify_all();
                    return;
                }
                task = state->tasks.front();
                state->tasks.pop_front();
                state->active.push_back(task);
            }
            runTask(task);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->active.remove(task);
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
