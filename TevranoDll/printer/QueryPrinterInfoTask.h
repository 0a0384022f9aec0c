#pragma once

#include <QString>
#include <QVector>

#include "printer/PNPEntityInfo.h"
#include "printer/PrinterInfo.h"
#include "tasks/QBaseTask.h"

// One refresh of the printer list (with job counts from the spooler) and the USB print devices.
class QueryPrinterInfoTask : public QBaseTask
{
    Q_OBJECT

public:
    explicit QueryPrinterInfoTask(QObject* parent = nullptr);

    void run() override;
    // Sets each printer's job count from the spooler's local printer list (exact name match).
    void fillJobCounts(QVector<PrinterInfo>& printers);

    // Diagnostic dumps to the debug output; nothing in the program's flows calls them.
    void dumpDeviceNodes();
    void dumpOemInfModels();
    void dumpUsbDriverCandidates();
    void dumpSpoolerDrivers();
    void dumpWmiDrivers();
    void dumpPorts();
    void dumpPrintProcessors();
    void dumpDeviceSetup();
    void probeJobCount(QString printerName);
    void queryQuietly();

signals:
    void signalPrinterInfo(QVector<PrinterInfo> infos);
    void signalPnpInfo(QVector<PNPEntityInfo> pnpInfos);
};
