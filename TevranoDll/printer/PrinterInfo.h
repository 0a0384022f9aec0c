#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

// One installed printer as WMI lists it; copied across threads by value.
struct PrinterInfo
{
    bool shared = false;
    bool isDefault = false;
    bool isLocal = false;
    int jobs = 0;
    unsigned int attributes = 0;
    unsigned short availability = 0;
    QString name;
    QString serverName;
    QString shareName;
    QString portName;
    QString driverName;
    QString printProcessor;
    QString reserved;
    QString pnpDeviceId;
};

Q_DECLARE_METATYPE(PrinterInfo)
Q_DECLARE_METATYPE(QVector<PrinterInfo>)
