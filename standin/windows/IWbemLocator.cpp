/*
 * ConnectServer clears the out-pointer when one is given and reports WBEM_E_FAILED without
 * connecting.
 */
#include "IWbemLocator.h"

namespace WinSim
{
HRESULT IWbemLocator::ConnectServer(const std::wstring&, const wchar_t*, const wchar_t*, const wchar_t*, long,
                                    const wchar_t*, void*, IWbemServices** services)
{
    if (services)
        *services = nullptr;
    return WBEM_E_FAILED;
}
} // namespace WinSim
