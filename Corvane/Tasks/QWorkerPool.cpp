/*
 * Runs queued Job callables in arrival order on a fixed set of std::thread workers that sleep on
 * m_wake until the queue has work or the pool stops. stop joins every worker; jobs still in m_jobs
 * remain queued.
 */
#include "Tasks/QWorkerPool.h"

#include <exception>

#include <QString>

#include "Log/Logger.h"

namespace {
constexpr int kExceptionLevel = 5;
} // namespace

QWorkerPool* QWorkerPool::instance()
{
    static QWorkerPool* pool = new QWorkerPool; // kept until the process ends
    return pool;
}

void QWorkerPool::start(int n)
{
    m_running = true;
    for (int i = 0; i < n; ++i)
        m_workers.emplace_back(&QWorkerPool::work, this);
}

void QWorkerPool::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Changed under the lock so a worker between its predicate check and its wait cannot miss
        // the notify.
        m_running = false;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
}

void QWorkerPool::addJob(Job job)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_jobs.push(std::move(job));
    }
    m_wake.notify_one();
}

void QWorkerPool::work()
{
    for (;;) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_wake.wait(guard, [this] { return !m_running || !m_jobs.empty(); });
        // Returns even when jobs are still queued.
        if (!m_running)
            return;
        ++m_busy;
        Job job = std::move(m_jobs.front());
        m_jobs.pop();
        // Released before the job runs so other workers and addJob are not held up by it.
        guard.unlock();
        // A job that throws ends only itself: the worker logs what it caught and takes the next one.
        try {
            job();
        } catch (const std::exception& error) {
            Zorvik::logger::write(kExceptionLevel, __FILE__, __LINE__, L"worker job failed: %s",
                QString::fromLocal8Bit(error.what()).toStdWString().c_str());
        } catch (...) {
            Zorvik::logger::write(kExceptionLevel, __FILE__, __LINE__, L"worker job failed: unknown exception");
        }
        --m_busy;
    }
}
