#pragma once

#include "InternalOnly.h"

#include "IUnknown.h"

#include <atomic>

namespace WinSim {
// Reference counting as COM objects do it, for the classes behind the interfaces.
template <typename Interface> class ComObject : public Interface
{
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~ComObject() override = default;

private:
    std::atomic<ULONG> m_refs {1};
};
} // namespace WinSim
