#pragma once

#include "WinTypes.h"

#include <cstdarg>

// The calling thread's last Win32 error, and the system's texts for error codes.
namespace WinSim {
DWORD GetLastError();
void SetLastError(DWORD code);

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Only FORMAT_MESSAGE_FROM_SYSTEM is known: the text of the (Chinese) system for the code, line
// break included. With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really an LPWSTR* that gets a
// block the caller frees with LocalFree; otherwise size counts the wide characters of buffer.
// The result counts the characters written without the terminator; 0 (ERROR_MR_MID_NOT_FOUND)
// when the system has no text for the code.
DWORD FormatMessageW(
    DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size, va_list* arguments);
// Frees a block the system allocated for the caller; null is returned on success.
HLOCAL LocalFree(HLOCAL memory);
} // namespace WinSim
