#include "widgets/GMsgBox.h"

#include "dialog/UiScale.h"
#include "ui_GMsgBox.h"

namespace
{
enum ButtonType
{
    OkOnly = 1,
    CancelOnly = 2,
    OkAndCancel = 3,
};
} // namespace

GMsgBox::GMsgBox(QWidget* parent) : QBaseDialog(parent), ui(new Ui::GMsgBox)
{
    ui->setupUi(this);
    UiScale::apply(this);
    QBaseDialog::initDialog(QStringLiteral(":/qss/SoftMsgbox.css"), true);
    // Messages may quote names from outside (an installer's file name): shown as they are, never as markup.
    ui->labelMsg->setTextFormat(Qt::PlainText);
    connect(ui->btnOk, &QPushButton::clicked, this, &GMsgBox::onOK);
    connect(ui->btnCancel, &QPushButton::clicked, this, &GMsgBox::onClose);
    connect(ui->btnClose, &QPushButton::clicked, this, &GMsgBox::onClose);
    ui->btnOk->setFocus();
}

GMsgBox::~GMsgBox() = default;

void GMsgBox::setErrorText(const QString& text)
{
    ui->labelMsg->setText(text);
    setWidgetProperty(ui->labelImg, "type", QStringLiteral("error"));
    ui->labelTitle->setText(tr("错误"));
}

void GMsgBox::setButtonTexts(const QString& okText, const QString& cancelText)
{
    ui->btnOk->setText(okText.isEmpty() ? tr("确定") : okText);
    ui->btnCancel->setText(cancelText.isEmpty() ? tr("取消") : cancelText);
}

void GMsgBox::setQuestionText(const QString& text, const QString& okText, const QString& cancelText)
{
    ui->labelMsg->setText(text);
    setButtonTexts(okText, cancelText);
    ui->btnOk->setVisible(true);
    ui->btnCancel->setVisible(true);
}

void GMsgBox::setInfoText(const QString& text, const QString& okText, const QString& cancelText)
{
    ui->labelMsg->setText(text);
    ui->labelTitle->setText(tr("提示"));
    setButtonTexts(okText, cancelText);
}

void GMsgBox::setButtonType(int type)
{
    switch (type) {
    case OkOnly:
        ui->btnOk->setVisible(true);
        ui->btnCancel->setVisible(false);
        break;
    case CancelOnly:
        ui->btnOk->setVisible(false);
        ui->btnCancel->setVisible(true);
        break;
    case OkAndCancel:
        ui->btnOk->setVisible(true);
        ui->btnCancel->setVisible(true);
        break;
    default:
        break;
    }
}

void GMsgBox::setText(const QString& text)
{
    ui->labelMsg->setText(text);
}

int GMsgBox::showError(const QString& text, int buttonType)
{
    return showError(nullptr, text, buttonType);
}

int GMsgBox::showError(QWidget* parent, const QString& text, int buttonType)
{
    std::unique_ptr<GMsgBox> box(new GMsgBox(parent));
    box->setErrorText(text);
    box->setButtonType(buttonType);
    return box->execActivated();
}

int GMsgBox::showQuestion(const QString& text)
{
    return showQuestion(nullptr, text);
}

int GMsgBox::showQuestion(QWidget* parent, const QString& text)
{
    std::unique_ptr<GMsgBox> box(new GMsgBox(parent));
    box->setQuestionText(text, QString(), QString());
    box->setButtonType(OkAndCancel);
    return box->execActivated();
}

int GMsgBox::showInfo(const QString& text)
{
    return showInfo(nullptr, text, QString());
}

int GMsgBox::showInfo(QWidget* parent, const QString& text, const QString& okText)
{
    std::unique_ptr<GMsgBox> box(new GMsgBox(parent));
    box->setInfoText(text, okText, QString());
    box->setButtonType(OkOnly);
    return box->execActivated();
}

int GMsgBox::showText(const QString& text, int buttonType)
{
    return showText(nullptr, text, buttonType);
}

int GMsgBox::showText(QWidget* parent, const QString& text, int buttonType)
{
    std::unique_ptr<GMsgBox> box(new GMsgBox(parent));
    box->setText(text);
    box->setButtonType(buttonType);
    return box->execActivated();
}
