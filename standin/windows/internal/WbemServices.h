#pragma once

#include "InternalOnly.h"

#include "ComObject.h"
#include "IWbemServices.h"

namespace WinSim {
// ExecQuery understands the WQL subset of WqlQuery.h. ExecMethod: CancelAllJobs empties the
// printer's queue, PrintTestPage queues one page; both journal "wmi.method". Failure switches:
// "ExecMethod" and "ExecMethod:<method>" fail the call (the code as HRESULT; a Win32 code is
// wrapped) and leave error information for GetErrorInfo; the printer's own failures[<method>]
// lets the call run and return that ReturnValue, changing nothing.
class WbemServices final : public ComObject<IWbemServices>
{
public:
    HRESULT ExecQuery(const BSTR language, const BSTR query, long flags, IWbemContext* context,
        IEnumWbemClassObject** enumerator) override;
    HRESULT ExecMethod(const BSTR objectPath, const BSTR method, long flags, IWbemContext* context,
        IWbemClassObject* inParams, IWbemClassObject** outParams, IWbemCallResult** callResult) override;
};
} // namespace WinSim
