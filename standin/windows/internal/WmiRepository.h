#pragma once

#include "InternalOnly.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

namespace WinSim {
// The WMI classes of the simulated machine, built from its areas:
//   Win32_Printer          <- "printers" (Shared, Default, Network, Local, Queued derived from
//                             Attributes; DeviceID = Name)
//   Win32_PnPEntity        <- "devices"
//   Win32_PnPSignedDriver  <- "devices" that carry a "signedDriver" object
//   Win32_Process          <- "processes"
//   any other class        <- "wmi"/<class> (array of instances)
// Keys of an area's objects that begin with a lower-case letter are the simulation's own
// ("jobs", "failures", "signedDriver", ...) and are no WMI properties.
class WmiRepository
{
public:
    // The instances of a class (name case-insensitive), with "__CLASS", "__RELPATH" and
    // "__PATH" set. False when the machine has no such class; canonicalName gets the class
    // name as the machine spells it.
    static bool instances(
        const QJsonObject& root, const QString& className, QVector<QJsonObject>& out, QString* canonicalName = nullptr);

    // The same in two steps, so a query can filter before it completes: the instances as the
    // areas hold them (the simulation's own keys still in), the names of the class's WMI
    // properties, and the completion of one instance (every property, NULL where unset, the
    // system properties, no own keys).
    static bool rawInstances(
        const QJsonObject& root, const QString& className, QVector<QJsonObject>& out, QString* canonicalName = nullptr);
    static QStringList propertyNames(const QVector<QJsonObject>& instances);
    static void completeInstance(
        const QJsonObject& root, const QString& className, const QStringList& properties, QJsonObject& instance);

    // The machine's computer name (as the paths of its objects carry it).
    static QString computerName(const QJsonObject& root);
    // "__CLASS", "__RELPATH" or "__PATH" of an instance; Undefined for any other name.
    static QJsonValue systemProperty(
        const QString& computerName, const QString& className, const QJsonObject& instance, const QString& name);

    // Splits an object path such as \\PC\root\cimv2:Win32_Printer.DeviceID="a\\b" into the class
    // name, key property and key value (escapes undone). False when it is not one.
    static bool parseObjectPath(const QString& path, QString& className, QString& keyName, QString& keyValue);
    // The relative path Class.Key="value" (escaped).
    static QString relativePath(const QString& className, const QString& keyName, const QString& keyValue);

    // Index of the printer with the name (case-insensitive, as the spooler compares), or -1.
    static int findPrinter(const QJsonObject& root, const QString& name);
};
} // namespace WinSim
