/*
 * Reads and changes registry keys stored as nested JSON nodes in the machine file. Paths are split
 * into parts and walked with case-insensitive name matching: findNode does this for reads, the
 * recursive changeNode for writes. Every write goes through modifyHive, which runs inside
 * Machine::modify and checks the RegWrite switch on the same root it changes. It then puts the
 * rebuilt hive back and journals the operation only on success. Reads load the machine once per
 * call and check RegRead before walking.
 */
#include "Registry.h"

#include "Journal.h"
#include "Machine.h"
#include "ShellExecution.h"
#include "WinTypes.h"

#include <QJsonArray>
#include <QJsonObject>

namespace WinSim {
namespace {
const QLatin1String RegistryArea("registry");
const QLatin1String ValuesField("values");
const QLatin1String KeysField("keys");

struct HiveName
{
    const char* full;
    const char* shortName;
};
const HiveName Hives[] = {
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_USERS", "HKU"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
};

// Accepts '/' or '\' and drops empty parts, so "Software\\Foo\" and "/Software/Foo" both give
// ["Software", "Foo"].
QStringList pathParts(const QString& keyPath)
{
    QString path = keyPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The stored name matching name without regard to case, or name itself when there is none.
QString storedName(const QJsonObject& object, const QString& name)
{
    // Returns the first match in iteration order. With no match the caller's spelling is kept,
    // which is how a new key or value keeps the case it was created with.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return name;
}

// Walks to the node of keyPath; false when a key on the way is missing.
bool findNode(const QJsonObject& hiveNode, const QStringList& parts, QJsonObject& node)
{
    // An empty parts list yields the hive node itself, even when the hive is absent and the node
    // is empty.
    node = hiveNode;
    for (const QString& part : parts) {
        const QJsonObject keys = node.value(KeysField).toObject();
        const QString name = storedName(keys, part);
        if (!keys.contains(name))
            return false;
        node = keys.value(name).toObject();
    }
    return true;
}

// Applies change to the node of parts (created on the way when create is set); rebuilds the path.
bool changeNode(QJsonObject& node, const QStringList& parts, int index, bool create,
    const std::function<bool(QJsonObject&)>& change)
{
    if (index == parts.size())
        return change(node);
    QJsonObject keys = node.value(KeysField).toObject();
    const QString name = storedName(keys, parts.at(index));
    if (!keys.contains(name) && !create)
        return false;
    // QJsonObject is a value, so the changed child must be reinserted into keys, and keys into
    // node, at every level on the way back up. With create set, a missing key starts here as an
    // empty object. For ["Software", "Foo"] on an empty hive, both levels are created and change
    // runs on the empty Foo node. The hive then comes back as {"keys": {"Software": {"keys":
    // {"Foo": {}}}}}.
    QJsonObject child = keys.value(name).toObject();
    if (!changeNode(child, parts, index + 1, create, change))
        return false;
    keys.insert(name, child);
    node.insert(KeysField, keys);
    return true;
}

QJsonValue toJson(const QVariant& data)
{
    switch (data.type()) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        // Every integer type is stored as a JSON number. Anything else except a string list, a
        // bool included, is stored as its string form.
        return QJsonValue(data.toLongLong());
    case QVariant::StringList:
        return QJsonArray::fromStringList(data.toStringList());
    default:
        return QJsonValue(data.toString());
    }
}

QVariant fromJson(const QJsonValue& value)
{
    if (value.isDouble()) {
        const qint64 number = qint64(value.toDouble());
        // Whole numbers in int range come back as int, larger ones such as 4294967296 as qint64.
        // The cast truncates a fractional number.
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return int(number);
        return number;
    }
    if (value.isArray()) {
        QStringList list;
        for (const QJsonValue& item : value.toArray())
            list << item.toString();
        return list;
    }
    return value.toString();
}

long writeFailure(const QJsonObject& root, const QString& hive)
{
    const int code = Machine::failureFor(root, QStringLiteral("RegWrite"), hive);
    // The switch is looked up as "RegWrite:<hive>" first, then "RegWrite". Only access denied is
    // waived, and only when isProcessElevated() is true.
    if (code == int(ERROR_ACCESS_DENIED) && isProcessElevated())
        return ERROR_SUCCESS;
    return code;
}

long modifyHive(const QString& hive, const QStringList& parts, bool create,
    const std::function<bool(QJsonObject&)>& change, const QString& op, const QJsonObject& fields)
{
    long result = ERROR_SUCCESS;
    // The lambda sets result, so the caller can tell a failure switch or a missing key from a
    // machine that could not be read or written. Returning false leaves the file untouched.
    const bool loaded = Machine::modify([&](QJsonObject& root) {
        result = writeFailure(root, hive);
        if (result != ERROR_SUCCESS)
            return false;
        QJsonObject registry = root.value(RegistryArea).toObject();
        QJsonObject hiveNode = registry.value(hive).toObject();
        if (!changeNode(hiveNode, parts, 0, create, change)) {
            result = ERROR_FILE_NOT_FOUND;
            return false;
        }
        registry.insert(hive, hiveNode);
        root.insert(RegistryArea, registry);
        return true;
    });
    // This branch is also reached when the rewrite itself fails, since modify then returns false
    // while result is still zero.
    if (!loaded && result == ERROR_SUCCESS)
        result = ERROR_INVALID_HANDLE; // machine unreadable
    if (result == ERROR_SUCCESS) {
        QJsonObject entry = fields;
        entry.insert(QStringLiteral("key"), hive + QLatin1Char('\\') + parts.join(QLatin1Char('\\')));
        Journal::append(QStringLiteral("registry.") + op, entry);
    }
    return result;
}

bool readHiveNode(const QString& hive, const QStringList& parts, QJsonObject& node, long& result)
{
    QJsonObject root;
    if (!Machine::load(root)) {
        result = ERROR_INVALID_HANDLE;
        return false;
    }
    // The switch is checked before the walk, so a read failure switch wins over a missing key.
    result = Machine::failureFor(root, QStringLiteral("RegRead"), hive);
    if (result != ERROR_SUCCESS)
        return false;
    const QJsonObject hiveNode = root.value(RegistryArea).toObject().value(hive).toObject();
    if (!findNode(hiveNode, parts, node)) {
        result = ERROR_FILE_NOT_FOUND;
        return false;
    }
    return true;
}
} // namespace

bool Registry::splitPath(const QString& fullPath, QString& hive, QString& keyPath)
{
    QStringList parts = pathParts(fullPath);
    if (parts.isEmpty())
        return false;
    // Full and short hive names both match case-insensitively, so "hkcr/File7z/" gives hive
    // "HKEY_CLASSES_ROOT" and key path "File7z". On false, hive and keyPath keep their old
    // contents.
    const QString first = parts.takeFirst();
    for (const HiveName& name : Hives) {
        if (first.compare(QLatin1String(name.full), Qt::CaseInsensitive) == 0
            || first.compare(QLatin1String(name.shortName), Qt::CaseInsensitive) == 0) {
            hive = QLatin1String(name.full);
            keyPath = parts.join(QLatin1Char('\\'));
            return true;
        }
    }
    return false;
}

long Registry::setValue(const QString& hive, const QString& keyPath, const QString& name, const QVariant& data)
{
    const QJsonValue json = toJson(data);
    QJsonObject fields {{QStringLiteral("value"), name}, {QStringLiteral("data"), json}};
    // Creates missing keys on the way. A value is written under its stored spelling, so "path"
    // replaces an existing "Path" instead of adding a second entry.
    return modifyHive(
        hive, pathParts(keyPath), true,
        [&](QJsonObject& node) {
            QJsonObject values = node.value(ValuesField).toObject();
            values.insert(storedName(values, name), json);
            node.insert(ValuesField, values);
            return true;
        },
        QStringLiteral("setValue"), fields);
}

long Registry::value(const QString& hive, const QString& keyPath, const QString& name, QVariant& data)
{
    QJsonObject node;
    long result = ERROR_SUCCESS;
    if (!readHiveNode(hive, pathParts(keyPath), node, result))
        return result;
    const QJsonObject values = node.value(ValuesField).toObject();
    const QString stored = storedName(values, name);
    if (!values.contains(stored))
        return ERROR_FILE_NOT_FOUND;
    // On any failure, data is left as the caller passed it.
    data = fromJson(values.value(stored));
    return ERROR_SUCCESS;
}

long Registry::deleteValue(const QString& hive, const QString& keyPath, const QString& name)
{
    return modifyHive(
        hive, pathParts(keyPath), false,
        [&](QJsonObject& node) {
            QJsonObject values = node.value(ValuesField).toObject();
            const QString stored = storedName(values, name);
            // A missing value makes changeNode fail, so the result is ERROR_FILE_NOT_FOUND and
            // nothing is written or journaled.
            if (!values.contains(stored))
                return false;
            values.remove(stored);
            node.insert(ValuesField, values);
            return true;
        },
        QStringLiteral("deleteValue"), QJsonObject {{QStringLiteral("value"), name}});
}

long Registry::deleteKey(const QString& hive, const QString& keyPath)
{
    QStringList parts = pathParts(keyPath);
    if (parts.isEmpty())
        return ERROR_ACCESS_DENIED; // a hive itself cannot be deleted
    // The change runs on the parent key without creating it. Removing the child's node removes its
    // subkeys and values with it.
    const QString last = parts.takeLast();
    return modifyHive(
        hive, parts, false,
        [&](QJsonObject& node) {
            QJsonObject keys = node.value(KeysField).toObject();
            const QString stored = storedName(keys, last);
            if (!keys.contains(stored))
                return false;
            keys.remove(stored);
            node.insert(KeysField, keys);
            return true;
        },
        QStringLiteral("deleteKey"), QJsonObject {{QStringLiteral("subkey"), last}});
}

long Registry::createKey(const QString& hive, const QString& keyPath)
{
    // An existing key returns at once, with no rewrite and no journal entry. When the read fails
    // for any reason, modifyHive runs and reports its own result.
    if (keyExists(hive, keyPath))
        return ERROR_SUCCESS;
    return modifyHive(
        hive, pathParts(keyPath), true, [](QJsonObject&) { return true; }, QStringLiteral("createKey"), QJsonObject());
}

bool Registry::keyExists(const QString& hive, const QString& keyPath)
{
    QJsonObject node;
    long result = ERROR_SUCCESS;
    return readHiveNode(hive, pathParts(keyPath), node, result);
}

QStringList Registry::valueNames(const QString& hive, const QString& keyPath)
{
    QJsonObject node;
    long result = ERROR_SUCCESS;
    if (!readHiveNode(hive, pathParts(keyPath), node, result))
        return {};
    // Any read failure, a missing key included, gives an empty list, the same as a key with no
    // values.
    return node.value(ValuesField).toObject().keys();
}

QStringList Registry::subkeyNames(const QString& hive, const QString& keyPath)
{
    QJsonObject node;
    long result = ERROR_SUCCESS;
    if (!readHiveNode(hive, pathParts(keyPath), node, result))
        return {};
    return node.value(KeysField).toObject().keys();
}
} // namespace WinSim
