#pragma once

#include "http/IRequest.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QList>
#include <QObject>

class HttpConnectionCache;

// The process-wide pool of HTTP worker threads. Requests run in order of arrival, each outside the lock.
class HttpManager : public QObject
{
    Q_OBJECT
public:
    // How long a stop lets queued and running requests go on before it ends them.
    static constexpr int kStopGraceMs = 3000;

    static HttpManager* instance();
    ~HttpManager() override;

    void start(int threadCount);
    // Lets the workers run what is queued and running, then joins them. Whatever has not ended after graceMs is
    // ended (result 42, nothing left waits on a stalled server); requests still queued then end at once.
    void stop(int graceMs = kStopGraceMs);
    void enqueue(const std::shared_ptr<HTTP::IRequest>& request);

    // True while a stop past its grace period ends the transfers: they abandon their attempts.
    static bool isAborting();

    // Open connections of finished transfers, for the next transfer to the same host.
    HttpConnectionCache& connections();

private:
    HttpManager();
    void workerLoop();

    QList<std::shared_ptr<HTTP::IRequest>> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::condition_variable m_workerEnded;
    std::vector<std::unique_ptr<std::thread>> m_workers;
    int m_liveWorkers = 0;
    std::atomic<bool> m_running {false};
    std::unique_ptr<HttpConnectionCache> m_connections;
};
