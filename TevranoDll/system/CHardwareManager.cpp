/*
 * Reads the printing system and the machine's hardware through WMI queries and turns the rows into
 * PrinterInfo and PNPEntityInfo records or into JSON items. The printer, PnP and dump readers open
 * a connection per call, logging before they connect, and pick columns by their position in the
 * property list they ask for. getHardwareInfo instead opens one connection and hands it to each
 * section reader in a fixed order; all of them append to one JSON array under a shared running id.
 * Each item carries a name, a description, an optional key/value property array and fixed hide,
 * repair and status flags.
 */
#include "system/CHardwareManager.h"

#include <cmath>
#include <utility>

#include <QDebug>
#include <QLoggingCategory>
#include <QObject>

#include "core/StringHelper.h"
#include "JsonValue.h"
#include "log/ZorvikLogger.h"
#include "platform/WmiClient.h"

namespace
{
// These are bits of the Attributes value read by getPrinters; shared and default are tested on it,
// not on the Shared and Default columns.
constexpr unsigned int kAttributeDefault = 0x4; // PRINTER_ATTRIBUTE_DEFAULT
constexpr unsigned int kAttributeShared = 0x8;  // PRINTER_ATTRIBUTE_SHARED
const QString kWmiTrue = QStringLiteral("-1");  // a VARIANT_BOOL true under the row rule

// sizeText divides by 1024 for each unit, and kTenths turns the last remainder into one decimal
// digit.
constexpr std::uint64_t kUnitStep = 1024;
constexpr std::uint64_t kTenths = 10;
constexpr double kMegahertzPerGigahertz = 1000.0;

using Pairs = std::vector<std::pair<QString, QString>>;

QString qs(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// Text that is not a decimal unsigned int (empty, signed or too large) gives 0.
unsigned int toUnsigned(const QString& text)
{
    bool ok = false;
    const unsigned int value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

// The same rule for 16 bits: "70000" is out of range and reads 0.
unsigned short toUnsignedShort(const QString& text)
{
    bool ok = false;
    const unsigned short value = text.toUShort(&ok, 10);
    return ok ? value : 0;
}

// A byte count from its decimal text; a text that is no count (a sign included) reads 0.
std::uint64_t toBytes(const std::wstring& text)
{
    const long long value = StringHelper::toInt64(text);
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// One entry of an item's property array, as a key and a value.
Json::Value makeProperty(const QString& key, const QString& value)
{
    Json::Value property;
    property["key"] = key;
    property["value"] = value;
    return property;
}

// Appends one item to out with the next id, so the ids of all sections in one call run 0, 1, 2 and
// so on. Description may be a QString or the UTF-8 std::string that joinUtf8 makes. With
// withProperties false the item has no property field at all.
template<typename Description>
void appendItem(Json::Value& out, int& nextId, const QString& name, const Description& description,
                const Pairs& pairs, bool withProperties = true)
{
    Json::Value item;
    item["name"] = name;
    item["description"] = description;
    if (withProperties) {
        Json::Value properties(Json::arrayValue);
        for (const auto& pair : pairs)
            properties.append(makeProperty(pair.first, pair.second));
        item["property"] = properties;
    }
    item["hide"] = false;
    item["repair"] = false;
    item["status"] = true;
    item["id"] = nextId++;
    out.append(item);
}

// The row's texts, when the row has every value.
bool completeValues(const WmiClient::ValueRow& row, std::vector<std::wstring>& values)
{
    // The presence check runs before any push, so a row with a gap leaves values untouched.
    for (const auto& value : row) {
        if (!value)
            return false;
    }
    for (const auto& value : row)
        values.push_back(*value);
    return true;
}

// The single row of a class that must have exactly one object with every value present.
bool singleRow(WmiClient& wmi, const wchar_t* query, const std::vector<std::wstring>& properties,
               std::vector<std::wstring>& values)
{
    std::vector<WmiClient::ValueRow> rows;
    // Evaluated left to right: a failed query, zero rows or two or more rows give false before
    // values is touched. For example, a machine reporting two video controllers gets no 显卡 item.
    return wmi.queryListRows(query, properties, rows) && rows.size() == 1 && completeValues(rows.front(), values);
}

// Each object's own values; an object missing any of them is left out, the others keep theirs.
std::vector<std::vector<std::wstring>> deviceRows(WmiClient& wmi, const wchar_t* query,
                                                  const std::vector<std::wstring>& properties)
{
    std::vector<std::vector<std::wstring>> result;
    std::vector<WmiClient::ValueRow> rows;
    // A failed query gives an empty result, the same as a class with no objects.
    if (!wmi.queryListRows(query, properties, rows))
        return result;
    for (const auto& row : rows) {
        std::vector<std::wstring> values;
        if (completeValues(row, values))
            result.push_back(std::move(values));
    }
    return result;
}

// Whether debug lines go anywhere. When they do not, the dumps build nothing: a query over many
// rows would otherwise format every value of every row only for Qt to drop it.
bool debugOutputOn()
{
    // Checks the default category, the one plain qDebug() writes to.
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}

void writeRowDebug(const std::vector<std::wstring>& properties, const WmiClient::Row& row)
{
    if (!debugOutputOn())
        return;
    // Pairs each property name with the value in the same position, stopping at the shorter of the
    // two lists.
    for (size_t i = 0; i < properties.size() && i < row.size(); ++i)
        qDebug().noquote() << qs(properties[i]) + QStringLiteral("=") + qs(row[i]);
    qDebug().noquote() << QStringLiteral("\n");
}

// Every printing-system operation says it starts before it connects.
bool connectLogged(WmiClient& wmi)
{
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"Start Init");
    return wmi.connect();
}

// One row per object of the query on a connection of its own; false when there is no connection or no row.
bool readRows(const wchar_t* query, const std::vector<std::wstring>& properties, std::vector<WmiClient::Row>& rows)
{
    // Each call opens its own connection, which goes away when the function returns.
    WmiClient wmi;
    if (!connectLogged(wmi))
        return false;
    wmi.queryRows(query, properties, rows);
    return !rows.empty();
}
} // namespace

bool CHardwareManager::getPrinters(QVector<PrinterInfo>& out)
{
    const std::vector<std::wstring> properties = {
        L"Name",       L"Attributes",    L"Availability", L"Shared",       L"ShareName",
        L"PortName",   L"Queued",        L"Default",      L"DeviceID",     L"PNPDeviceID",
        L"ConfigManagerErrorCode",       L"CreationClassName",             L"DriverName",
        L"Network",    L"PrinterStatus", L"ExtendedPrinterStatus",         L"ServerName",
        L"SpoolEnabled", L"Status",      L"DetectedErrorState",            L"ExtendedDetectedErrorState",
        L"PrintProcessor"};
    // These are positions in properties above, so a row's column is found by index: ShareName is 4
    // because it is the fifth name. Changing the property list means renumbering these values.
    enum Column
    {
        Name = 0,
        Attributes = 1,
        Availability = 2,
        ShareName = 4,
        PortName = 5,
        PnpDeviceId = 9,
        DriverName = 12,
        Network = 13,
        ServerName = 16,
        PrintProcessor = 21
    };

    std::vector<WmiClient::Row> rows;
    if (!readRows(L"SELECT * FROM Win32_Printer", properties, rows))
        return false;

    // The marks are matched case-insensitively: the name is lowered, and every mark is either
    // lower case or has no case.
    static const char* const virtualMarks[] = {"pdf", "xps", "虚拟", "fax", "onenote", "save as"};
    for (const auto& row : rows) {
        writeRowDebug(properties, row);
        PrinterInfo info;
        info.name = qs(row[Name]);
        info.attributes = toUnsigned(qs(row[Attributes]));
        info.availability = toUnsignedShort(qs(row[Availability]));
        // A printer counts as shared when its Attributes carry the shared bit, or else when its
        // name contains one of the marks above, such as a name with "PDF" in it.
        info.shared = (info.attributes & kAttributeShared) != 0;
        if (!info.shared) {
            const QString lowerName = info.name.toLower();
            for (const char* mark : virtualMarks) {
                if (lowerName.contains(QString::fromUtf8(mark))) {
                    info.shared = true;
                    break;
                }
            }
        }
        info.isDefault = (info.attributes & kAttributeDefault) != 0;
        // Only the exact text "-1" marks a network printer; an empty or missing value counts as
        // local.
        info.isLocal = qs(row[Network]) != kWmiTrue;
        info.serverName = qs(row[ServerName]);
        info.shareName = qs(row[ShareName]);
        info.portName = qs(row[PortName]);
        info.driverName = qs(row[DriverName]);
        info.printProcessor = qs(row[PrintProcessor]);
        info.pnpDeviceId = qs(row[PnpDeviceId]);
        // Records are appended, so out keeps whatever it held before the call.
        out.append(info);
    }
    return true;
}

bool CHardwareManager::getPnpEntities(QVector<PNPEntityInfo>& out, bool usbPrintOnly)
{
    const std::vector<std::wstring> properties = {
        L"Name",        L"Caption",  L"Manufacturer", L"Availability",
        L"ClassGuid",   L"CompatibleID", L"Description", L"HardwareID",
        L"DeviceID",    L"PNPDeviceID",  L"ConfigManagerErrorCode", L"CreationClassName",
        L"PNPClass",    L"Service",  L"SystemName",   L"Status",
        L"StatusInfo",  L"Present"};
    enum Column
    {
        Name = 0,
        Manufacturer = 2,
        Availability = 3,
        ClassGuid = 4,
        CompatibleId = 5,
        HardwareId = 7,
        DeviceId = 8,
        PnpDeviceId = 9,
        PnpClass = 12,
        Service = 13,
        Present = 17
    };

    std::vector<WmiClient::Row> rows;
    if (!readRows(L"SELECT * FROM Win32_PnPEntity", properties, rows))
        return false;

    qDebug().noquote() << QStringLiteral("\n show pnp entity");
    for (const auto& row : rows) {
        // Only objects of the USB class go on. Each of them is dumped before the optional usbprint
        // filter, so the dump also shows USB devices that are then skipped.
        if (row[PnpClass] != L"USB")
            continue;
        writeRowDebug(properties, row);
        if (usbPrintOnly && row[Service] != L"usbprint")
            continue;
        PNPEntityInfo info;
        // Present is true only for the text "-1"; anything else, the empty text included, reads
        // false.
        info.present = qs(row[Present]) == kWmiTrue;
        info.availability = toUnsignedShort(qs(row[Availability]));
        info.name = qs(row[Name]);
        info.compatibleId = qs(row[CompatibleId]);
        info.classGuid = qs(row[ClassGuid]);
        info.deviceId = qs(row[DeviceId]);
        info.hardwareId = qs(row[HardwareId]);
        info.manufacturer = qs(row[Manufacturer]);
        info.pnpClass = qs(row[PnpClass]);
        info.pnpDeviceId = qs(row[PnpDeviceId]);
        info.service = qs(row[Service]);
        out.append(info);
    }
    return true;
}

QString CHardwareManager::wqlLiteral(const QString& text)
{
    QString literal;
    literal.reserve(text.size() + 8);
    // Doubles each backslash and escapes each single quote, so the name can sit inside the quoted
    // WQL literal: O'Neil\HP becomes O\'Neil\\HP.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            literal += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\''))
            literal += QStringLiteral("\\'");
        else
            literal += c;
    }
    return literal;
}

void CHardwareManager::runPrinterMethod(const QString& printerName, const wchar_t* method)
{
    // The query selects printers by their exact name, escaped by wqlLiteral; without a connection
    // no method runs.
    const QString query =
        QStringLiteral("SELECT * FROM Win32_Printer") + QStringLiteral(" WHERE Name='%1'").arg(wqlLiteral(printerName));
    WmiClient wmi;
    if (!connectLogged(wmi))
        return;
    std::vector<std::wstring> results;
    wmi.execMethod(query.toStdWString().c_str(), method, results);
}

void CHardwareManager::cancelAllJobs(const QString& printerName)
{
    runPrinterMethod(printerName, L"CancelAllJobs");
}

void CHardwareManager::printTestPage(const QString& printerName)
{
    runPrinterMethod(printerName, L"PrintTestPage");
}

bool CHardwareManager::getProcessCommandLines(std::vector<std::wstring>& out)
{
    WmiClient wmi;
    if (!connectLogged(wmi))
        return false;
    // out may already hold entries, so success means this query added at least one command line.
    const size_t before = out.size();
    wmi.queryColumn(L"SELECT * FROM Win32_Process", L"CommandLine", out);
    return out.size() > before;
}

bool CHardwareManager::getPrinterDeviceInfo(Json::Value& out)
{
    WmiClient wmi;
    if (!connectLogged(wmi))
        return false;
    int nextId = 0;
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"Init Success");

    // One row per device, so a device lacking a value never lends another device's value.
    enum Column
    {
        DeviceClass = 0,
        Description = 1,
        FriendlyName = 2,
        DeviceName = 3
    };
    std::vector<WmiClient::ValueRow> rows;
    wmi.queryListRows(L"SELECT * FROM Win32_PnPSignedDriver Where DeviceID like '%USBPRINT%'",
                      {L"DeviceClass", L"Description", L"FriendlyName", L"DeviceName"}, rows);
    // When no row has a device name, which includes a failed query or one that found nothing,
    // nothing is appended and the call still counts as a success.
    bool anyDeviceName = false;
    for (const auto& row : rows)
        anyDeviceName = anyDeviceName || row[DeviceName].has_value();
    if (!anyDeviceName)
        return true;

    for (const auto& row : rows) {
        // A device without a class is listed as OtherDevice, and each pair appears only when the
        // device has that value itself.
        const QString deviceClass = row[DeviceClass] ? qs(*row[DeviceClass]) : QStringLiteral("OtherDevice");
        Pairs pairs;
        if (row[Description])
            pairs.emplace_back(QObject::tr("设备描述"), qs(*row[Description]));
        if (row[FriendlyName])
            pairs.emplace_back(QObject::tr("设备友好名称"), qs(*row[FriendlyName]));
        if (row[DeviceName])
            pairs.emplace_back(QObject::tr("设备名称"), qs(*row[DeviceName]));
        appendItem(out, nextId, QObject::tr("设备类型"), deviceClass, pairs);
    }
    return true;
}

bool CHardwareManager::dumpRows(const wchar_t* query, const wchar_t* header, const std::vector<std::wstring>& properties)
{
    std::vector<WmiClient::Row> rows;
    if (!readRows(query, properties, rows))
        return false;
    // The header is printed only after rows were found.
    qDebug().noquote() << QString::fromWCharArray(header);
    for (const auto& row : rows)
        writeRowDebug(properties, row);
    return true;
}

bool CHardwareManager::dumpPrintDrivers()
{
    return dumpRows(L"SELECT * FROM Win32_PrinterDriver", L"\n show printer driver wmi",
                    {L"Name", L"Caption", L"ConfigFile", L"CreationClassName", L"Description", L"DriverPath",
                     L"FilePath", L"InfName", L"InstallDate", L"MonitorName", L"OEMUrl", L"Started", L"StartMode",
                     L"Status", L"SupportedPlatform", L"SystemCreationClassName", L"SystemName", L"Version"});
}

bool CHardwareManager::dumpSystemDrivers()
{
    return dumpRows(L"SELECT * FROM Win32_SystemDriver", L"\n show system driver wmi",
                    {L"Name", L"Caption", L"Description", L"DisplayName", L"PathName", L"ServiceType", L"StartName",
                     L"StartMode"});
}

bool CHardwareManager::getHardwareInfo(Json::Value& out)
{
    WmiClient wmi;
    // One connection serves every section; unlike the printer reads, it is not logged.
    if (!wmi.connect())
        return false;
    int nextId = 0;
    // Sections run in this order and append to out in it. A section whose query fails or finds no
    // complete row adds nothing and the next one still runs, so only a failed connect gives false.
    readBios(wmi, out, nextId);
    readOperatingSystem(wmi, out, nextId);
    readProcessor(wmi, out, nextId);
    readBaseBoard(wmi, out, nextId);
    readMemory(wmi, out, nextId);
    readDiskDrives(wmi, out, nextId);
    readVideo(wmi, out, nextId);
    readSound(wmi, out, nextId);
    readNetwork(wmi, out, nextId);
    return true;
}

QString CHardwareManager::sizeText(std::uint64_t bytes)
{
    // Units go up to PB; at PB the loop stops even for larger counts, so the whole part may exceed
    // 1023.
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    constexpr int lastUnit = 5;
    constexpr int wholeDigits = 6;
    // Below this the whole part fits the 32-bit integer the remainder is taken from; the loop never
    // stops above it (only a step from TB to PB can be the last, and that starts below 2^24).
    constexpr double int32Range = 2147483648.0;

    // As a double, as the rule says: the largest counts round up to the next whole unit.
    double number = static_cast<double>(bytes);
    int remainder = 0;
    int unit = 0;
    while (number >= static_cast<double>(kUnitStep) && unit < lastUnit) {
        // The remainder is taken at every step, but only the last step's value survives. For
        // 1,572,864 bytes, the first step leaves 1536 with remainder 0 and the second leaves 1.5
        // with remainder 512, so it reads 1.5MB.
        remainder = number < int32Range ? static_cast<int>(number) % static_cast<int>(kUnitStep) : 0;
        number /= static_cast<double>(kUnitStep);
        ++unit;
    }
    // The whole part is rounded down; a count below 1024 stays in bytes, so 0 reads 0B.
    QString text = QString::number(std::floor(number), 'g', wholeDigits);
    // One digit after the point: the tenths the remainder stands for, so 1536 reads 1.5KB.
    if (remainder > 0)
        text += QLatin1Char('.') + QString::number(remainder * static_cast<int>(kTenths) / static_cast<int>(kUnitStep));
    // The tenth is truncated, not rounded: 1500 bytes leave remainder 476, and 4760 / 1024 is 4,
    // so the text is 1.4KB; 1025 bytes give 1.0KB.
    return text + QLatin1String(units[unit]);
}

std::string CHardwareManager::joinUtf8(const std::vector<std::wstring>& texts, const std::wstring& separator)
{
    std::wstring joined;
    // The separator goes only between texts; an empty list gives an empty string.
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += texts[i];
    }
    return StringHelper::wideToUtf8(joined);
}

void CHardwareManager::readBios(WmiClient& wmi, Json::Value& out, int& nextId)
{
    std::vector<std::wstring> v;
    if (!singleRow(wmi, L"SELECT * FROM Win32_BIOS", {L"Manufacturer", L"SMBIOSBIOSVersion", L"Caption"}, v))
        return;
    // v holds the values in the order the properties were asked for.
    appendItem(out, nextId, QObject::tr("BIOS"), QObject::tr("%1 (版本：%2)").arg(qs(v[0]), qs(v[1])),
               {{QObject::tr("Bios厂商"), qs(v[0])}, {QObject::tr("Bios版本"), qs(v[1])},
                {QObject::tr("Bios日期"), qs(v[2])}});
}

void CHardwareManager::readOperatingSystem(WmiClient& wmi, Json::Value& out, int& nextId)
{
    std::vector<std::wstring> v;
    if (!singleRow(wmi, L"SELECT * FROM Win32_OperatingSystem", {L"Caption", L"OSArchitecture", L"Version"}, v))
        return;
    appendItem(out, nextId, QObject::tr("操作系统"), qs(v[0]) + QLatin1Char(' ') + qs(v[1]),
               {{QObject::tr("版本号"), qs(v[2])}});
}

void CHardwareManager::readProcessor(WmiClient& wmi, Json::Value& out, int& nextId)
{
    std::vector<std::wstring> v;
    if (!singleRow(wmi, L"SELECT * FROM Win32_Processor",
                   {L"Name", L"CurrentClockSpeed", L"NumberOfCores", L"L3CacheSize", L"AddressWidth"}, v))
        return;
    // CurrentClockSpeed is read as MHz, so 3600 gives 3.60GHz; text that is no number gives
    // 0.00GHz.
    const QString clock =
        QString::number(qs(v[1]).toLongLong(nullptr, 10) / kMegahertzPerGigahertz, 'f', 2) + QStringLiteral("GHz");
    // L3CacheSize is taken as KiB and turned into bytes for sizeText: 8192 becomes 8388608 bytes,
    // which reads 8MB.
    const QString cache = sizeText(static_cast<std::uint64_t>(qs(v[3]).toLongLong(nullptr, 10)) * kUnitStep);
    appendItem(out, nextId, QObject::tr("处理器"), QObject::tr("%1").arg(qs(v[0])),
               {{QObject::tr("主频"), clock},
                {QObject::tr("物理内核"), qs(v[2])},
                {QObject::tr("缓存容量"), cache},
                {QObject::tr("位数"), qs(v[4])}});
}

void CHardwareManager::readBaseBoard(WmiClient& wmi, Json::Value& out, int& nextId)
{
    std::vector<std::wstring> v;
    if (!singleRow(wmi, L"SELECT * FROM Win32_BaseBoard", {L"Manufacturer", L"Product"}, v))
        return;
    // Maker and product are joined with a space as UTF-8 text.
    appendItem(out, nextId, QObject::tr("主板"), joinUtf8({v[0], v[1]}, L" "), {{QObject::tr("型号"), qs(v[1])}});
}

void CHardwareManager::readMemory(WmiClient& wmi, Json::Value& out, int& nextId)
{
    const auto rows =
        deviceRows(wmi, L"SELECT * FROM Win32_PhysicalMemory", {L"Manufacturer", L"Capacity", L"ConfiguredClockSpeed"});
    for (const auto& v : rows) {
        // Capacity is a byte count: 17179869184 divides three times by 1024 down to 16, which
        // shows as 16GB.
        const QString size = sizeText(toBytes(v[1]));
        appendItem(out, nextId, QObject::tr("内存"), qs(v[0]) + QLatin1Char(' ') + size,
                   {{QObject::tr("真实时钟频率"), qs(v[2]) + QStringLiteral("MHz")},
                    {QObject::tr("内存容量"), size},
                    {QObject::tr("厂商"), qs(v[0])}});
    }
}

void CHardwareManager::readDiskDrives(WmiClient& wmi, Json::Value& out, int& nextId)
{
    const auto rows = deviceRows(wmi, L"SELECT * FROM Win32_DiskDrive", {L"Model", L"Size"});
    // Each drive that has both values gets one item; a drive lacking its model or its size is left
    // out.
    for (const auto& v : rows) {
        appendItem(out, nextId, QObject::tr("硬盘"), QStringLiteral("%1").arg(qs(v[0])),
                   {{QObject::tr("容量"), sizeText(toBytes(v[1]))}});
    }
}

void CHardwareManager::readVideo(WmiClient& wmi, Json::Value& out, int& nextId)
{
    std::vector<std::wstring> v;
    // AdapterRAM goes through toBytes, so text that is no count shows as 0B.
    if (!singleRow(wmi, L"SELECT * FROM Win32_VideoController", {L"Name", L"AdapterRAM", L"AdapterCompatibility"}, v))
        return;
    appendItem(out, nextId, QObject::tr("显卡"), qs(v[0]),
               {{QObject::tr("显存大小"), sizeText(toBytes(v[1]))}, {QObject::tr("厂商"), qs(v[2])}});
}

void CHardwareManager::readSound(WmiClient& wmi, Json::Value& out, int& nextId)
{
    const auto rows = deviceRows(wmi, L"SELECT * FROM Win32_SoundDevice", {L"Name", L"Manufacturer"});
    // Each sound device that has both its name and its maker gets one item.
    for (const auto& v : rows)
        appendItem(out, nextId, QObject::tr("声卡"), qs(v[0]), {{QObject::tr("厂商"), qs(v[1])}});
}

void CHardwareManager::readNetwork(WmiClient& wmi, Json::Value& out, int& nextId)
{
    // The first adapter whose own three values are all there; values never come from the next adapter.
    const auto rows = deviceRows(wmi,
                                 L"SELECT * FROM Win32_netWorkAdapter where macAddress is not null and "
                                 L"PhysicalAdapter=true and (not (pnpDeviceId like 'root%' or pnpDeviceId like "
                                 L"'%VWIFIMP%'))",
                                 {L"Name", L"MacAddress", L"Manufacturer"});
    // The query's conditions already drop adapters without a MAC, non-physical ones, and ones
    // whose PNP device id starts with root or contains VWIFIMP.
    if (rows.empty())
        return;
    const auto& v = rows.front();
    appendItem(out, nextId, QObject::tr("网卡"), qs(v[0]),
               {{QObject::tr("Mac地址"), qs(v[1])}, {QObject::tr("厂商"), qs(v[2])}});
}

void CHardwareManager::readCdRom(WmiClient& wmi, Json::Value& out, int& nextId)
{
    std::vector<std::wstring> captions;
    // Only drives on SCSI bus 1 are asked for.
    wmi.queryColumn(L"SELECT * FROM Win32_CDRomDrive where SCSIBus=1", L"Caption", captions);
    if (captions.empty())
        return;
    // All captions go into one item, joined with "; ", and the item has no property array.
    appendItem(out, nextId, QObject::tr("光驱"), joinUtf8(captions, L"; "), {}, false);
}
