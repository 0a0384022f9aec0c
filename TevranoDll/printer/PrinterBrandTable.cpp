/*
 * Maps printer brand keys to translated display names and icon resources from one fixed table. It
 * guesses a model's brand by finding a key or a display name inside its text.
 */
#include "printer/PrinterBrandTable.h"

#include <QObject>

namespace {
const char* const kFallbackIcon = ":/Images/otherPrinter.png";

struct BrandRow
{
    const char* key;
    const char* displayName;
    const char* icon;
};

// Tried in this order, so a text naming two brands always gets the same icon.
const BrandRow kBrands[] = {
    {"hp", "惠普", ":/Images/hp.png"},
    {"lenovo", "联想", ":/Images/lenovo.png"},
    {"canon", "佳能", ":/Images/canon.png"},
    {"epson", "爱普生", ":/Images/epson.png"},
    {"samsung", "三星", ":/Images/samsung.png"},
    {"fuji xerox", "富士施乐", ":/Images/fujiXerox.png"},
    {"brother", "兄弟", ":/Images/brother.png"},
    {"gainscha", "佳博", ":/Images/gainscha.png"},
    {"konica minolta", "柯尼卡美能达", ":/Images/konicaMinolta.png"},
    {"jolimark", "映美", ":/Images/jolimark.png"},
};
} // namespace

PrinterBrandTable::PrinterBrandTable()
{
    for (const BrandRow& row : kBrands) {
        const QString key = QString::fromUtf8(row.key);
        // Names go through tr, so lookups and matching both use the translated form.
        displayNames.insert(key, QObject::tr(row.displayName));
        icons.insert(key, QString::fromUtf8(row.icon));
    }
}

QString PrinterBrandTable::displayName(const QString& key) const
{
    // Lowercasing makes "HP" and "hp" the same key. An unknown key returns an empty string.
    return displayNames.value(key.toLower());
}

QString PrinterBrandTable::iconForModel(const QString& text) const
{
    const QString lowered = text.toLower();
    for (const BrandRow& row : kBrands) {
        const QString key = QString::fromUtf8(row.key);
        // Keys are matched as substrings of the lowered text and display names in the original
        // text. The first row that matches wins, e.g. "Canon vs Epson" gets the canon icon because
        // canon comes before epson.
        if (lowered.contains(key) || text.contains(displayNames.value(key)))
            return icons.value(key);
    }
    return QString::fromUtf8(kFallbackIcon);
}
