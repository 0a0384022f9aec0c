/*
 * ExecQuery and ExecMethod both return WBEM_E_FAILED at once, leaving their out-parameters unset.
 */
#include "IWbemServices.h"

namespace WinSim
{
HRESULT IWbemServices::ExecQuery(const std::wstring&, const std::wstring&, long, void*, IEnumWbemClassObject**)
{
    return WBEM_E_FAILED;
}

HRESULT IWbemServices::ExecMethod(const std::wstring&, const std::wstring&, long, void*, IWbemClassObject*,
                                  IWbemClassObject**, void**)
{
    return WBEM_E_FAILED;
}
} // namespace WinSim
