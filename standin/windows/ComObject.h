#pragma once

#include "WinTypes.h"

#include <atomic>

namespace WinSim {
// Reference counting as COM objects do it: created with one reference, destroyed when the
// last Release gives it back.
class ComObject
{
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    ULONG AddRef();
    ULONG Release();

protected:
    virtual ~ComObject();

private:
    std::atomic<ULONG> m_refs {1};
};
} // namespace WinSim
