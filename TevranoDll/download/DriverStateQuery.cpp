/*
 * Runs two WMI queries on a pool worker, one for USB print devices and one for their signed
 * drivers, then matches the device named after the printer to a driver row by device ID. The
 * result is a single signalState with three flags. A failed connect or query sends all three as
 * false, the same as a printer that is not listed.
 */
#include "download/DriverStateQuery.h"

#include "log/ZorvikLogger.h"
#include "platform/WmiClient.h"

#include <optional>
#include <string>
#include <vector>

namespace {
// Print devices are enumerated by the USB printing class driver under this name.
const wchar_t* const kDevicesQuery = L"SELECT * FROM Win32_PnPEntity WHERE DeviceID LIKE 'USBPRINT%'";
const wchar_t* const kDriversQuery = L"SELECT * FROM Win32_PnPSignedDriver WHERE DeviceID LIKE 'USBPRINT%'";

// An absent WMI value reads as an empty string, so a missing column never matches a name or counts
// as error code 0.
QString text(const std::optional<std::wstring>& value)
{
    return value ? QString::fromStdWString(*value) : QString();
}
} // namespace

DriverStateQuery::DriverStateQuery(QString printerName, QObject* parent)
    : QBaseTask(parent)
    , printerName(std::move(printerName))
{
}

void DriverStateQuery::run()
{
    WmiClient wmi;
    std::vector<WmiClient::ValueRow> devices;
    std::vector<WmiClient::ValueRow> drivers;
    // The && chain stops at the first failure, so the driver query runs only after the device
    // query succeeds. The row indices used below follow these column lists; for example, device[2]
    // is ConfigManagerErrorCode.
    const bool answered = wmi.connect()
        && wmi.queryListRows(kDevicesQuery, {L"Name", L"DeviceID", L"ConfigManagerErrorCode"}, devices)
        && wmi.queryListRows(kDriversQuery, {L"DeviceID", L"InfName"}, drivers);
    if (!answered) {
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"print device query failed");
        emit signalState(false, false, false);
        return;
    }
    bool found = false;
    bool driverInstalled = false;
    bool noErrorCode = false;
    for (const WmiClient::ValueRow& device : devices) {
        // An empty printer name matches no device, so found stays false.
        if (printerName.isEmpty() || text(device[0]).compare(printerName, Qt::CaseInsensitive) != 0)
            continue;
        found = true;
        const QString deviceId = text(device[1]);
        // Only the exact text "0" counts as no error; an absent code counts as an error.
        noErrorCode = text(device[2]) == QLatin1String("0");
        for (const WmiClient::ValueRow& driver : drivers) {
            // A driver row counts only when its InfName is not empty.
            if (text(driver[0]).compare(deviceId, Qt::CaseInsensitive) == 0 && !text(driver[1]).isEmpty())
                driverInstalled = true;
        }
        // Only the first device whose name matches is looked at.
        break;
    }
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"print device %s: found %d, driver %d, no error %d",
        printerName.toStdWString().c_str(), found, driverInstalled, noErrorCode);
    emit signalState(found, driverInstalled, noErrorCode);
}
