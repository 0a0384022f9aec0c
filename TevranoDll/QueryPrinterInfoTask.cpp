/*
 * Gathers the printer list and plug-and-play devices. It fills each printer's queued job count
 * from the spooler's level-2 list of local printers, then emits printers, devices and finished, in
 * that order.
 */
#include "QueryPrinterInfoTask.h"

#include <vector>

#include <QDebug>

#include "CHardwareManager.h"
#include "Spooler.h"

using namespace WinSim;

QueryPrinterInfoTask::QueryPrinterInfoTask(QObject* parent) : QBaseTask(parent) {}

void QueryPrinterInfoTask::run()
{
    qDebug() << "\n query printer all info";
    QVector<PrinterInfo> printers;
    CHardwareManager::getPrinters(printers);
    fillJobCounts(printers);
    emit signalPrinterInfo(printers);
    QVector<PNPEntityInfo> devices;
    CHardwareManager::getPnpEntities(devices, true);
    emit signalPnpInfo(devices);
    emit signalFinished();
}

void QueryPrinterInfoTask::fillJobCounts(QVector<PrinterInfo>& printers)
{
    qDebug() << "query printer winapi";
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME;
    DWORD needed = 0;
    DWORD returned = 0;
    // The first call, with no buffer, only reports the number of bytes needed.
    EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &returned);
    if (needed == 0)
        return;
    // If the second call fails, every job count stays as getPrinters set it.
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(flags, nullptr, 2, buffer.data(), needed, &needed, &returned))
        return;
    const auto* entries = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
        const QString name = QString::fromWCharArray(entries[i].pPrinterName);
        qDebug() << "printer name:" << name;
        // Matched by exact name; every printer with that name gets the count.
        for (PrinterInfo& printer : printers) {
            if (printer.name == name)
                printer.jobs = static_cast<int>(entries[i].cJobs);
        }
    }
}
