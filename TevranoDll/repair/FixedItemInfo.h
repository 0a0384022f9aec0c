#pragma once

#include <QString>

// The codes of the repair page's checks, in the order their rows are added (DefaultPrinter last).
enum FixedItemType
{
    SpoolerService = 1,
    NetworkDiscovery = 2,
    FileSharing = 3,
    PrinterShared = 4,
    PrintQueue = 5,
    DefaultPrinter = 6,
    PrinterPort = 7,
};

// One check of the repair page and its result; the page, the list item and the row widget each keep a copy.
struct FixedItemInfo
{
    int type = 0;
    QString okText;
    QString problemText;
    // Empty for the system-wide checks.
    QString printerName;
    bool ok = false;
};
