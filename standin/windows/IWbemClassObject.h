#pragma once

#include "IUnknown.h"
#include "Variant.h"

namespace WinSim {
// One WMI object (an instance a query returned, or a method's out-parameters). It holds a copy of
// the instance taken when the query ran, as WMI does.
class IWbemClassObject : public IUnknown
{
public:
    // Reads a property (names case-insensitive, system properties "__PATH", "__CLASS",
    // "__RELPATH" included) into an empty value, which the caller clears. WBEM_E_NOT_FOUND when
    // the class has no such property (or the query did not select it); a property the class has
    // but this object leaves unset reads as VT_NULL. type and flavor may be null.
    virtual HRESULT Get(LPCWSTR name, long flags, VARIANT* value, CIMTYPE* type, long* flavor) = 0;
};
} // namespace WinSim
