#pragma once

#include <QListWidgetItem>

#include "repair/FixedItemInfo.h"

class QListWidget;

// One row of the repair list: carries its check's record and gives the list its order.
class FixedListItemData : public QListWidgetItem
{
public:
    // Appends the item to the view.
    FixedListItemData(FixedItemInfo info, QListWidget* view);
    ~FixedListItemData() override;

    const FixedItemInfo& info() const { return record; }

    // Failed rows before passing ones, then the lower code first, then the order in which rows were added:
    // the list's sort is not stable, so the last key keeps the printers of one code in the printer list's order.
    bool operator<(const QListWidgetItem& other) const override;

private:
    FixedItemInfo record;
    int addedAt = 0;
};
