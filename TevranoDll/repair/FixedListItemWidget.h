#pragma once

#include <memory>

#include <QString>
#include <QWidget>

#include "repair/FixedItemInfo.h"

namespace Ui {
class FixedListItemWidget;
}

// The look of one repair check: a state icon, the check's text and, while it fails, a solution button.
// States: "error" (problem text, button shown), "wait" (spinner, text and button kept) and "right"
// (ok text, button hidden, the row's own record marked as passed).
class FixedListItemWidget : public QWidget
{
    Q_OBJECT

public:
    FixedListItemWidget(FixedItemInfo info, QWidget* parent = nullptr);
    ~FixedListItemWidget() override;

    void setState(QString state);
    const FixedItemInfo& info() const { return record; }
    // The state last applied ("right" or "error" after construction).
    QString state() const { return currentState; }

signals:
    void signalSolution();

private:
    std::unique_ptr<Ui::FixedListItemWidget> ui;
    FixedItemInfo record;
    QString currentState;
};
