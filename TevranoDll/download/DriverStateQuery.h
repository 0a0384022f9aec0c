#pragma once

#include "tasks/QBaseTask.h"

#include <QString>

// Looks at the print device of one attached printer (its USB printing device of that name) through WMI on a
// pool worker: whether the device has a driver and whether it reports a device error code.
class DriverStateQuery : public QBaseTask
{
    Q_OBJECT

public:
    DriverStateQuery(QString printerName, QObject* parent = nullptr);

    void run() override;

signals:
    // Sent once. found: WMI answered and lists the printer's print device; driverInstalled: that device has an
    // installed driver; noErrorCode: it reports no device error code.
    void signalState(bool found, bool driverInstalled, bool noErrorCode);

private:
    QString printerName;
};
