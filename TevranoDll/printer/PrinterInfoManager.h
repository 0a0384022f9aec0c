#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include "printer/PNPEntityInfo.h"
#include "printer/PrinterInfo.h"

// The program's one view of the printing system: the last printer and USB print-device lists,
// and the spooler, firewall, sharing and job fixes. Lives on the GUI thread.
class PrinterInfoManager : public QObject
{
    Q_OBJECT

public:
    static PrinterInfoManager* instance();

    // Starts one background refresh and returns its number (counting up from 1); updateFinished follows
    // once it has finished. Refreshes may finish out of order: a list older than the stored one is dropped.
    quint64 update();
    const QVector<PrinterInfo>& printerInfos();
    // The number of the refresh whose printer list is stored; 0 before any has finished.
    quint64 storedUpdate() const { return printersFrom; }

    bool isSpoolerRunning();
    void startSpooler();
    bool isFileSharingEnabled();
    bool isNetworkDiscoveryEnabled();
    void enableFileSharing();
    void enableNetworkDiscovery();
    // Both return at once; the outcome arrives later through printerShared / printerJobsCleared.
    void sharePrinter(QString name);
    void clearPrinterJobs(QString name);

signals:
    void updateFinished();
    void printerShared(QString name, bool ok);
    void printerJobsCleared(QString name, bool ok);

private:
    PrinterInfoManager();

    QVector<PrinterInfo> printers;
    QVector<PNPEntityInfo> pnpEntities;
    quint64 lastStarted = 0;
    quint64 printersFrom = 0;
    quint64 devicesFrom = 0;
};
