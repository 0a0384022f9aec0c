#pragma once

#include "ComObject.h"

#include <string>

namespace WinSim {
class IEnumWbemClassObject;
class IWbemClassObject;

constexpr long WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr long WBEM_FLAG_FORWARD_ONLY = 0x20;

// A connection to the ROOT\CIMV2 namespace of the simulated machine.
class IWbemServices : public ComObject
{
public:
    IWbemServices() = default;

    // Runs a WQL query (language must be "WQL") over the machine as it is now. Fails with
    // WBEM_E_INVALID_QUERY for text outside the subset (WqlQuery.h), WBEM_E_INVALID_CLASS for
    // an unknown class, or the failure switch "ExecQuery" / "ExecQuery:<class>".
    HRESULT ExecQuery(const std::wstring& language, const std::wstring& query, long flags, void* context,
        IEnumWbemClassObject** enumerator);

    // Runs a method on the object an object path names (the "__PATH" of an object, e.g.
    // \\PC\root\cimv2:Win32_Printer.DeviceID="Office"). Win32_Printer supports "CancelAllJobs"
    // and "PrintTestPage"; outParams gets an object with "ReturnValue" (uint32, as VT_I4).
    // CancelAllJobs empties the printer's queue, PrintTestPage queues one page; both journal
    // "wmi.method". Failure switches: "ExecMethod" and "ExecMethod:<method>" fail the call (the
    // code as HRESULT; a Win32 code is wrapped) and leave error information for GetErrorInfo;
    // the printer's own failures[<method>] lets the call run and return that ReturnValue,
    // changing nothing.
    HRESULT ExecMethod(const std::wstring& objectPath, const std::wstring& method, long flags, void* context,
        IWbemClassObject* inParams, IWbemClassObject** outParams, void** callResult);
};
} // namespace WinSim
