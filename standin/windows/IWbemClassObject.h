#pragma once

#include "ComObject.h"
#include "Variant.h"

#include <memory>
#include <string>

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace WinSim {
// What the objects of one query share about their class.
struct WbemClassInfo
{
    QString computerName;
    // The class's WMI properties; one an object leaves unset reads as NULL.
    QStringList properties;
};

// One WMI object (an instance a query returned, or a method's out-parameters). It holds a
// copy of the instance taken when the query ran, as WMI does.
class IWbemClassObject : public ComObject
{
public:
    // instance: WMI property name -> value in the machine file's form (Variant.h); keys that
    // begin with a lower-case letter are the simulation's own and no properties.
    // selected: the properties a "SELECT a, b" asked for; empty for all.
    // classInfo: the class's properties and the machine's name; without it the object has the
    // properties its instance holds, system properties included.
    IWbemClassObject(const QString& className, const QJsonObject& instance, const QStringList& selected = QStringList(),
        const std::shared_ptr<const WbemClassInfo>& classInfo = nullptr);

    // Reads a property (names case-insensitive, system properties "__PATH", "__CLASS",
    // "__RELPATH" included). WBEM_E_NOT_FOUND when the class has no such property (or the
    // query did not select it); a property the class has but this object leaves unset reads
    // as VT_NULL. type and flavor may be null.
    HRESULT Get(const std::wstring& name, long flags, VARIANT* value, long* type, long* flavor);

    QString className() const { return m_className; }
    const QJsonObject& instance() const { return m_instance; }

private:
    QJsonValue lookUp(const QString& property) const;

    QString m_className;
    QJsonObject m_instance;
    QStringList m_selected;
    std::shared_ptr<const WbemClassInfo> m_classInfo;
};
} // namespace WinSim
