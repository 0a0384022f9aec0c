#include "http/HttpManager.h"

#include "http/HttpReply.h"

#include <curl/curl.h>

namespace {
int g_instanceCount = 0;
std::mutex g_instanceCountMutex;
std::atomic<bool> g_stopping {false};
} // namespace

HttpManager::HttpManager()
{
    std::lock_guard<std::mutex> lock(g_instanceCountMutex);
    if (g_instanceCount <= 0) {
        curl_global_init(CURL_GLOBAL_ALL);
        qRegisterMetaType<ReplyPtr>("ReplyPtr");
    }
    ++g_instanceCount;
}

HttpManager::~HttpManager()
{
    // Joinable threads must not outlive the manager, even when the exit skipped stop().
    if (!m_workers.empty())
        stop();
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

bool HttpManager::isStopping()
{
    return g_stopping.load();
}

void HttpManager::start(int threadCount)
{
    g_stopping.store(false);
    m_running.store(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < threadCount; ++i)
        m_workers.push_back(std::make_unique<std::thread>(&HttpManager::workerLoop, this));
}

void HttpManager::stop()
{
    g_stopping.store(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running.store(false);
    }
    m_condition.notify_all();
    std::vector<std::unique_ptr<std::thread>> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& worker : workers) {
        if (worker->joinable())
            worker->join();
    }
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
            if (!m_running.load() && m_queue.isEmpty())
                return;
            request = m_queue.takeFirst();
        }
        request->perform();
    }
}
