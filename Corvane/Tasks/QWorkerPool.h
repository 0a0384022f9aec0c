#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

// A general pool of worker threads for queued function objects.
class QWorkerPool
{
public:
    using Job = std::function<void()>;

    static QWorkerPool* instance();

    void start(int n);
    void stop();
    // Queues a job for the next free worker.
    void addJob(Job job);
    int busyCount() const { return m_busy; }

private:
    QWorkerPool() = default;
    void work();

    std::queue<Job> m_jobs;
    std::atomic<bool> m_running {false};
    std::condition_variable m_wake;
    std::mutex m_lock;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_busy {0};
};
