/*
 * Builds the no-printer page from its form, scales it, applies its style sheet, and hands out the
 * manual-mode button so that an embedding page can connect its click.
 */
#include "mainwindow/NoDetectPrinterWidget.h"

#include "dialog/UiScale.h"
#include "QUIScale.h"
#include "ui_NoDetectPrinterWidget.h"

NoDetectPrinterWidget::NoDetectPrinterWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::NoDetectPrinterWidgetClass)
{
    ui->setupUi(this);
    UiScale::apply(this);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/NoDetectPrinterWidget.css")));
}

NoDetectPrinterWidget::~NoDetectPrinterWidget()
{
    delete ui;
}

QPushButton* NoDetectPrinterWidget::manualModeButton() const
{
    return ui->btnToManualMode;
}
