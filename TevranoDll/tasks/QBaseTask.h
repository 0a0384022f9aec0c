#pragma once

#include "tasks/FailFlags.h"

#include <QObject>

#include <atomic>

// Base of every background job of the program: made as a shared object, connected to its page, and posted to
// ThreadPool, whose worker calls run(). The signals are emitted on the worker thread and reach the page queued.
class QBaseTask : public QObject
{
    Q_OBJECT
public:
    // Long waits inside run() look at the stop request this often.
    static constexpr int WaitSliceMs = 100;

    explicit QBaseTask(QObject* parent = nullptr);
    ~QBaseTask() override;

    virtual void run() = 0;

    // Asks run() to end soon (the pool asks this of its running tasks when it stops); safe from any thread.
    // A task that ends on it reports what it did not finish as its failure.
    void requestStop();
    bool isStopRequested() const;

signals:
    void signalFinished();
    void signalFailed(FailFlags failFlag);
    void signalProgress(int progress);

private:
    std::atomic<bool> stopRequested {false};
};
