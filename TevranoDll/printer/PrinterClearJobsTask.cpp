#include "printer/PrinterClearJobsTask.h"

#include <string>

#include "Spooler.h"
#include "system/CHardwareManager.h"

using namespace WinSim;

namespace {
constexpr DWORD kJobInfoLevel = 1;
constexpr DWORD kMaxJobs = 999;

// The cancel call reports nothing, so the queue itself says whether it worked.
bool queueIsEmpty(const QString& printerName)
{
    std::wstring name = printerName.toStdWString();
    PRINTER_DEFAULTSW defaults {nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, &defaults))
        return false;
    DWORD needed = 0;
    DWORD returned = 0;
    // An empty queue is listed without a buffer; any other answer means jobs remain or the queue is unreadable.
    const BOOL listed = EnumJobsW(printer, 0, kMaxJobs, kJobInfoLevel, nullptr, 0, &needed, &returned);
    ClosePrinter(printer);
    return listed && needed == 0;
}
} // namespace

PrinterClearJobsTask::PrinterClearJobsTask(QObject* parent, QString printerName)
    : QBaseTask(parent)
    , printerName(std::move(printerName))
{
}

void PrinterClearJobsTask::run()
{
    CHardwareManager::cancelAllJobs(printerName);
    emit signalClearResult(printerName, queueIsEmpty(printerName));
}
