#pragma once

#include "WinTypes.h"

namespace WinSim {
// A device information set; SetupDiGetClassDevsW gives INVALID_HANDLE_VALUE on failure.
using HDEVINFO = void*;

constexpr DWORD DIGCF_DEFAULT = 0x1;
constexpr DWORD DIGCF_PRESENT = 0x2;
constexpr DWORD DIGCF_ALLCLASSES = 0x4;
constexpr DWORD DIGCF_PROFILE = 0x8;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// Device registry properties (the device object key each one reads).
constexpr DWORD SPDRP_DEVICEDESC = 0x0; // "Description"
constexpr DWORD SPDRP_HARDWAREID = 0x1; // "HardwareID" (REG_MULTI_SZ)
constexpr DWORD SPDRP_COMPATIBLEIDS = 0x2; // "CompatibleID" (REG_MULTI_SZ)
constexpr DWORD SPDRP_SERVICE = 0x4; // "Service"
constexpr DWORD SPDRP_CLASS = 0x7; // "PNPClass"
constexpr DWORD SPDRP_CLASSGUID = 0x8; // "ClassGuid"
constexpr DWORD SPDRP_DRIVER = 0x9; // "Driver"
constexpr DWORD SPDRP_MFG = 0xB; // "Manufacturer"
constexpr DWORD SPDRP_FRIENDLYNAME = 0xC; // "FriendlyName"
constexpr DWORD SPDRP_LOCATION_INFORMATION = 0xD; // "LocationInformation"
constexpr DWORD SPDRP_ENUMERATOR_NAME = 0x16; // the DeviceID's first part ("USB", "USBPRINT")

constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_MULTI_SZ = 7;

struct SP_DEVINFO_DATA
{
    DWORD cbSize = sizeof(SP_DEVINFO_DATA);
    GUID ClassGuid;
    DWORD DevInst = 0;
    UINT_PTR Reserved = 0;
};

struct SP_CLASSIMAGELIST_DATA
{
    DWORD cbSize = sizeof(SP_CLASSIMAGELIST_DATA);
    void* ImageList = nullptr;
    UINT_PTR Reserved = 0;
};

// The device list of the machine's "devices" area as it is at this call: only those of the
// class (unless DIGCF_ALLCLASSES), of the enumerator (the DeviceID's first part,
// case-insensitive) when one is given, and only present ones with DIGCF_PRESENT. Failure
// switch "SetupDiGetClassDevs" (INVALID_HANDLE_VALUE, the code as last error).
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND hwndParent, DWORD flags);
// Nonzero with the device at index; zero with ERROR_NO_MORE_ITEMS past the end.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
// Reads a property as wide text (REG_SZ, or REG_MULTI_SZ for the id lists), terminator
// included. A buffer smaller than the value gives zero, ERROR_INSUFFICIENT_BUFFER and the
// needed size, and leaves the buffer untouched; a property the device lacks gives
// ERROR_INVALID_DATA. Failure switch "SetupDiGetDeviceRegistryProperty" and the device's own
// failures["SetupDiGetDeviceRegistryProperty"].
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* regDataType,
    BYTE* buffer, DWORD bufferSize, DWORD* requiredSize);
// The same in narrow (UTF-8) text.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* regDataType,
    BYTE* buffer, DWORD bufferSize, DWORD* requiredSize);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// Device classes come from the machine's "deviceClasses" area (ClassGuid, Name, Description,
// ImageIndex).
BOOL SetupDiGetClassImageList(SP_CLASSIMAGELIST_DATA* data);
BOOL SetupDiGetClassImageIndex(const SP_CLASSIMAGELIST_DATA* data, const GUID* classGuid, int* imageIndex);
// size and requiredSize count wide characters, terminator included.
BOOL SetupDiGetClassDescriptionW(const GUID* classGuid, LPWSTR description, DWORD size, DWORD* requiredSize);
BOOL SetupDiDestroyClassImageList(SP_CLASSIMAGELIST_DATA* data);
} // namespace WinSim
