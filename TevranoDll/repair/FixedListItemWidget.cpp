/*
 * Shows one check's row and keeps its own copy of the check's record. The constructor picks
 * "right" or "error" from the record's ok flag; setState later switches between the three state
 * names, updating the icon, the text and the solution button together, and remembers the name for
 * state().
 */
#include "repair/FixedListItemWidget.h"

#include <QPushButton>

#include "dialog/UiScale.h"
#include "QUIScale.h"
#include "ui_FixedListItemWidget.h"

namespace {
// These texts are both the names setState accepts and the states passed on to the state icon
// label.
const QString kWait = QStringLiteral("wait");
const QString kError = QStringLiteral("error");
const QString kRight = QStringLiteral("right");
} // namespace

FixedListItemWidget::FixedListItemWidget(FixedItemInfo info, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::FixedListItemWidget>())
    , record(std::move(info))
{
    ui->setupUi(this);
    UiScale::apply(this);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/FixedListItemWidget.css")));
    ui->labelStateIcon->setRightImage(QStringLiteral(":/Images/iconCorrect.png"));
    ui->labelStateIcon->setErrorImage(QStringLiteral(":/Images/iconWarning.png"));
    if (record.ok) {
        ui->labelStateIcon->setState(kRight);
        ui->label_list_content_0->setText(record.okText);
        ui->btn_list_solution_0->hide();
        currentState = kRight;
    } else {
        ui->labelStateIcon->setState(kError);
        ui->label_list_content_0->setText(record.problemText);
        ui->btn_list_solution_0->show();
        currentState = kError;
    }
    connect(ui->btn_list_solution_0, &QPushButton::clicked, this, [this]() { emit signalSolution(); });
}

FixedListItemWidget::~FixedListItemWidget() = default;

void FixedListItemWidget::setState(QString state)
{
    // Waiting changes only the icon; the text and the button stay as the previous state left them.
    if (state == kWait) {
        ui->labelStateIcon->setState(kWait);
    } else if (state == kError) {
        ui->labelStateIcon->setState(kError);
        ui->label_list_content_0->setText(record.problemText);
        ui->btn_list_solution_0->show();
    } else if (state == kRight) {
        ui->labelStateIcon->setState(kRight);
        ui->label_list_content_0->setText(record.okText);
        ui->btn_list_solution_0->hide();
        record.ok = true;
    } else {
        // Any other name changes nothing, and state() keeps its previous value.
        return;
    }
    currentState = state;
}
