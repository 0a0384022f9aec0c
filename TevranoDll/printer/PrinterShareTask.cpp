/*
 * Opens one printer with full access, reads its level-2 settings, sets the shared attribute and a
 * share name made of the printer name plus "_share", and writes the settings back. Every path
 * emits signalShareResult once, carrying whether the write succeeded. Once the open has succeeded,
 * the handle is closed on each path.
 */
#include "printer/PrinterShareTask.h"

#include <string>
#include <vector>

#include "log/ZorvikLogger.h"
#include "Spooler.h"
#include "system/Tool.h"
#include "WinError.h"

using namespace WinSim;

namespace {
constexpr DWORD kPrinterInfoLevel = 2;
const wchar_t* const kShareSuffix = L"_share";

void logGetPrinterFailure()
{
    const int code = static_cast<int>(GetLastError());
    const std::wstring reason = Tool::errorText(code).toStdWString();
    Zorvik::logger::write(
        Zorvik::logger::Error, __FILE__, __LINE__, L"Failed to get printer info %d : %s", code, reason.c_str());
}
} // namespace

PrinterShareTask::PrinterShareTask(QObject* parent, QString printerName)
    : QBaseTask(parent)
    , printerName(std::move(printerName))
{
}

void PrinterShareTask::run()
{
    std::wstring name = printerName.toStdWString();
    PRINTER_DEFAULTSW defaults {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, &defaults)) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"open printer fail");
        emit signalShareResult(printerName, false);
        return;
    }
    bool shared = false;
    DWORD needed = 0;
    // This first call only asks for the buffer size; a needed size of 0 means the printer data
    // could not be read.
    GetPrinterW(printer, kPrinterInfoLevel, nullptr, 0, &needed);
    if (needed == 0) {
        logGetPrinterFailure();
    } else {
        std::vector<BYTE> buffer(needed);
        if (!GetPrinterW(printer, kPrinterInfoLevel, buffer.data(), needed, &needed)) {
            logGetPrinterFailure();
        } else {
            auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
            info->Attributes |= PRINTER_ATTRIBUTE_SHARED;
            // Example: printer "Office" gets the share name "Office_share". pShareName points into
            // shareName, which lives until the SetPrinterW call below has returned.
            std::wstring shareName = std::wstring(info->pPrinterName ? info->pPrinterName : L"") + kShareSuffix;
            info->pShareName = shareName.data();
            // The whole edited structure is written back at the same level; command 0 applies the
            // settings instead of a pause or purge.
            if (SetPrinterW(printer, kPrinterInfoLevel, buffer.data(), 0)) {
                Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"Printer set as shared successfully");
                shared = true;
            } else {
                const int code = static_cast<int>(GetLastError());
                const std::wstring reason = Tool::errorText(code).toStdWString();
                Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__,
                    L"Failed to set printer as shared %d : %s", code, reason.c_str());
            }
        }
    }
    // Reached from both the failure and the success branches, so an opened handle is always closed
    // before the result is sent.
    ClosePrinter(printer);
    emit signalShareResult(printerName, shared);
}
