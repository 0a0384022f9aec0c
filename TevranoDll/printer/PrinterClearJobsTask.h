#pragma once

#include <QString>

#include "tasks/QBaseTask.h"

// Cancels every job of one printer.
class PrinterClearJobsTask : public QBaseTask
{
    Q_OBJECT

public:
    PrinterClearJobsTask(QObject* parent, QString printerName);

    void run() override;

signals:
    // Whether the printer's queue is empty afterwards, so the caller can tell a failed fix from a done one.
    void signalClearResult(QString printerName, bool ok);

private:
    QString printerName;
};
