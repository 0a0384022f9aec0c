#pragma once

#include "InternalOnly.h"

#include "ComObject.h"
#include "IEnumWbemClassObject.h"

#include <QVector>

namespace WinSim {
// The objects of one query, handed out one by one.
class WbemEnumerator final : public ComObject<IEnumWbemClassObject>
{
public:
    // Takes over one reference on each object.
    explicit WbemEnumerator(const QVector<IWbemClassObject*>& objects);
    HRESULT Next(long timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override;

protected:
    ~WbemEnumerator() override;

private:
    QVector<IWbemClassObject*> m_objects;
    int m_next = 0;
};
} // namespace WinSim
