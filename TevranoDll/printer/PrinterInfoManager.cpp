/*
 * Keeps the printer and device lists from the latest background refresh and passes spooler,
 * firewall-group, sharing and job-clearing requests on to helper calls or pool tasks. update
 * numbers each refresh, and a list is stored only when its number is higher than the one already
 * stored. The refresh handlers run in the manager's own thread through queued delivery. Share and
 * clear results are passed on unchanged as printerShared and printerJobsCleared.
 */
#include "printer/PrinterInfoManager.h"

#include <memory>

#include "printer/PrinterClearJobsTask.h"
#include "printer/PrinterShareTask.h"
#include "printer/QueryPrinterInfoTask.h"
#include "system/Tool.h"
#include "tasks/ThreadPool.h"

namespace {
const char* const kSpoolerService = "Spooler";
const char* const kFileSharingGroup = "@FirewallAPI.dll,-28502";
const char* const kNetworkDiscoveryGroup = "@FirewallAPI.dll,-32752";
} // namespace

PrinterInfoManager::PrinterInfoManager()
    : QObject(nullptr)
{
    // The refresh hands its lists over queued; the start-up registers these too.
    qRegisterMetaType<QVector<PrinterInfo>>("QVector<PrinterInfo>");
    qRegisterMetaType<QVector<PNPEntityInfo>>("QVector<PNPEntityInfo>");
}

PrinterInfoManager* PrinterInfoManager::instance()
{
    // Built on the first call, so that call fixes the thread the manager lives in and where its
    // refresh handlers run.
    static PrinterInfoManager manager;
    return &manager;
}

quint64 PrinterInfoManager::update()
{
    // Pre-increment makes the first refresh 1, leaving 0 to mean that none has been stored.
    const quint64 serial = ++lastStarted;
    auto task = std::make_shared<QueryPrinterInfoTask>(nullptr);
    // The pool runs refreshes on several workers, so an older one can report after a newer one.
    connect(task.get(), &QueryPrinterInfoTask::signalPrinterInfo, this, [this, serial](QVector<PrinterInfo> infos) {
        // Example: refreshes 2 and 3 run together and 3 reports first; printersFrom becomes 3, and
        // the list 2 sends later fails 2 > 3 and is dropped.
        if (serial > printersFrom) {
            printers = infos;
            printersFrom = serial;
        }
    });
    // The device list keeps its own number, so it can come from a different refresh than the
    // printer list.
    connect(task.get(), &QueryPrinterInfoTask::signalPnpInfo, this, [this, serial](QVector<PNPEntityInfo> pnpInfos) {
        if (serial > devicesFrom) {
            pnpEntities = pnpInfos;
            devicesFrom = serial;
        }
    });
    // Sent for every refresh, stale ones too. The task emits both lists before signalFinished, and
    // queued delivery keeps that order, so listeners can compare storedUpdate with the number they
    // wait for.
    connect(task.get(), &QBaseTask::signalFinished, this, [this]() { emit updateFinished(); });
    ThreadPool::instance()->enqueue(task);
    return serial;
}

const QVector<PrinterInfo>& PrinterInfoManager::printerInfos()
{
    return printers;
}

bool PrinterInfoManager::isSpoolerRunning()
{
    return Tool::isServiceRunning(QString::fromLatin1(kSpoolerService));
}

void PrinterInfoManager::startSpooler()
{
    Tool::startService(QString::fromLatin1(kSpoolerService));
}

bool PrinterInfoManager::isFileSharingEnabled()
{
    return Tool::isRuleGroupEnabled(QString::fromLatin1(kFileSharingGroup));
}

bool PrinterInfoManager::isNetworkDiscoveryEnabled()
{
    return Tool::isRuleGroupEnabled(QString::fromLatin1(kNetworkDiscoveryGroup));
}

void PrinterInfoManager::enableFileSharing()
{
    Tool::enableRuleGroup(true, QString::fromLatin1(kFileSharingGroup));
}

void PrinterInfoManager::enableNetworkDiscovery()
{
    Tool::enableRuleGroup(true, QString::fromLatin1(kNetworkDiscoveryGroup));
}

void PrinterInfoManager::sharePrinter(QString name)
{
    auto task = std::make_shared<PrinterShareTask>(nullptr, name);
    connect(task.get(), &PrinterShareTask::signalShareResult, this, &PrinterInfoManager::printerShared);
    ThreadPool::instance()->enqueue(task);
}

void PrinterInfoManager::clearPrinterJobs(QString name)
{
    auto task = std::make_shared<PrinterClearJobsTask>(nullptr, name);
    connect(task.get(), &PrinterClearJobsTask::signalClearResult, this, &PrinterInfoManager::printerJobsCleared);
    ThreadPool::instance()->enqueue(task);
}
