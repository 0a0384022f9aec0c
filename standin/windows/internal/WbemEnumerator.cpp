/*
 * Hands out one query's objects in order, passing each reference to the caller as it goes and
 * releasing, on destruction, those never handed out.
 */
#include "WbemEnumerator.h"

#include "IWbemClassObject.h"

namespace WinSim {
WbemEnumerator::WbemEnumerator(const QVector<IWbemClassObject*>& objects)
    : m_objects(objects)
{
}

WbemEnumerator::~WbemEnumerator()
{
    // Objects before m_next belong to callers now, so only the rest are released.
    for (int i = m_next; i < m_objects.size(); ++i)
        m_objects[i]->Release();
}

HRESULT WbemEnumerator::Next(long timeout, ULONG count, IWbemClassObject** objects, ULONG* returned)
{
    Q_UNUSED(timeout)
    if (!objects || !returned)
        return WBEM_E_INVALID_PARAMETER;
    ULONG given = 0;
    while (given < count && m_next < m_objects.size())
        objects[given++] = m_objects[m_next++];
    *returned = given;
    // Fewer objects than asked, including zero at the end, give WBEM_S_FALSE; asking for 10 of 3
    // gives 3 and WBEM_S_FALSE.
    return given == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}
} // namespace WinSim
