#pragma once

#include "IUnknown.h"

namespace WinSim {
class IEnumWbemClassObject;
class IWbemCallResult;
class IWbemClassObject;
class IWbemContext;

constexpr long WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr long WBEM_FLAG_FORWARD_ONLY = 0x20;

// A connection to the ROOT\CIMV2 namespace of the simulated machine.
class IWbemServices : public IUnknown
{
public:
    // Runs a WQL query (language must be "WQL") over the machine as it is now. Fails with
    // WBEM_E_INVALID_QUERY for text outside the subset the program sends (SELECT with =, <>, <, >,
    // LIKE, IS [NOT] NULL, AND, OR, NOT, parentheses), WBEM_E_INVALID_CLASS for an unknown class,
    // or the failure switch "ExecQuery" / "ExecQuery:<class>".
    virtual HRESULT ExecQuery(
        const BSTR language, const BSTR query, long flags, IWbemContext* context, IEnumWbemClassObject** enumerator)
        = 0;

    // Runs a method on the object an object path names (the "__PATH" of an object, e.g.
    // \\PC\root\cimv2:Win32_Printer.DeviceID="Office"). Win32_Printer supports "CancelAllJobs"
    // and "PrintTestPage"; outParams gets an object with "ReturnValue" (uint32, as VT_I4). A
    // failed call leaves error information for GetErrorInfo.
    virtual HRESULT ExecMethod(const BSTR objectPath, const BSTR method, long flags, IWbemContext* context,
        IWbemClassObject* inParams, IWbemClassObject** outParams, IWbemCallResult** callResult)
        = 0;
};
} // namespace WinSim
