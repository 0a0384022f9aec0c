/*
 * Holds a task's stop request in an atomic flag, so any thread may set or read it.
 */
#include "tasks/QBaseTask.h"

QBaseTask::QBaseTask(QObject* parent)
    : QObject(parent)
{
}

QBaseTask::~QBaseTask() = default;

void QBaseTask::requestStop()
{
    stopRequested = true;
}

bool QBaseTask::isStopRequested() const
{
    return stopRequested;
}
