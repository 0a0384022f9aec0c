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
// Returns what storeDumpParams returned; the hand-off is installed in any case.
int installCrashHandler(const wchar_t* appName);
// Keeps what a crash needs, made now because a crash may not allocate. Returns 0; -1 without a path; or the
// Windows error code of the session look-up when the process's session is unknown, in which case a crash starts
// the dump program without a block (a block belongs in its session).
int storeDumpParams(const wchar_t* path, const wchar_t* appName);
long crashFilter(const CrashRecord* info);
int startDumpHelper();
