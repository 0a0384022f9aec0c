#include "Variant.h"

namespace WinSim
{
void VariantInit(VARIANT* value)
{
    if (value)
        *value = VARIANT();
}

HRESULT VariantClear(VARIANT* value)
{
    if (value)
        *value = VARIANT();
    return S_OK;
}

int VariantTimeToSystemTime(double, SYSTEMTIME*)
{
    return 0;
}

int SystemTimeToVariantTime(const SYSTEMTIME*, double*)
{
    return 0;
}

VARIANT variantFromJson(const QJsonValue&)
{
    return VARIANT();
}

QJsonValue variantToJson(const VARIANT&)
{
    return QJsonValue();
}
} // namespace WinSim
