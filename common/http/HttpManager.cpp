#include "http/HttpManager.h"

#include "http/HttpConnectionCache.h"
#include "http/HttpReply.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <QtGlobal>

#include <curl/curl.h>

namespace {
// More than the workers, so that every worker finds its host's connection again.
constexpr int kIdleHandles = 8;

int g_instanceCount = 0;
std::mutex g_instanceCountMutex;
std::atomic<bool> g_aborting {false};
} // namespace

HttpManager::HttpManager()
{
    {
        std::lock_guard<std::mutex> lock(g_instanceCountMutex);
        if (g_instanceCount <= 0) {
            curl_global_init(CURL_GLOBAL_ALL);
            qRegisterMetaType<ReplyPtr>("ReplyPtr");
        }
        ++g_instanceCount;
    }
    m_connections = std::make_unique<HttpConnectionCache>(kIdleHandles);
}

HttpManager::~HttpManager()
{
    // Joinable threads must not outlive the manager, even when the exit skipped stop().
    if (!m_workers.empty())
        stop();
    // Kept connections go before libcurl's global state.
    m_connections.reset();
    std::lock_guard<std::mutex> lock(g_instanceCountMutex);
    --g_instanceCount;
    if (g_instanceCount <= 0)
        curl_global_cleanup();
}

HttpManager* HttpManager::instance()
{
    static std::unique_ptr<HttpManager> manager(new HttpManager);
    return manager.get();
}

bool HttpManager::isAborting()
{
    return g_aborting.load();
}

HttpConnectionCache& HttpManager::connections()
{
    return *m_connections;
}

void HttpManager::start(int threadCount)
{
    g_aborting.store(false);
    m_running.store(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < threadCount; ++i) {
        ++m_liveWorkers;
        m_workers.push_back(std::make_unique<std::thread>(&HttpManager::workerLoop, this));
    }
}

void HttpManager::stop(int graceMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, graceMs));
    std::vector<std::unique_ptr<std::thread>> workers;
    {
        // Changed under the mutex so that no waiting worker misses it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running.store(false);
        workers.swap(m_workers);
    }
    m_condition.notify_all();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_workerEnded.wait_until(lock, deadline, [this] { return m_liveWorkers == 0; })) {
            // Past the grace period: running transfers end at their next progress report, queued ones at once.
            g_aborting.store(true);
        }
    }
    for (auto& worker : workers) {
        if (worker->joinable())
            worker->join();
    }
    g_aborting.store(false);
}

void HttpManager::enqueue(const std::shared_ptr<HTTP::IRequest>& request)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.append(request);
    }
    m_condition.notify_one();
}

void HttpManager::workerLoop()
{
    for (;;) {
        std::shared_ptr<HTTP::IRequest> request;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return !m_queue.isEmpty() || !m_running.load(); });
            if (!m_running.load() && m_queue.isEmpty()) {
                --m_liveWorkers;
                m_workerEnded.notify_all();
                return;
            }
            request = m_queue.takeFirst();
        }
        // A request that throws must not take the process down; the worker goes on with the next one.
        try {
            request->perform();
        } catch (const std::exception& error) {
            qCritical("HTTP worker: a request ended with an exception, dropped: %s", error.what());
        } catch (...) {
            qCritical("HTTP worker: a request ended with an unknown exception, dropped");
        }
    }
}
