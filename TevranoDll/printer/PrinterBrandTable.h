#pragma once

#include <QHash>
#include <QString>

// The printer brands the install pages know: Chinese display name and icon per brand.
class PrinterBrandTable
{
public:
    PrinterBrandTable();

    // Display name for a brand key (any case); empty for an unknown brand.
    QString displayName(const QString& key) const;
    // Icon resource for a model or driver name; the generic printer icon when no brand matches.
    QString iconForModel(const QString& text) const;

private:
    QHash<QString, QString> displayNames;
    QHash<QString, QString> icons;
};
