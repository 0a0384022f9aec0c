#pragma once

#include "WinTypes.h"

namespace WinSim {
// The base of every COM interface: an object comes with one reference and goes when the last
// Release gives it back.
class IUnknown
{
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    IUnknown() = default;
    IUnknown(const IUnknown&) = delete;
    IUnknown& operator=(const IUnknown&) = delete;
    virtual ~IUnknown() = default;
};
} // namespace WinSim
