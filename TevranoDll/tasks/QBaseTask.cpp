#include "tasks/QBaseTask.h"

QBaseTask::QBaseTask(QObject* parent)
    : QObject(parent)
{
}

QBaseTask::~QBaseTask() = default;
