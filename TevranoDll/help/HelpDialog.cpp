/*
 * Builds the model-help box from its designer form, scales it and applies its style sheet. Its
 * close button ends the modal run.
 */
#include "help/HelpDialog.h"

#include "dialog/UiScale.h"
#include "ui_HelpDialog.h"

#include <QPushButton>

HelpDialog::HelpDialog(QWidget* parent)
    : QBaseDialog(parent)
    , ui(new Ui::HelpWidget)
{
    ui->setupUi(this);
    UiScale::apply(this);
    QBaseDialog::initDialog(QStringLiteral(":/qss/helpWidget.css"), true);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::close);
}

HelpDialog::~HelpDialog() = default;
