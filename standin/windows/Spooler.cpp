#include "Spooler.h"

namespace WinSim
{
class PrinterHandle
{
};

BOOL EnumPrintersW(DWORD, LPWSTR, DWORD, BYTE*, DWORD, DWORD*, DWORD*)
{
    return 0;
}
BOOL OpenPrinterW(LPWSTR, HANDLE*, PRINTER_DEFAULTSW*)
{
    return 0;
}
BOOL ClosePrinter(HANDLE)
{
    return 0;
}
BOOL GetPrinterW(HANDLE, DWORD, BYTE*, DWORD, DWORD*)
{
    return 0;
}
BOOL SetPrinterW(HANDLE, DWORD, BYTE*, DWORD)
{
    return 0;
}
BOOL EnumJobsW(HANDLE, DWORD, DWORD, DWORD, BYTE*, DWORD, DWORD*, DWORD*)
{
    return 0;
}
} // namespace WinSim
