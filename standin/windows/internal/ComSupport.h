#pragma once

#include "InternalOnly.h"

#include "WinTypes.h"

#include <functional>

#include <QString>

namespace WinSim {
// A failure switch's code as a call result: a plain Windows error code fails as COM reports it,
// anything wider is taken as an HRESULT already.
constexpr HRESULT failureAsHresult(int code)
{
    return static_cast<DWORD>(code) <= 0xFFFF ? HRESULT_FROM_WIN32(static_cast<DWORD>(code))
                                              : static_cast<HRESULT>(code);
}

// Lets areas register their COM classes with CoCreateInstance (the firewall policy, for
// example). The factory returns the object as the interface iid names, or null when it does
// not offer iid.
void registerComClass(REFCLSID clsid, const std::function<void*(REFIID iid)>& factory);

// Leaves error information on the calling thread (replacing what was there), or clears it.
void SetErrorInfoText(const QString& description);
void ClearErrorInfo();

// Whether COM is initialised on the calling thread.
bool CoIsInitialized();
} // namespace WinSim
