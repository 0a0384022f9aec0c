/*
 * Runs shared QAppTask objects on a fixed set of std::thread workers that take them from a FIFO
 * list under m_lock and sleep on m_wake while it is empty. addTask first tries to attach a new
 * task to an active or queued task asking for the same thing, keeping the follower alive in
 * m_joined until its leader has run. stop clears m_running, stops the active tasks, joins every
 * worker and drops whatever is still queued or joined. start must come before tasks can run.
 */
#include "Tasks/QTaskManager.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <QString>

#include "Log/Logger.h"
#include "Tasks/QAppTask.h"

namespace {
constexpr int kExceptionLevel = 5;
} // namespace

QTaskManager* QTaskManager::instance()
{
    static QTaskManager* manager = new QTaskManager; // kept until the process ends
    return manager;
}

void QTaskManager::start(int n)
{
    // Set before the threads exist, so a new worker's wait predicate does not see a stopped
    // manager and return at once.
    m_running = true;
    for (int i = 0; i < n; ++i)
        m_workers.emplace_back(&QTaskManager::work, this);
}

void QTaskManager::addTask(std::shared_ptr<QAppTask> task)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        connect(this, &QTaskManager::task_stop, task.get(), &QAppTask::onTaskStop);
        if (joinTask(task))
            return;
        // Told under the lock, so that no worker can take the task and report its first step before this.
        const std::size_t idleWorkers = m_workers.size() - std::min(m_workers.size(), m_active.size());
        if (m_tasks.size() >= idleWorkers)
            task->reportQueued();
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

bool QTaskManager::joinTask(const std::shared_ptr<QAppTask>& task)
{
    // join refuses once the other task has sent its outcome; the shared_ptr kept in m_joined keeps
    // the follower alive while the leader still points at it.
    const auto joined = [&](QAppTask* other) {
        if (!other->sameRequest(*task) || !other->join(task.get()))
            return false;
        m_joined.emplace(other, task);
        return true;
    };
    for (QAppTask* running : m_active) {
        if (joined(running))
            return true;
    }
    for (const std::shared_ptr<QAppTask>& queued : m_tasks) {
        if (joined(queued.get()))
            return true;
    }
    return false;
}

void QTaskManager::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = false;
        // Done under the lock: a worker removes a task from m_active only under that lock, so each
        // pointer here is still live.
        for (QAppTask* task : m_active)
            task->stop();
    }
    m_wake.notify_all();
    // Joined outside the lock, since a finishing worker needs m_lock to leave m_active.
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    // Workers have exited, so the tasks cleared here never run.
    std::lock_guard<std::mutex> guard(m_lock);
    m_tasks.clear();
    m_joined.clear();
}

void QTaskManager::setAfterRunHook(std::function<void(QAppTask&)> hook)
{
    m_afterRun = std::move(hook);
}

void QTaskManager::stopAll()
{
    emit task_stop();
}

void QTaskManager::work()
{
    for (;;) {
        std::shared_ptr<QAppTask> task;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // Once stopped, a worker returns even if tasks remain queued.
            m_wake.wait(guard, [this] { return !m_running || !m_tasks.empty(); });
            if (!m_running)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Added under the same lock that popped it, so stop cannot miss a task that has left
            // the queue.
            m_active.insert(task.get());
        }
        // A task that throws ends only itself.
        try {
            task->run();
        } catch (const std::exception& error) {
            Zorvik::logger::write(kExceptionLevel, __FILE__, __LINE__, L"install task failed: %s",
                QString::fromLocal8Bit(error.what()).toStdWString().c_str());
        } catch (...) {
            Zorvik::logger::write(kExceptionLevel, __FILE__, __LINE__, L"install task failed: unknown exception");
        }
        if (m_afterRun)
            m_afterRun(*task);
        std::vector<std::shared_ptr<QAppTask>> followers;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_active.erase(task.get());
            // The shared pointers are moved out so the followers are destroyed at the end of this
            // pass, not while m_lock is held.
            const auto range = m_joined.equal_range(task.get());
            for (auto it = range.first; it != range.second; ++it)
                followers.push_back(std::move(it->second));
            m_joined.erase(range.first, range.second);
        }
        // The tasks that joined it end with it; they go outside the lock, as it does.
    }
}
