#include "widgets/GMsgBox.h"

#include "dialog/UiScale.h"
#include "ui_GMsgBox.h"

#include <QFontMetrics>
#include <QLayout>
#include <QTextLayout>
#include <QTextOption>

namespace
{
enum ButtonType
{
    OkOnly = 1,
    CancelOnly = 2,
    OkAndCancel = 3,
};

// Whether text, wrapped at words as a label wraps it, takes at most lines lines of width pixels in font, none of
// them wider (a word longer than a line is not broken and would be cut).
bool fitsLines(const QString& text, const QFont& font, int width, int lines)
{
    // A label breaks its lines where the text does, too.
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    bool fits = true;
    for (QTextLine line = layout.createLine(); line.isValid() && fits; line = layout.createLine()) {
        line.setLineWidth(width);
        fits = ++count <= lines && line.naturalTextWidth() <= width;
    }
    layout.endLayout();
    return fits;
}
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

int GMsgBox::showQuestion(QWidget* parent, const QString& text, const QString& name, int lines)
{
    std::unique_ptr<GMsgBox> box(new GMsgBox(parent));
    box->setQuestionText(box->fittedText(text, name, lines), QString(), QString());
    box->setButtonType(OkAndCancel);
    return box->execActivated();
}

QString GMsgBox::fittedText(const QString& text, const QString& name, int lines)
{
    // The label's font comes from the box's scaled style sheet and its width from the form laid out at the box's
    // size, as the box will show them. A hidden widget lays out its children only when asked: each layout from
    // the window down to the label's is.
    QLabel* label = ui->labelMsg;
    ensurePolished();
    QList<QWidget*> holders;
    for (QWidget* holder = label->parentWidget(); holder;
         holder = holder->isWindow() ? nullptr : holder->parentWidget())
        holders.prepend(holder);
    for (QWidget* holder : qAsConst(holders)) {
        if (holder->layout())
            holder->layout()->activate();
    }
    const QFont font = label->font();
    const int width = label->contentsRect().width() - 2 * label->margin();
    if (fitsLines(text.arg(name), font, width, lines))
        return text.arg(name);
    // The widest cut of the name that still fits.
    const QFontMetrics metrics(font);
    int fitting = 0;
    int tooWide = metrics.horizontalAdvance(name);
    while (tooWide - fitting > 1) {
        const int middle = (fitting + tooWide) / 2;
        if (fitsLines(text.arg(metrics.elidedText(name, Qt::ElideMiddle, middle)), font, width, lines))
            fitting = middle;
        else
            tooWide = middle;
    }
    return text.arg(metrics.elidedText(name, Qt::ElideMiddle, fitting));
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
