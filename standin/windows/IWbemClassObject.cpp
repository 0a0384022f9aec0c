#include "IWbemClassObject.h"

namespace WinSim
{
IWbemClassObject::IWbemClassObject(const QString& className, const QJsonObject& instance, const QStringList& selected)
    : m_className(className), m_instance(instance), m_selected(selected)
{
}

HRESULT IWbemClassObject::Get(const std::wstring&, long, VARIANT*, long*, long*)
{
    return WBEM_E_NOT_FOUND;
}
} // namespace WinSim
