#include "SetupApi.h"

namespace WinSim
{
class DeviceInfoSet
{
};

const HDEVINFO INVALID_HANDLE_VALUE_DEVINFO = reinterpret_cast<HDEVINFO>(~quintptr(0));

HDEVINFO SetupDiGetClassDevsW(const QUuid*, const wchar_t*, void*, DWORD)
{
    return INVALID_HANDLE_VALUE_DEVINFO;
}
BOOL SetupDiEnumDeviceInfo(HDEVINFO, DWORD, SP_DEVINFO_DATA*)
{
    return 0;
}
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO, SP_DEVINFO_DATA*, DWORD, DWORD*, BYTE*, DWORD, DWORD*)
{
    return 0;
}
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO, SP_DEVINFO_DATA*, DWORD, DWORD*, BYTE*, DWORD, DWORD*)
{
    return 0;
}
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO)
{
    return 0;
}
BOOL SetupDiGetClassImageList(SP_CLASSIMAGELIST_DATA*)
{
    return 0;
}
BOOL SetupDiGetClassImageIndex(const SP_CLASSIMAGELIST_DATA*, const QUuid*, int*)
{
    return 0;
}
BOOL SetupDiGetClassDescriptionW(const QUuid*, wchar_t*, DWORD, DWORD*)
{
    return 0;
}
BOOL SetupDiDestroyClassImageList(SP_CLASSIMAGELIST_DATA*)
{
    return 0;
}
} // namespace WinSim
