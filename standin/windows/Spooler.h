#pragma once

#include "Variant.h"
#include "WinTypes.h"

namespace WinSim {

constexpr DWORD PRINTER_ENUM_DEFAULT = 0x1;
constexpr DWORD PRINTER_ENUM_LOCAL = 0x2;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x4;
constexpr DWORD PRINTER_ENUM_NAME = 0x8;
constexpr DWORD PRINTER_ENUM_SHARED = 0x20;

constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x1;
constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x2;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x4;
constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x8;
constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x10;
constexpr DWORD PRINTER_ATTRIBUTE_HIDDEN = 0x20;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x40;
constexpr DWORD PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST = 0x200;
constexpr DWORD PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x400;

constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x4;
constexpr DWORD PRINTER_ACCESS_USE = 0x8;
constexpr DWORD PRINTER_ALL_ACCESS = 0xF000C;

constexpr DWORD PRINTER_CONTROL_PURGE = 3;
constexpr DWORD JOB_STATUS_PRINTING = 0x10;

// Longest share name the spooler accepts (characters; lmcons.h).
constexpr int NNLEN = 80;

struct PRINTER_INFO_2W
{
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    void* pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

struct JOB_INFO_1W
{
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pDatatype;
    LPWSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
};

struct PRINTER_DEFAULTSW
{
    LPWSTR pDatatype;
    void* pDevMode;
    DWORD DesiredAccess;
};

// The spooler over the machine's "printers" list (the same list Win32_Printer shows). A
// printer's jobs: its "jobs" array plus "extraJobs" unnamed ones (so a queue can hold more
// than 999 jobs without listing them). Every call reads the machine anew. Failure switches:
// the global "<call>" (e.g. "EnumPrinters", "OpenPrinter", "GetPrinter", "SetPrinter",
// "EnumJobs") and, for calls on one printer, the printer's own failures["<call>"]; the code
// becomes the last error.
//
// Buffers follow the two-call pattern: call with no buffer to learn *needed (zero result,
// ERROR_INSUFFICIENT_BUFFER), then again with a buffer of that size. Strings live inside the
// buffer, behind the structures.

// Level 2 only. PRINTER_ENUM_LOCAL lists the local printers (those without the network
// attribute), PRINTER_ENUM_CONNECTIONS the connections to network printers.
BOOL EnumPrintersW(
    DWORD flags, LPWSTR name, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed, DWORD* returned);
// Names compare case-insensitively; unknown names fail with ERROR_INVALID_PRINTER_NAME.
// Without defaults the access is PRINTER_ACCESS_USE.
BOOL OpenPrinterW(LPWSTR printerName, LPHANDLE printer, PRINTER_DEFAULTSW* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 only; cJobs is the whole queue length (it can exceed 999).
BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed);
// Level 2 with command 0: takes Attributes (all bits but the network and local kind, which
// stay the spooler's), pShareName, pComment, pLocation; journals "spooler.setPrinter". Needs
// PRINTER_ACCESS_ADMINISTER (else ERROR_ACCESS_DENIED). Sharing needs a share name of at most
// NNLEN characters without \ / : * ? " < > | (else ERROR_INVALID_SHARENAME) that no
// other shared printer uses, in any case (else NERR_DUPLICATE_SHARE); on any failure the
// printer stays as it was. Level 0 with PRINTER_CONTROL_PURGE removes all jobs (journals
// "spooler.purge").
BOOL SetPrinterW(HANDLE printer, DWORD level, BYTE* info, DWORD command);
// Level 1 only: jobs firstJob .. firstJob + count - 1 of the queue.
BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed,
    DWORD* returned);
} // namespace WinSim
