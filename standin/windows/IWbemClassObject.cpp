/*
 * Reads one property of a stored instance copy, limited to the selected names unless the name
 * starts with "__".
 */
#include "IWbemClassObject.h"

#include "WqlQuery.h"

namespace WinSim
{
IWbemClassObject::IWbemClassObject(const QString& className, const QJsonObject& instance, const QStringList& selected)
    : m_className(className), m_instance(instance), m_selected(selected)
{
}

HRESULT IWbemClassObject::Get(const std::wstring& name, long flags, VARIANT* value, long* type, long* flavor)
{
    Q_UNUSED(flags)
    if (!value)
        return WBEM_E_INVALID_PARAMETER;
    const QString property = QString::fromStdWString(name);
    const bool system = property.startsWith(QLatin1String("__"));
    // An empty selection allows every property; otherwise the name must match one selected name,
    // compared case-insensitively.
    if (!system && !m_selected.isEmpty()) {
        bool wanted = false;
        for (const QString& selected : m_selected)
            wanted = wanted || selected.compare(property, Qt::CaseInsensitive) == 0;
        if (!wanted)
            return WBEM_E_NOT_FOUND;
    }
    const QJsonValue raw = wqlProperty(m_instance, property);
    // An undefined value means the instance has no such property; on success type receives the
    // variant's vt and flavor is always 0.
    if (raw.isUndefined())
        return WBEM_E_NOT_FOUND;
    *value = variantFromJson(raw);
    if (type)
        *type = value->vt;
    if (flavor)
        *flavor = 0;
    return WBEM_S_NO_ERROR;
}
} // namespace WinSim
