/*
 * Builds the dialog from its form, scales it, applies its stylesheet through the base dialog, and
 * wires the close button and the two action buttons. The setters only write to the form's title,
 * its two text labels and its two buttons. Each action slot emits its signal first, then closes
 * the dialog through onOK or onClose.
 */
#include "widgets/QToolTipWidget.h"

#include "dialog/UiScale.h"
#include "ui_QToolTipWidget.h"

QToolTipWidget::QToolTipWidget(QWidget* parent) : QBaseDialog(parent), ui(new Ui::QToolTipWidget)
{
    ui->setupUi(this);
    UiScale::apply(this);
    QBaseDialog::initDialog(QStringLiteral(":/qss/SoftTooltip.css"), true);
    connect(ui->btnOpera1, &QPushButton::clicked, this, &QToolTipWidget::onBtnOpera1);
    connect(ui->btnClose, &QPushButton::clicked, this, &QToolTipWidget::onClose);
    connect(ui->btnOpera2, &QPushButton::clicked, this, &QToolTipWidget::onBtnOpera2);
}

QToolTipWidget::~QToolTipWidget() = default;

void QToolTipWidget::onBtnOpera1()
{
    // The signal is emitted before onOK, so a directly connected slot runs while the dialog has
    // not yet been accepted.
    emit signal_opera1();
    onOK();
}

void QToolTipWidget::onBtnOpera2()
{
    emit signal_opera2();
    onClose();
}

void QToolTipWidget::setTitle(const QString& text)
{
    ui->labelTitle->setText(text);
}

void QToolTipWidget::setTipText(const QString& text)
{
    ui->labelTipText1->setText(text);
}

void QToolTipWidget::setDetailText(const QString& text, Qt::Alignment alignment)
{
    ui->labelTipText2->setText(text);
    ui->labelTipText2->setAlignment(alignment);
}

void QToolTipWidget::hideTipText()
{
    ui->labelTipText1->hide();
}

void QToolTipWidget::hideDetailText()
{
    ui->labelTipText2->hide();
}

void QToolTipWidget::setBtnOpera1(const QString& text, bool visible)
{
    ui->btnOpera1->setText(text);
    // Passing visible false still sets the text, so a later show displays the new caption.
    ui->btnOpera1->setVisible(visible);
}

void QToolTipWidget::setBtnOpera2(const QString& text, bool visible)
{
    ui->btnOpera2->setText(text);
    ui->btnOpera2->setVisible(visible);
}

void QToolTipWidget::hideBtnOpera1()
{
    ui->btnOpera1->hide();
}

void QToolTipWidget::hideBtnOpera2()
{
    ui->btnOpera2->hide();
}

void QToolTipWidget::setBtnOpera1Enabled(bool enabled)
{
    ui->btnOpera1->setEnabled(enabled);
}

void QToolTipWidget::setBtnOpera2Enabled(bool enabled)
{
    ui->btnOpera2->setEnabled(enabled);
}
