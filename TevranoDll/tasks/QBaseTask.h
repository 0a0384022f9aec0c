#pragma once

#include "tasks/FailFlags.h"

#include <QObject>

// Base of every background job of the program: made as a shared object, connected to its page, and posted to
// ThreadPool, whose worker calls run(). The signals are emitted on the worker thread and reach the page queued.
class QBaseTask : public QObject
{
    Q_OBJECT
public:
    explicit QBaseTask(QObject* parent = nullptr);
    ~QBaseTask() override;

    virtual void run() = 0;

signals:
    void signalFinished();
    void signalFailed(FailFlags failFlag);
    void signalProgress(int progress);
};
