#pragma once

#include "ComObject.h"
#include "Variant.h"

#include <string>

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace WinSim
{
// One WMI object (an instance a query returned, or a method's out-parameters). It holds a
// copy of the instance taken when the query ran, as WMI does.
class IWbemClassObject : public ComObject
{
public:
    // instance: WMI property name -> value in the machine file's form (Variant.h).
    // selected: the properties a "SELECT a, b" asked for; empty for all.
    IWbemClassObject(const QString& className, const QJsonObject& instance,
                     const QStringList& selected = QStringList());

    // Reads a property (names case-insensitive, system properties "__PATH", "__CLASS",
    // "__RELPATH" included). WBEM_E_NOT_FOUND when the class has no such property (or the
    // query did not select it); a property the class has but this object leaves unset reads
    // as VT_NULL. type and flavor may be null.
    HRESULT Get(const std::wstring& name, long flags, VARIANT* value, long* type, long* flavor);

    QString className() const { return m_className; }
    const QJsonObject& instance() const { return m_instance; }

private:
    QString m_className;
    QJsonObject m_instance;
    QStringList m_selected;
};
} // namespace WinSim
