/*
 * Simulates SetupAPI device and class queries over the machine description that Machine loads.
 * SetupDiGetClassDevsW filters the "devices" area into a heap DeviceInfoSet, and the pointer to
 * that set is the handle. SetupDiEnumDeviceInfo numbers its entries with a 1-based DevInst, and
 * readProperty uses that number to find the device and encode the requested property. Class
 * queries work the same way through a ClassImageList taken from "deviceClasses". Both kinds of
 * handle are recorded in one registry when they are created and must leave it in the matching
 * destroy call before they are deleted, so the expected order is create, enumerate or read, then
 * destroy.
 */
#include "SetupApi.h"

#include "Machine.h"
#include "WinError.h"

#include <cstring>
#include <mutex>

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QVector>

namespace WinSim {
namespace {
// Handles given out and not yet destroyed, so a stale or foreign handle is refused.
std::mutex g_handlesMutex;
// Holds the pointers of DeviceInfoSet and ClassImageList objects, and membership is checked before
// any such pointer is cast back.
QSet<const void*> g_handles;

void remember(const void* handle)
{
    std::lock_guard<std::mutex> locker(g_handlesMutex);
    g_handles.insert(handle);
}

// Reports whether the handle was registered, so destroying the same handle a second time fails
// instead of deleting it twice.
bool forget(const void* handle)
{
    std::lock_guard<std::mutex> locker(g_handlesMutex);
    return g_handles.remove(handle);
}

bool known(const void* handle)
{
    std::lock_guard<std::mutex> locker(g_handlesMutex);
    return g_handles.contains(handle);
}

// The text before the first backslash of DeviceID, so "USB\ROOT" gives "USB". An id without a
// backslash gives the whole id, and a missing DeviceID gives an empty string.
QString enumeratorOf(const QJsonObject& device)
{
    const QString id = device.value(QStringLiteral("DeviceID")).toString();
    return id.section(QLatin1Char('\\'), 0, 0);
}

// known separates a property code this simulator does not support (false, read as
// ERROR_INVALID_PARAMETER) from a property the device lacks. In the second case known is true and
// an undefined value is returned, which readProperty reports as ERROR_INVALID_DATA.
QJsonValue propertyValue(const QJsonObject& device, DWORD property, bool& known)
{
    known = true;
    switch (property) {
    case SPDRP_DEVICEDESC:
        return device.value(QStringLiteral("Description"));
    case SPDRP_HARDWAREID:
        return device.value(QStringLiteral("HardwareID"));
    case SPDRP_COMPATIBLEIDS:
        return device.value(QStringLiteral("CompatibleID"));
    case SPDRP_SERVICE:
        return device.value(QStringLiteral("Service"));
    case SPDRP_CLASS:
        return device.value(QStringLiteral("PNPClass"));
    case SPDRP_CLASSGUID:
        return device.value(QStringLiteral("ClassGuid"));
    case SPDRP_DRIVER:
        return device.value(QStringLiteral("Driver"));
    case SPDRP_MFG:
        return device.value(QStringLiteral("Manufacturer"));
    case SPDRP_FRIENDLYNAME:
        return device.value(QStringLiteral("FriendlyName"));
    case SPDRP_LOCATION_INFORMATION:
        return device.value(QStringLiteral("LocationInformation"));
    case SPDRP_ENUMERATOR_NAME:
        // Derived from DeviceID rather than stored, so this property is always a string.
        return enumeratorOf(device);
    default:
        known = false;
        return QJsonValue();
    }
}

QJsonArray deviceClasses(const QJsonObject& root)
{
    return root.value(QStringLiteral("deviceClasses")).toArray();
}

// The first class whose ClassGuid matches wins, and out is left untouched when nothing matches.
bool findClass(const QJsonArray& classes, const QUuid& guid, QJsonObject& out)
{
    for (const QJsonValue& value : classes) {
        const QJsonObject cls = value.toObject();
        if (QUuid(cls.value(QStringLiteral("ClassGuid")).toString()) == guid) {
            out = cls;
            return true;
        }
    }
    return false;
}

// A copy of "deviceClasses" as it was when SetupDiGetClassImageList ran, so later changes to the
// machine do not reach an existing list.
struct ClassImageList
{
    QJsonArray classes;
};
} // namespace

// devices is a snapshot taken when the set was built and is indexed by DevInst - 1. failure is the
// machine-wide failure code for property reads, fixed at that same moment; when it is nonzero,
// every property read on the set fails with it.
class DeviceInfoSet
{
public:
    QVector<QJsonObject> devices;
    int failure = 0;
};

namespace {
// The live device list behind a handle, or null.
DeviceInfoSet* setOf(HDEVINFO handle)
{
    // Null, INVALID_HANDLE_VALUE and pointers not in the registry all give null, and the cast
    // happens only after the registry check.
    return handle && handle != INVALID_HANDLE_VALUE && known(handle) ? static_cast<DeviceInfoSet*>(handle) : nullptr;
}

// Each text gets its own terminator, and multi appends one more empty string as the list
// terminator. In narrow form ["A","B"] becomes "A\0B\0\0", which is 5 bytes. In wide form each
// unit takes sizeof(wchar_t) bytes. An empty multi list encodes as a single terminator.
QByteArray encode(const QStringList& texts, bool multi, bool wide)
{
    QByteArray bytes;
    auto append = [&](const QString& text) {
        if (wide) {
            std::wstring w = text.toStdWString();
            w.push_back(L'\0');
            bytes.append(reinterpret_cast<const char*>(w.data()), static_cast<int>(w.size() * sizeof(wchar_t)));
        } else {
            bytes.append(text.toUtf8());
            bytes.append('\0');
        }
    };
    for (const QString& text : texts)
        append(text);
    if (multi)
        append(QString());
    return bytes;
}

// Reads one property into the caller's buffer, as wide or narrow text.
BOOL readProperty(HDEVINFO handle, SP_DEVINFO_DATA* data, DWORD property, DWORD* regDataType, BYTE* buffer,
    DWORD bufferSize, DWORD* requiredSize, bool wide)
{
    DeviceInfoSet* set = setOf(handle);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return 0;
    }
    // DevInst comes from SetupDiEnumDeviceInfo as index + 1. With 3 devices, only the values 1 to
    // 3 are accepted; 0 means the structure was never filled.
    if (data->DevInst == 0 || static_cast<int>(data->DevInst) > set->devices.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QJsonObject& device = set->devices.at(static_cast<int>(data->DevInst) - 1);
    // The device's own failure code is checked first and wins over the set-wide code.
    const int failure = Machine::objectFailure(device, QStringLiteral("SetupDiGetDeviceRegistryProperty"));
    if (failure || set->failure) {
        SetLastError(static_cast<DWORD>(failure ? failure : set->failure));
        return 0;
    }
    bool knownProperty = false;
    const QJsonValue value = propertyValue(device, property, knownProperty);
    if (!knownProperty) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    QStringList texts;
    bool multi = false;
    // A string becomes REG_SZ and an array becomes REG_MULTI_SZ, where non-string items turn into
    // empty strings. Any other value, including a missing key, is refused as invalid data.
    if (value.isString()) {
        texts << value.toString();
    } else if (value.isArray()) {
        multi = true;
        for (const QJsonValue& item : value.toArray())
            texts << item.toString();
    } else {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    const QByteArray bytes = encode(texts, multi, wide);
    const auto needed = static_cast<DWORD>(bytes.size());
    // The size and type are reported before the buffer check, so a caller can ask with a null
    // buffer, allocate *requiredSize bytes and call again.
    if (requiredSize)
        *requiredSize = needed;
    if (regDataType)
        *regDataType = multi ? REG_MULTI_SZ : REG_SZ;
    if (!buffer || bufferSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, bytes.constData(), needed);
    SetLastError(ERROR_SUCCESS);
    return 1;
}
} // namespace

// Reloads the machine on every call, so each set reflects the machine as it is at that moment.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND hwndParent, DWORD flags)
{
    Q_UNUSED(hwndParent)
    QJsonObject root;
    if (!Machine::load(root)) {
        SetLastError(ERROR_INVALID_DATA);
        return INVALID_HANDLE_VALUE;
    }
    if (const int failure = Machine::failureFor(root, QStringLiteral("SetupDiGetClassDevs"))) {
        SetLastError(static_cast<DWORD>(failure));
        return INVALID_HANDLE_VALUE;
    }
    // Without DIGCF_ALLCLASSES the caller must name a class, and a null classGuid is refused.
    const bool allClasses = flags & DIGCF_ALLCLASSES;
    if (!allClasses && !classGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const QString wantedEnumerator = enumerator ? QString::fromWCharArray(enumerator) : QString();
    auto* set = new DeviceInfoSet;
    // Taken when the set is built, so a later change to the machine does not affect reads on an
    // existing set.
    set->failure = Machine::failureFor(root, QStringLiteral("SetupDiGetDeviceRegistryProperty"));
    for (const QJsonValue& value : root.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject device = value.toObject();
        if ((flags & DIGCF_PRESENT) && !device.value(QStringLiteral("Present")).toBool())
            continue;
        if (!allClasses && QUuid(device.value(QStringLiteral("ClassGuid")).toString()) != *classGuid)
            continue;
        // A null or empty enumerator means no enumerator filter is applied.
        if (!wantedEnumerator.isEmpty() && enumeratorOf(device).compare(wantedEnumerator, Qt::CaseInsensitive) != 0)
            continue;
        set->devices.append(device);
    }
    remember(set);
    SetLastError(ERROR_SUCCESS);
    return set;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, SP_DEVINFO_DATA* data)
{
    DeviceInfoSet* set = setOf(handle);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return 0;
    }
    // Going past the end is how an enumeration loop learns to stop: with 2 devices, index 2
    // returns ERROR_NO_MORE_ITEMS.
    if (index >= static_cast<DWORD>(set->devices.size())) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return 0;
    }
    const QJsonObject& device = set->devices.at(static_cast<int>(index));
    data->ClassGuid = QUuid(device.value(QStringLiteral("ClassGuid")).toString());
    // Stored 1-based so that 0 can stay the value of a structure that was never filled; index 0
    // gives DevInst 1, which readProperty maps back to devices[0].
    data->DevInst = index + 1;
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* regDataType,
    BYTE* buffer, DWORD bufferSize, DWORD* requiredSize)
{
    return readProperty(set, data, property, regDataType, buffer, bufferSize, requiredSize, true);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* regDataType,
    BYTE* buffer, DWORD bufferSize, DWORD* requiredSize)
{
    return readProperty(set, data, property, regDataType, buffer, bufferSize, requiredSize, false);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle)
{
    // The handle is removed from the registry before the delete, so a repeated or unknown handle
    // is refused and never deleted.
    if (!handle || handle == INVALID_HANDLE_VALUE || !forget(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    delete static_cast<DeviceInfoSet*>(handle);
    return 1;
}

BOOL SetupDiGetClassImageList(SP_CLASSIMAGELIST_DATA* data)
{
    if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return 0;
    }
    QJsonObject root;
    if (!Machine::load(root)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    // Registered so that SetupDiGetClassImageIndex and SetupDiDestroyClassImageList can check the
    // pointer before casting it.
    auto* list = new ClassImageList {deviceClasses(root)};
    remember(list);
    data->ImageList = list;
    return 1;
}

BOOL SetupDiGetClassImageIndex(const SP_CLASSIMAGELIST_DATA* data, const GUID* classGuid, int* imageIndex)
{
    if (!data || !data->ImageList || !known(data->ImageList) || !classGuid || !imageIndex) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* list = static_cast<const ClassImageList*>(data->ImageList);
    QJsonObject cls;
    // A class without an ImageIndex is reported the same way as an unknown class.
    if (!findClass(list->classes, *classGuid, cls) || !cls.contains(QStringLiteral("ImageIndex"))) {
        SetLastError(ERROR_INVALID_CLASS);
        return 0;
    }
    *imageIndex = cls.value(QStringLiteral("ImageIndex")).toInt();
    return 1;
}

BOOL SetupDiGetClassDescriptionW(const GUID* classGuid, LPWSTR description, DWORD size, DWORD* requiredSize)
{
    if (!classGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    QJsonObject cls;
    // Reads the machine afresh on each call through Machine::read and does not use any image list.
    if (!findClass(deviceClasses(Machine::read()), *classGuid, cls)
        || !cls.value(QStringLiteral("Description")).isString()) {
        SetLastError(ERROR_INVALID_CLASS);
        return 0;
    }
    std::wstring text = cls.value(QStringLiteral("Description")).toString().toStdWString();
    // Counts wide characters including the terminator, so "Printers" needs 9.
    const auto needed = static_cast<DWORD>(text.size() + 1);
    if (requiredSize)
        *requiredSize = needed;
    if (!description || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Copies needed units of sizeof(wchar_t) bytes each, which includes the terminator.
    std::memcpy(description, text.c_str(), needed * sizeof(wchar_t));
    return 1;
}

BOOL SetupDiDestroyClassImageList(SP_CLASSIMAGELIST_DATA* data)
{
    if (!data || !data->ImageList || !forget(data->ImageList)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    delete static_cast<ClassImageList*>(data->ImageList);
    // Nulled so that a second destroy through the same structure fails the null check.
    data->ImageList = nullptr;
    return 1;
}
} // namespace WinSim
