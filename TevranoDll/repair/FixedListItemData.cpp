#include "repair/FixedListItemData.h"

#include <QListWidget>

FixedListItemData::FixedListItemData(FixedItemInfo info, QListWidget* view)
    : QListWidgetItem(view, QListWidgetItem::Type)
    , record(std::move(info))
    , addedAt(view ? view->count() : 0)
{
}

FixedListItemData::~FixedListItemData() = default;

bool FixedListItemData::operator<(const QListWidgetItem& other) const
{
    const auto* that = dynamic_cast<const FixedListItemData*>(&other);
    // The page puts no other item into its list; any such item sorts after the rows.
    if (!that)
        return true;
    if (record.ok != that->record.ok)
        return !record.ok;
    if (record.type != that->record.type)
        return record.type < that->record.type;
    return addedAt < that->addedAt;
}
