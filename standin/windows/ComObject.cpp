/*
 * Counts references atomically; the Release that reaches zero deletes the object.
 */
#include "ComObject.h"

namespace WinSim {
ComObject::~ComObject() = default;

ULONG ComObject::AddRef()
{
    return ++m_refs;
}

ULONG ComObject::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}
} // namespace WinSim
