#pragma once

#include "HRequest.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <memory>

class HttpClientWorker;

// The library's HTTP client: sends HRequest objects from a thread of its own (started by start()) through Qt
// network, under the programs' transport policy (TLS peers and host names verified with the configured CA file,
// stalls and whole transfers bounded). Each request is kept until it has replied, and replies exactly once (a
// request added while the client is not running replies at once with ok false).
class QHttpClient : public QObject
{
    Q_OBJECT
public:
    static QHttpClient* Instance();

    // Starts the client thread (the argument is the number of threads asked for; one serves them all).
    void start(int threads);
    // Stops the client thread; requests still open reply with ok false.
    void close();
    bool isRunning() const;
    void addRequest(const std::shared_ptr<HRequest>& request);

private:
    QHttpClient();
    ~QHttpClient() override;

    mutable QMutex m_mutex;
    QThread* m_thread = nullptr;
    HttpClientWorker* m_worker = nullptr;
};
