#pragma once

#include "http/IRequest.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The process-wide pool of HTTP worker threads. Requests run in order of arrival, each outside the lock.
class HttpManager : public QObject
{
    Q_OBJECT
public:
    static HttpManager* instance();
    ~HttpManager() override;

    void start(int threadCount);
    // Ends running transfers, lets the workers drain the queue (each remaining request ends at once) and joins
    // them, so exit never waits on a stalled server.
    void stop();
    void enqueue(const std::shared_ptr<HTTP::IRequest>& request);

    // True while a stop is under way: transfers abandon their attempts.
    static bool isStopping();

private:
    HttpManager();
    void workerLoop();

    QList<std::shared_ptr<HTTP::IRequest>> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::unique_ptr<std::thread>> m_workers;
    std::atomic<bool> m_running {false};
};
