#include "repair/FixProblemDialog.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "dialog/UiScale.h"
#include "QUIScale.h"
#include "ui_FixProblemDialog.h"

namespace {
const char* const kCountSpan
    = "<span style='color: #FF1C1C; font-size: 18px; font-weight: 700; font-family: 微软雅黑;'>%1</span>";
} // namespace

FixProblemDialog::FixProblemDialog(int count, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::FixProblemDialog)
{
    ui->setupUi(this);
    UiScale::apply(this);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/FixProblemDialog.css")));
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The count's own font size grows with the scale like the style sheet's.
    const QString countText = QUIScale::scaleQss(QString::fromUtf8(kCountSpan), QUIScale::m_scale)
                                  .arg(QString::number(count) + QStringLiteral("项"));
    ui->label_2->setTextFormat(Qt::RichText);
    ui->label_2->setText(ui->label_2->text().replace(QStringLiteral("###"), countText, Qt::CaseSensitive));
    // The close cross grows with the button: an icon is drawn at the icon size, which no form size scales.
    ui->btnClose->setIconSize(UiScale::scaled(ui->btnClose->iconSize(), QUIScale::m_scale));
    connect(ui->btnClose, &QPushButton::clicked, this, [this]() { reject(); });
    connect(ui->btnFixed, &QPushButton::clicked, this, [this]() { accept(); });
}

FixProblemDialog::~FixProblemDialog()
{
    delete ui;
}

void FixProblemDialog::paintEvent(QPaintEvent* event)
{
    const QPixmap background(QStringLiteral(":/Images/imgFixedDialogBack.png"));
    if (!background.isNull()) {
        QPainter painter(this);
        const QRect area(0, 0, width(), height());
        // The scaled picture covers the dialog and may overhang one side; the overhang is cut off.
        painter.drawPixmap(area, background.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation), area);
    }
    QDialog::paintEvent(event);
}
