#pragma once

#include "IUnknown.h"

namespace WinSim {
// The error information a failed call leaves on its thread (GetErrorInfo).
class IErrorInfo : public IUnknown
{
public:
    // *description gets a new BSTR that the caller frees with SysFreeString.
    virtual HRESULT GetDescription(BSTR* description) = 0;
};
} // namespace WinSim
