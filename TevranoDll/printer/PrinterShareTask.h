#pragma once

#include <QString>

#include "tasks/QBaseTask.h"

// Shares one printer under its spooler name + "_share".
class PrinterShareTask : public QBaseTask
{
    Q_OBJECT

public:
    PrinterShareTask(QObject* parent, QString printerName);

    void run() override;

signals:
    // Whether the printer is now shared, so the caller can tell a failed fix from a done one.
    void signalShareResult(QString printerName, bool ok);

private:
    QString printerName;
};
