// Production code sees the Windows calls: this builds.
#include "WinSim.h"

int probePublic()
{
    WinSim::SYSTEM_INFO info;
    WinSim::GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture;
}
