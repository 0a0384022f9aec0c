/*
 * Inline edits of the simulated machine's JSON, applied to the root object before it is written.
 * QJsonObject and QJsonArray are values, so every edit copies out the area it touches, changes the
 * copy and inserts it back under the same key; changed() does the same element by element for
 * arrays of objects. Edits that match by name or ID leave the area's contents as they were when
 * nothing matches, though the area's key is still written back (as an empty array or object when
 * it was missing).
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

// Changes of the sample machine that the download tests make before a test runs.
namespace MachineEdits {
// installUsbDriver gives both the added printer and its driver this name.
const QString UsbPrinter = QStringLiteral("EPSON L3150 Series");
// A rule group name as the firewall's ruleGroups list holds it; setRuleGroup compares it verbatim.
const QString NetworkDiscovery = QStringLiteral("@FirewallAPI.dll,-32752");

// Takes the array by value and returns the edited copy: each element is read as an object, passed
// to change, and written back at the same index, so change edits in place and returns nothing.
inline QJsonArray changed(QJsonArray items, const std::function<void(QJsonObject&)>& change)
{
    for (int i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        change(item);
        items.replace(i, item);
    }
    return items;
}

inline void setRuleGroup(QJsonObject& machine, const QString& group, bool privateEnabled)
{
    // A machine without a firewall object gets one with an empty ruleGroups list.
    QJsonObject firewall = machine.value(QStringLiteral("firewall")).toObject();
    firewall.insert(QStringLiteral("ruleGroups"),
        changed(firewall.value(QStringLiteral("ruleGroups")).toArray(), [&](QJsonObject& rule) {
            // Only groups whose Name equals group exactly get Private set; their other keys stay.
            if (rule.value(QStringLiteral("Name")).toString() == group)
                rule.insert(QStringLiteral("Private"), privateEnabled);
        }));
    machine.insert(QStringLiteral("firewall"), firewall);
}

// The USB printer's print device as a driver install leaves it: its driver, the given device error code, and
// a local printer of its name (with no jobs).
inline void installUsbDriver(QJsonObject& machine, int errorCode = 0)
{
    machine.insert(QStringLiteral("devices"),
        changed(machine.value(QStringLiteral("devices")).toArray(), [&](QJsonObject& device) {
            if (!device.value(QStringLiteral("DeviceID")).toString().startsWith(QLatin1String("USBPRINT\\")))
                return;
            device.insert(QStringLiteral("ConfigManagerErrorCode"), errorCode);
            // The fields are merged into any signedDriver the device already has, so its other
            // keys survive.
            QJsonObject driver = device.value(QStringLiteral("signedDriver")).toObject();
            driver.insert(QStringLiteral("InfName"), QStringLiteral("epson_l3150.inf"));
            driver.insert(QStringLiteral("DeviceClass"), QStringLiteral("PRINTER"));
            device.insert(QStringLiteral("signedDriver"), driver);
        }));
    // The printer is appended, so each call adds one more printer of this name.
    QJsonArray printers = machine.value(QStringLiteral("printers")).toArray();
    printers.append(QJsonObject {{QStringLiteral("Name"), UsbPrinter}, {QStringLiteral("Attributes"), 576},
        {QStringLiteral("PortName"), QStringLiteral("USB001")}, {QStringLiteral("DriverName"), UsbPrinter},
        {QStringLiteral("PrinterStatus"), 3}, {QStringLiteral("jobs"), QJsonArray()}});
    machine.insert(QStringLiteral("printers"), printers);
}

inline void stopSpooler(QJsonObject& machine)
{
    machine.insert(QStringLiteral("services"),
        changed(machine.value(QStringLiteral("services")).toArray(), [](QJsonObject& service) {
            // Only the service named Spooler is marked Stopped.
            if (service.value(QStringLiteral("Name")).toString() == QLatin1String("Spooler"))
                service.insert(QStringLiteral("State"), QStringLiteral("Stopped"));
        }));
    // The process list is rebuilt without the spoolsv.exe entries, so the machine shows neither a
    // running spooler nor its process.
    QJsonArray processes;
    for (const QJsonValue& process : machine.value(QStringLiteral("processes")).toArray()) {
        if (process.toObject().value(QStringLiteral("Name")).toString() != QLatin1String("spoolsv.exe"))
            processes.append(process);
    }
    machine.insert(QStringLiteral("processes"), processes);
}

inline void setFailure(QJsonObject& machine, const QString& op, int code)
{
    QJsonObject failures = machine.value(QStringLiteral("failures")).toObject();
    // A later call with the same op overwrites the code; failures of other ops stay.
    failures.insert(op, code);
    machine.insert(QStringLiteral("failures"), failures);
}

// object["failures"][op] = code on the object of the area whose key matches name.
inline void setObjectFailure(QJsonObject& machine, const QString& area, const QString& key, const QString& name,
    const QString& op, int code)
{
    // Every object of area whose key field equals name gets the failure: e.g. area printers, key
    // Name, op X and code 5 give that printer failures.X = 5.
    machine.insert(area, changed(machine.value(area).toArray(), [&](QJsonObject& object) {
        if (object.value(key).toString() != name)
            return;
        QJsonObject failures = object.value(QStringLiteral("failures")).toObject();
        failures.insert(op, code);
        object.insert(QStringLiteral("failures"), failures);
    }));
}

// No printer attached: the USB printing devices are unplugged.
inline void unplugUsbPrinter(QJsonObject& machine)
{
    QJsonArray devices;
    for (const QJsonValue& value : machine.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject device = value.toObject();
        const QString id = device.value(QStringLiteral("DeviceID")).toString();
        // A device is dropped when its ID contains VID_04B8 anywhere or begins with USBPRINT\; the
        // others are kept in order.
        if (id.contains(QLatin1String("VID_04B8")) || id.startsWith(QLatin1String("USBPRINT\\")))
            continue;
        devices.append(device);
    }
    machine.insert(QStringLiteral("devices"), devices);
}

inline void emptyQueues(QJsonObject& machine)
{
    // Every printer gets an empty jobs list, including printers that had no jobs key.
    machine.insert(QStringLiteral("printers"),
        changed(machine.value(QStringLiteral("printers")).toArray(),
            [](QJsonObject& printer) { printer.insert(QStringLiteral("jobs"), QJsonArray()); }));
}
} // namespace MachineEdits
