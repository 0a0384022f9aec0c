/*
 * Keeps one process-wide client whose HttpClientWorker runs on a thread that start() creates.
 * addRequest() queues each Job to that thread, and close() makes open requests reply before it
 * joins the thread. m_mutex guards the two pointers, which are set together and cleared together.
 */
#include "QHttpClient.h"

#include "HttpClientWorker.h"

#include <QMutexLocker>

QHttpClient* QHttpClient::Instance()
{
    static QHttpClient client;
    return &client;
}

QHttpClient::QHttpClient() = default;

QHttpClient::~QHttpClient()
{
    close();
}

void QHttpClient::start(int threads)
{
    Q_UNUSED(threads)
    QMutexLocker lock(&m_mutex);
    // A second start() while running does nothing.
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("QHttpClient"));
    m_worker = new HttpClientWorker;
    m_worker->moveToThread(m_thread);
    // The worker is deleted on its own thread once that thread's event loop has stopped.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

void QHttpClient::close()
{
    QThread* thread = nullptr;
    HttpClientWorker* worker = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        thread = m_thread;
        worker = m_worker;
        // Cleared under the lock, so requests added from now on fail at once; the lock is released
        // before waiting on the thread.
        m_thread = nullptr;
        m_worker = nullptr;
    }
    // close() must not run on the client thread itself, or the blocking call below would wait on
    // itself.
    if (!thread)
        return;
    // Runs after every request posted before, so each open request replies once.
    QMetaObject::invokeMethod(
        worker, [worker] { worker->abortAll(QStringLiteral("HTTP client closed")); }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}

bool QHttpClient::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_thread != nullptr;
}

void QHttpClient::addRequest(const std::shared_ptr<HRequest>& request)
{
    if (!request)
        return;
    const HttpClientWorker::Job job = HttpClientWorker::jobFor(request);
    // The post happens under the lock, so close() cannot clear the worker between the check and
    // the post, and close()'s abort call queues behind this send.
    QMutexLocker lock(&m_mutex);
    if (!m_worker) {
        // Unlocked before replying, so slots on the reply signal may call back into the client.
        lock.unlock();
        HttpClientWorker::fail(job, QStringLiteral("HTTP client not running"));
        return;
    }
    HttpClientWorker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, job] { worker->send(job); }, Qt::QueuedConnection);
}
