/*
 * Builds the simulated machine's WMI instances from the JSON root and converts between instances
 * and their object paths. rawInstances chooses the source area by class name and returns objects
 * that still carry the simulation's own keys. propertyNames collects the WMI property names across
 * a class's instances. completeInstance then reduces each instance to exactly those properties and
 * adds __CLASS, __RELPATH and __PATH through addPaths, systemProperty, keyPropertyOf and
 * relativePath. instances runs these three steps in order, parseObjectPath splits a path back into
 * class, key and value, and findPrinter locates a printer in the "printers" array.
 */
#include "WmiRepository.h"

#include "Spooler.h"

#include <QJsonArray>
#include <QSet>

namespace WinSim {
namespace {
// rawInstances hands these spellings back as the canonical name, whatever case the caller used.
const QString kPrinterClass = QStringLiteral("Win32_Printer");
const QString kPnpEntityClass = QStringLiteral("Win32_PnPEntity");
const QString kSignedDriverClass = QStringLiteral("Win32_PnPSignedDriver");
const QString kProcessClass = QStringLiteral("Win32_Process");

// A key is the simulation's own when its first character is lower-case: "signedDriver" is own,
// "DeviceID" is not. An empty key is not own, so it is kept as a property.
bool isOwnKey(const QString& key)
{
    return !key.isEmpty() && key.at(0).isLower();
}

// Picks the property that names the instance in its paths. Win32_Process always uses Handle, which
// rawInstances fills in when it is missing. Other classes use the first candidate whose value is a
// string: an instance with a numeric DeviceID and a string Name gets "Name". An empty result makes
// the paths Null.
QString keyPropertyOf(const QString& className, const QJsonObject& instance)
{
    if (className == kProcessClass)
        return QStringLiteral("Handle");
    static const char* const candidates[] = {"DeviceID", "Handle", "Tag", "Name"};
    for (const char* candidate : candidates) {
        const QString key = QString::fromLatin1(candidate);
        if (instance.value(key).isString())
            return key;
    }
    return QString();
}

// Reads the computer name from the root on every call, and works on the already completed
// instance, so the key property must survive completion for the paths to be non-null.
void addPaths(const QJsonObject& root, const QString& className, QJsonObject& instance)
{
    const QString computer = WmiRepository::computerName(root);
    for (const char* name : {"__CLASS", "__RELPATH", "__PATH"}) {
        const QString property = QLatin1String(name);
        instance.insert(property, WmiRepository::systemProperty(computer, className, instance, property));
    }
}

// Starts from a copy of the printer, so own keys such as "jobs" stay in until completion drops
// them. DeviceID is always overwritten with Name, and CreationClassName is filled in only when the
// printer lacks one.
QJsonObject printerInstance(const QJsonObject& printer)
{
    QJsonObject out = printer;
    const auto attributes = static_cast<DWORD>(printer.value(QStringLiteral("Attributes")).toDouble());
    out.insert(QStringLiteral("Attributes"), static_cast<qint64>(attributes));
    out.insert(QStringLiteral("Shared"), (attributes & PRINTER_ATTRIBUTE_SHARED) != 0);
    out.insert(QStringLiteral("Default"), (attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0);
    out.insert(QStringLiteral("Network"), (attributes & PRINTER_ATTRIBUTE_NETWORK) != 0);
    out.insert(QStringLiteral("Local"), (attributes & PRINTER_ATTRIBUTE_LOCAL) != 0);
    out.insert(QStringLiteral("Queued"), (attributes & PRINTER_ATTRIBUTE_QUEUED) != 0);
    out.insert(QStringLiteral("Hidden"), (attributes & PRINTER_ATTRIBUTE_HIDDEN) != 0);
    out.insert(QStringLiteral("WorkOffline"), (attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0);
    out.insert(QStringLiteral("DoCompleteFirst"), (attributes & PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST) != 0);
    out.insert(QStringLiteral("DeviceID"), printer.value(QStringLiteral("Name")));
    if (!out.contains(QStringLiteral("CreationClassName")))
        out.insert(QStringLiteral("CreationClassName"), kPrinterClass);
    return out;
}

// Builds a fresh object, so the device's other properties are not carried over; note the
// "HardWareID" spelling. QJsonObject::insert with an Undefined value removes the key, so a field
// the device lacks is left out here and only becomes NULL at completion. FriendlyName is the
// exception and is set to an explicit null.
QJsonObject signedDriverInstance(const QJsonObject& device)
{
    QJsonObject out;
    out.insert(QStringLiteral("DeviceID"), device.value(QStringLiteral("DeviceID")));
    out.insert(QStringLiteral("DeviceName"), device.value(QStringLiteral("Name")));
    out.insert(QStringLiteral("Description"), device.value(QStringLiteral("Description")));
    out.insert(QStringLiteral("FriendlyName"),
        device.contains(QStringLiteral("FriendlyName")) ? device.value(QStringLiteral("FriendlyName"))
                                                        : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("Manufacturer"), device.value(QStringLiteral("Manufacturer")));
    const QJsonArray ids = device.value(QStringLiteral("HardwareID")).toArray();
    // Only the first entry of the device's HardwareID array is kept; an empty or missing array
    // gives null.
    out.insert(QStringLiteral("HardWareID"), ids.isEmpty() ? QJsonValue(QJsonValue::Null) : ids.first());
    out.insert(QStringLiteral("DeviceClass"), device.value(QStringLiteral("PNPClass")));
    out.insert(QStringLiteral("ClassGuid"), device.value(QStringLiteral("ClassGuid")));
    // The device's signed-driver data overrides what the device itself says.
    const QJsonObject driver = device.value(QStringLiteral("signedDriver")).toObject();
    // Keys from signedDriver replace those set above. Any lower-case keys it brings in are later
    // dropped as own keys.
    for (auto it = driver.constBegin(); it != driver.constEnd(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

} // namespace

// Appends to out without clearing it. On an unknown class it returns false and leaves both out and
// canonicalName as they were.
bool WmiRepository::rawInstances(
    const QJsonObject& root, const QString& className, QVector<QJsonObject>& out, QString* canonicalName)
{
    QString name;
    if (className.compare(kPrinterClass, Qt::CaseInsensitive) == 0) {
        name = kPrinterClass;
        for (const QJsonValue& printer : root.value(QStringLiteral("printers")).toArray())
            out.append(printerInstance(printer.toObject()));
    } else if (className.compare(kPnpEntityClass, Qt::CaseInsensitive) == 0) {
        name = kPnpEntityClass;
        for (const QJsonValue& device : root.value(QStringLiteral("devices")).toArray())
            out.append(device.toObject());
    } else if (className.compare(kSignedDriverClass, Qt::CaseInsensitive) == 0) {
        name = kSignedDriverClass;
        for (const QJsonValue& value : root.value(QStringLiteral("devices")).toArray()) {
            const QJsonObject device = value.toObject();
            if (device.contains(QStringLiteral("signedDriver")))
                out.append(signedDriverInstance(device));
        }
    } else if (className.compare(kProcessClass, Qt::CaseInsensitive) == 0) {
        name = kProcessClass;
        for (const QJsonValue& value : root.value(QStringLiteral("processes")).toArray()) {
            QJsonObject process = value.toObject();
            // Handle defaults to ProcessId as decimal text, so ProcessId 4 gives "4". A missing
            // ProcessId converts through an invalid QVariant to "0".
            if (!process.contains(QStringLiteral("Handle")))
                process.insert(QStringLiteral("Handle"),
                    QString::number(process.value(QStringLiteral("ProcessId")).toVariant().toLongLong()));
            out.append(process);
        }
    } else {
        // Any other class is looked up in "wmi": first by exact key, then by the first
        // case-insensitive match in QJsonObject's sorted key order. The matched key becomes the
        // canonical name.
        const QJsonObject tables = root.value(QStringLiteral("wmi")).toObject();
        auto table = tables.constFind(className);
        if (table == tables.constEnd()) {
            for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
                if (it.key().compare(className, Qt::CaseInsensitive) == 0) {
                    table = it;
                    break;
                }
            }
        }
        if (table == tables.constEnd())
            return false;
        name = table.key();
        for (const QJsonValue& value : table.value().toArray())
            out.append(value.toObject());
    }
    if (canonicalName)
        *canonicalName = name;
    return true;
}

// Returns the union of the non-own keys in first-seen order. Within one instance, QJsonObject
// yields its keys alphabetically, so a property that only a later instance has goes to the end.
QStringList WmiRepository::propertyNames(const QVector<QJsonObject>& instances)
{
    QStringList names;
    QSet<QString> seen;
    for (const QJsonObject& instance : instances) {
        for (auto it = instance.constBegin(); it != instance.constEnd(); ++it) {
            if (!isOwnKey(it.key()) && !seen.contains(it.key())) {
                seen.insert(it.key());
                names.append(it.key());
            }
        }
    }
    return names;
}

// Rebuilds the instance from the property list alone. Listed properties the instance lacks become
// NULL, and any key not in the list, own keys included, is dropped. The paths are then computed
// from this reduced object.
void WmiRepository::completeInstance(
    const QJsonObject& root, const QString& className, const QStringList& properties, QJsonObject& instance)
{
    QJsonObject out;
    for (const QString& property : properties) {
        const auto it = instance.constFind(property);
        out.insert(property, it == instance.constEnd() ? QJsonValue(QJsonValue::Null) : it.value());
    }
    addPaths(root, className, out);
    instance = out;
}

// Collects into a separate vector so the property list comes only from this class's instances,
// even when out already holds others.
bool WmiRepository::instances(
    const QJsonObject& root, const QString& className, QVector<QJsonObject>& out, QString* canonicalName)
{
    QString name;
    QVector<QJsonObject> found;
    if (!rawInstances(root, className, found, &name))
        return false;
    const QStringList properties = propertyNames(found);
    for (QJsonObject& instance : found)
        completeInstance(root, name, properties, instance);
    if (canonicalName)
        *canonicalName = name;
    out += found;
    return true;
}

// Falls back to "DESKTOP" when system/computerName is missing or empty.
QString WmiRepository::computerName(const QJsonObject& root)
{
    const QString name
        = root.value(QStringLiteral("system")).toObject().value(QStringLiteral("computerName")).toString();
    return name.isEmpty() ? QStringLiteral("DESKTOP") : name;
}

// The name is matched case-insensitively. __CLASS returns className exactly as passed. Any other
// non-path name gives Undefined, so callers can tell "not a system property" apart from Null (no
// key property).
QJsonValue WmiRepository::systemProperty(
    const QString& computerName, const QString& className, const QJsonObject& instance, const QString& name)
{
    if (name.compare(QLatin1String("__CLASS"), Qt::CaseInsensitive) == 0)
        return className;
    const bool relative = name.compare(QLatin1String("__RELPATH"), Qt::CaseInsensitive) == 0;
    if (!relative && name.compare(QLatin1String("__PATH"), Qt::CaseInsensitive) != 0)
        return QJsonValue(QJsonValue::Undefined);
    const QString key = keyPropertyOf(className, instance);
    if (key.isEmpty())
        return QJsonValue(QJsonValue::Null);
    const QString path = relativePath(className, key, instance.value(key).toString());
    // For example, a Win32_Printer with DeviceID "HP" on computer PC gives the relative path
    // Win32_Printer.DeviceID="HP" and the full path \\PC\root\cimv2:Win32_Printer.DeviceID="HP".
    return relative ? path : QStringLiteral("\\\\%1\\root\\cimv2:%2").arg(computerName, path);
}

bool WmiRepository::parseObjectPath(const QString& path, QString& className, QString& keyName, QString& keyValue)
{
    // [\\server\namespace:]Class.Key="value" (or Key=number)
    QString relative = path;
    if (relative.startsWith(QLatin1String("\\\\")) || relative.contains(QLatin1Char(':'))) {
        // The namespace part ends at the first colon outside quotes, which comes before any quote.
        const int quote = relative.indexOf(QLatin1Char('"'));
        const int colon = relative.indexOf(QLatin1Char(':'));
        // The prefix is cut only when the first colon comes before the first quote. In
        // Win32_X.Name="a:b" the quote comes first, so the colon stays in the value.
        if (colon >= 0 && (quote < 0 || colon < quote))
            relative = relative.mid(colon + 1);
    }
    const int dot = relative.indexOf(QLatin1Char('.'));
    const int equals = relative.indexOf(QLatin1Char('='));
    // Both the class name and the key name must be non-empty: ".K=1" and "C.=1" are refused.
    if (dot <= 0 || equals <= dot + 1)
        return false;
    className = relative.left(dot);
    keyName = relative.mid(dot + 1, equals - dot - 1);
    QString rest = relative.mid(equals + 1);
    // A backslash takes the next character literally, so "a\\b" yields a\b. The closing quote must
    // be the last character; any text after it makes the path invalid.
    if (rest.startsWith(QLatin1Char('"'))) {
        QString value;
        int i = 1;
        bool closed = false;
        while (i < rest.size()) {
            const QChar c = rest.at(i);
            if (c == QLatin1Char('\\') && i + 1 < rest.size()) {
                value.append(rest.at(i + 1));
                i += 2;
                continue;
            }
            if (c == QLatin1Char('"')) {
                closed = true;
                ++i;
                break;
            }
            value.append(c);
            ++i;
        }
        if (!closed || i != rest.size())
            return false;
        keyValue = value;
        return true;
    }
    // An unquoted value must parse as a 64-bit integer and is returned as its original text, so 42
    // gives "42".
    bool isNumber = false;
    rest.toLongLong(&isNumber);
    if (!isNumber)
        return false;
    keyValue = rest;
    return true;
}

// Puts a backslash before each backslash and each double quote, which is the inverse of the quoted
// branch of parseObjectPath: a\b becomes "a\\b".
QString WmiRepository::relativePath(const QString& className, const QString& keyName, const QString& keyValue)
{
    QString escaped;
    escaped.reserve(keyValue.size() + 8);
    for (const QChar c : keyValue) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return QStringLiteral("%1.%2=\"%3\"").arg(className, keyName, escaped);
}

// Returns the index of the first match in the printers array; the comparison is case-insensitive.
int WmiRepository::findPrinter(const QJsonObject& root, const QString& name)
{
    const QJsonArray printers = root.value(QStringLiteral("printers")).toArray();
    for (int i = 0; i < printers.size(); ++i) {
        if (printers.at(i).toObject().value(QStringLiteral("Name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
} // namespace WinSim
