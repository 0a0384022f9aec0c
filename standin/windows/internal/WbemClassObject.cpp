/*
 * Serves IWbemClassObject::Get over a copy of one JSON instance. Get filters non-system names
 * through the SELECT list, lookUp finds the value and variantFromJson converts it. With class
 * info, lookUp skips the simulation's own keys, matches names case-insensitively, asks
 * WmiRepository for system properties it lacks and answers NULL for a class property the instance
 * leaves unset.
 */
#include "WbemClassObject.h"

#include "VariantJson.h"
#include "WmiRepository.h"
#include "WqlQuery.h"

namespace WinSim {
WbemClassObject::WbemClassObject(const QString& className, const QJsonObject& instance, const QStringList& selected,
    const std::shared_ptr<const WbemClassInfo>& classInfo)
    : m_className(className)
    , m_instance(instance)
    , m_selected(selected)
    , m_classInfo(classInfo)
{
}

namespace {
// Keys that begin with a lower-case letter are the simulation's own, never WMI properties.
bool isOwnKey(const QString& key)
{
    return !key.isEmpty() && key.at(0).isLower();
}

QJsonValue wmiProperty(const QJsonObject& instance, const QString& name)
{
    // An exact match is tried before the case-insensitive scan, so when both "Name" and "NAME"
    // exist, the exact spelling wins.
    const auto exact = instance.constFind(name);
    if (exact != instance.constEnd() && !isOwnKey(exact.key()))
        return exact.value();
    for (auto it = instance.constBegin(); it != instance.constEnd(); ++it) {
        if (!isOwnKey(it.key()) && it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QJsonValue(QJsonValue::Undefined);
}
} // namespace

QJsonValue WbemClassObject::lookUp(const QString& property) const
{
    // Without class info, lookup follows wqlProperty, the same rule query matching uses.
    if (!m_classInfo)
        return wqlProperty(m_instance, property);
    const QJsonValue held = wmiProperty(m_instance, property);
    if (!held.isUndefined())
        return held;
    // A system property is computed only when the instance does not hold it itself.
    if (property.startsWith(QLatin1String("__")))
        return WmiRepository::systemProperty(m_classInfo->computerName, m_className, m_instance, property);
    for (const QString& known : m_classInfo->properties) {
        if (known.compare(property, Qt::CaseInsensitive) == 0)
            return QJsonValue(QJsonValue::Null);
    }
    return QJsonValue(QJsonValue::Undefined);
}

HRESULT WbemClassObject::Get(LPCWSTR name, long flags, VARIANT* value, CIMTYPE* type, long* flavor)
{
    Q_UNUSED(flags)
    if (!value || !name)
        return WBEM_E_INVALID_PARAMETER;
    const QString property = QString::fromWCharArray(name);
    // System properties bypass the SELECT filter, so __PATH can still be read from a "SELECT Name"
    // result.
    const bool system = property.startsWith(QLatin1String("__"));
    if (!system && !m_selected.isEmpty()) {
        bool wanted = false;
        for (const QString& selected : m_selected)
            wanted = wanted || selected.compare(property, Qt::CaseInsensitive) == 0;
        if (!wanted)
            return WBEM_E_NOT_FOUND;
    }
    const QJsonValue raw = lookUp(property);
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
