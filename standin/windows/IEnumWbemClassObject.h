#pragma once

#include "IUnknown.h"

namespace WinSim {
class IWbemClassObject;

constexpr long WBEM_INFINITE = -1;

// The result of ExecQuery: the matching objects, handed out one by one.
class IEnumWbemClassObject : public IUnknown
{
public:
    // Hands out up to count objects (each with one reference the caller releases);
    // WBEM_S_NO_ERROR when count objects came, WBEM_S_FALSE when fewer (the end).
    virtual HRESULT Next(long timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;
};
} // namespace WinSim
