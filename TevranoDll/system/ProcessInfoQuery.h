#pragma once

#include "tasks/QBaseTask.h"

#include <QStringList>

// Reads every process's command line through WMI on a pool worker and hands the lines over once.
class ProcessInfoQuery : public QBaseTask
{
    Q_OBJECT
public:
    explicit ProcessInfoQuery(QObject* parent = nullptr);

    void run() override;

signals:
    void signalCommandLine(QStringList list);
};
