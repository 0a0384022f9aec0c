#pragma once

#include "InternalOnly.h"

#include "ComObject.h"
#include "IWbemClassObject.h"

#include <memory>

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

// One WMI object over a copy of its instance in the machine file's form.
class WbemClassObject final : public ComObject<IWbemClassObject>
{
public:
    // instance: WMI property name -> value in the machine file's form (VariantJson.h); keys that
    // begin with a lower-case letter are the simulation's own and no properties.
    // selected: the properties a "SELECT a, b" asked for; empty for all.
    // classInfo: the class's properties and the machine's name; without it the object has the
    // properties its instance holds, system properties included.
    WbemClassObject(const QString& className, const QJsonObject& instance, const QStringList& selected = QStringList(),
        const std::shared_ptr<const WbemClassInfo>& classInfo = nullptr);

    HRESULT Get(LPCWSTR name, long flags, VARIANT* value, CIMTYPE* type, long* flavor) override;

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
