#pragma once

#include "ComObject.h"

#include <QVector>

namespace WinSim {
class IWbemClassObject;

constexpr long WBEM_INFINITE = -1;

// The result of ExecQuery: the matching objects, handed out one by one.
class IEnumWbemClassObject : public ComObject
{
public:
    explicit IEnumWbemClassObject(const QVector<IWbemClassObject*>& objects);

    // Hands out up to count objects (each with one reference the caller releases);
    // WBEM_S_NO_ERROR when count objects came, WBEM_S_FALSE when fewer (the end).
    HRESULT Next(long timeout, ULONG count, IWbemClassObject** objects, ULONG* returned);

protected:
    ~IEnumWbemClassObject() override;

private:
    QVector<IWbemClassObject*> m_objects;
    int m_next = 0;
};
} // namespace WinSim
