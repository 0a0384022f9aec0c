#pragma once

#include <cstdint>

// Hands a crash to the dump program "Orrisk" in the application folder: a 1024-byte named block
// holds process id, thread id and the address of the crash record; Orrisk gets the application
// name and the block's name, and the process ends once it has finished (at most ten minutes).

// What the filter is given about one crash.
struct CrashRecord
{
    uint32_t code = 0; // the signal number, or a debug-output code
    const void* details = nullptr;
};

// Codes of debug output, which are passed on rather than treated as crashes.
constexpr uint32_t kDebugPrintCode = 0x40010006;
constexpr uint32_t kDebugPrintWideCode = 0x4001000A;
constexpr long kContinueSearch = 0;
constexpr long kExecuteHandler = 1;

// Installs the hand-off for the whole process; call once, on the main thread, once the application object exists.
void installCrashHandler(const wchar_t* appName);
// Gives the calling thread a stack of its own for the hand-off, so a stack overflow on it is handed off too.
// The main thread gets one from installCrashHandler; every other thread of the process gets one as it starts.
void installCrashStack();
int storeDumpParams(const wchar_t* path, const wchar_t* appName);
long crashFilter(const CrashRecord* info);
int startDumpHelper();
