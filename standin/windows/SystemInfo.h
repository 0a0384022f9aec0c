#pragma once

#include "Variant.h"
#include "WinTypes.h"

// The system's facts: version, processor, computer name, displays, folders, free space, file versions, times and
// dates.
namespace WinSim {

struct VS_FIXEDFILEINFO
{
    DWORD dwSignature = 0xFEEF04BD;
    DWORD dwStrucVersion = 0x00010000;
    DWORD dwFileVersionMS = 0;
    DWORD dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0x40004;
    DWORD dwFileType = 1;
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};

struct FILETIME
{
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

constexpr DWORD LOCALE_USER_DEFAULT = 0x0400;
constexpr DWORD DATE_SHORTDATE = 0x1;
constexpr DWORD TIME_FORCE24HOURFORMAT = 0x8;

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

// The machine's "computerName" (failure switch "GetComputerNameW"). *size counts wide characters: on entry
// the buffer's size; on success the name's length without the terminator; on ERROR_BUFFER_OVERFLOW the size
// the name needs with it (the buffer is then left as it was).
BOOL GetComputerNameW(LPWSTR buffer, DWORD* size);

constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x1;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x4;
constexpr DWORD DISPLAY_DEVICE_ACTIVE = 0x1;
constexpr DWORD DISPLAY_DEVICE_ATTACHED = 0x2;

struct DISPLAY_DEVICEW
{
    DWORD cb = 0;
    wchar_t DeviceName[32] = {};
    wchar_t DeviceString[128] = {};
    DWORD StateFlags = 0;
    wchar_t DeviceID[128] = {};
    wchar_t DeviceKey[128] = {};
};

// Without a device name: the display adapter at index of "displays"; with an adapter's DeviceName: the
// monitor at index of its "monitors". False past the end, for an unknown adapter, when cb is not the
// structure's size, or when the failure switch "EnumDisplayDevicesW" is set. Texts longer than a field
// are cut to fit, terminator included.
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* info, DWORD flags);

// The path of the running program (module null only). size counts wide characters; the result
// is the length written, 0 on failure.
DWORD GetModuleFileNameW(void* module, wchar_t* fileName, DWORD size);

// The version resource of a program: "fileVersions" is looked up by the full path, then by the
// file name (case-insensitive, with or without ".exe"). Size 0 (ERROR_RESOURCE_TYPE_NOT_FOUND as
// ERROR_NOT_FOUND here) when the machine names no version for it.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, void* data);
// Only the root block ("\\") is known: *buffer points at the VS_FIXEDFILEINFO inside data.
BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, unsigned int* length);

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;

struct SYSTEM_INFO
{
    WORD wProcessorArchitecture = 0;
    WORD wReserved = 0;
    DWORD dwPageSize = 0;
    LPVOID lpMinimumApplicationAddress = nullptr;
    LPVOID lpMaximumApplicationAddress = nullptr;
    UINT_PTR dwActiveProcessorMask = 0;
    DWORD dwNumberOfProcessors = 0;
    DWORD dwProcessorType = 0;
    DWORD dwAllocationGranularity = 0;
    WORD wProcessorLevel = 0;
    WORD wProcessorRevision = 0;
};

// The processor architecture of the system itself (not of an emulated process).
void GetNativeSystemInfo(SYSTEM_INFO* info);

struct OSVERSIONINFOW
{
    DWORD dwOSVersionInfoSize = 0;
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    WCHAR szCSDVersion[128] = {};
};
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The system's version; dwOSVersionInfoSize must be set (else ERROR_INSUFFICIENT_BUFFER).
BOOL GetVersionExW(OSVERSIONINFOW* info);

// Free space on the volume that holds the folder: bytes available to the caller, the volume's size
// and its free bytes (each may be null). FALSE (ERROR_NOT_READY) for a drive that is not ready,
// ERROR_PATH_NOT_FOUND for a folder on no volume.
BOOL GetDiskFreeSpaceExW(
    LPCWSTR directory, ULARGE_INTEGER* freeBytesAvailable, ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFreeBytes);

// The Windows folder and the system folder (where the system's programs are: cmd.exe, tasklist.exe,
// rundll32.exe, printui.exe). size counts wide characters; the result is the length without the
// terminator, or the size needed (terminator included) when buffer is too small; 0 on failure.
// The paths are written with '/', as the program writes its paths.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

// FILETIME (100 ns since 1601-01-01 UTC) to and from SYSTEMTIME (UTC).
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Time zone null: the system's current one.
BOOL SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME* universal, SYSTEMTIME* local);
// The short date ("yyyy/M/d") and the 24-hour time ("H:mm:ss") of a Chinese Windows, narrow text.
// Result: characters written with the terminator, 0 when the buffer is too small or time is null.
int GetDateFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, const char* format, char* buffer, int size);
int GetTimeFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, const char* format, char* buffer, int size);
} // namespace WinSim
