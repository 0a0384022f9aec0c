#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

// One USB device of the print class as WMI lists it; copied across threads by value.
struct PNPEntityInfo
{
    bool present = false;
    unsigned short availability = 0;
    QString name;
    QString compatibleId;
    QString classGuid;
    QString deviceId;
    QString hardwareId;
    QString manufacturer;
    QString pnpClass;
    QString pnpDeviceId;
    QString service;
};

Q_DECLARE_METATYPE(PNPEntityInfo)
Q_DECLARE_METATYPE(QVector<PNPEntityInfo>)
