#include "Tasks/QTaskManager.h"

#include <exception>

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
    m_running = true;
    for (int i = 0; i < n; ++i)
        m_workers.emplace_back(&QTaskManager::work, this);
}

void QTaskManager::addTask(std::shared_ptr<QAppTask> task)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        connect(this, &QTaskManager::task_stop, task.get(), &QAppTask::onTaskStop);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void QTaskManager::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = false;
        for (QAppTask* task : m_active)
            task->stop();
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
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
            m_wake.wait(guard, [this] { return !m_running || !m_tasks.empty(); });
            if (!m_running)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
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
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_active.erase(task.get());
        }
    }
}
