#pragma once

#include <string>

#include <QString>
#include <QStringList>

#include "tasks/QBaseTask.h"

// Names the printer attached to the computer and, when asked, the job count of the first local printer.
class PrinterDeviceQuery : public QBaseTask
{
    Q_OBJECT

public:
    PrinterDeviceQuery(QObject* parent, bool withJobs);

    void run() override;
    void collectDeviceNames();
    void collectUsbPrintSupport();
    void collectLocalPrinters();
    void queryJobs(const std::wstring& printerName);
    void collectUsbPrintDevices();

signals:
    void signalPrinter(QString printerName);
    void signalJobs(int jobs, QString Name);
    // Sent right before signalJobs reports 0 because the printer's queue could not be read (it could not be
    // opened or its job list not be listed), so a caller can tell that from an empty queue.
    void signalJobsUnreadable(QString name);

private:
    QStringList names;
    bool withJobs;
};
