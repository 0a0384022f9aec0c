/*
 * Builds one row of the driver list from a DownloadInfo and forwards its download button as
 * signalDownload carrying that driver. The constructor fills the size and name labels and sets a
 * brand picture sized to the current UI scale. The row filters its own Enter and Leave events and
 * switches a style property on the name label, so that the stylesheet can colour the name while
 * the pointer is over the row.
 */
#include "autoinstall/DriverListItemWidget.h"

#include "dialog/UiScale.h"
#include "printer/PrinterBrandTable.h"
#include "QUIScale.h"
#include "ui_DriverListItemWidget.h"

#include <QEvent>
#include <QPixmap>
#include <QStyle>

namespace {
// The service's size texts read "<word>：<size>"; anything else shows no size.
const QString kSizeSeparator = QStringLiteral("：");
const char* const kHoverProperty = "stat";
} // namespace

DriverListItemWidget::DriverListItemWidget(QListWidgetItem* item, DownloadInfo info, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DriverListItemWidget)
    , info(std::move(info))
    , item(item)
{
    ui->setupUi(this);
    UiScale::apply(this);
    // The row watches itself, so eventFilter() sees the pointer entering and leaving the whole row
    // and not only the name label.
    installEventFilter(this);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/DriverListItemWidget.css")));

    // "<word>：3.2MB" splits into two parts and shows "3.2MB"; "3.2MB" alone gives one part, and an
    // empty text gives one empty part, so both leave the label blank.
    const QStringList sizeParts = this->info.size.split(kSizeSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    ui->labelSize->setText(sizeParts.size() == 2 ? sizeParts.at(1) : QString());
    ui->labelDriverName->setText(this->info.name);

    const PrinterBrandTable brands;
    // The brand picture grows with the row around it.
    const QPixmap icon(brands.iconForModel(this->info.name));
    const QSize iconSize = UiScale::scaled(icon.size(), QUIScale::m_scale);
    // When the scaled size equals the picture's own size, the pixmap is set as it is and is not
    // resampled.
    ui->labelPrinterIcon->setPixmap(
        iconSize == icon.size() ? icon : icon.scaled(iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    connect(ui->btnDownload, &QPushButton::clicked, this, &DriverListItemWidget::onDownload);
}

DriverListItemWidget::~DriverListItemWidget()
{
    delete ui;
}

DownloadInfo DriverListItemWidget::driverInfo() const
{
    return info;
}

void DriverListItemWidget::onDownload()
{
    emit signalDownload(info);
}

bool DriverListItemWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        QLabel* name = ui->labelDriverName;
        name->setProperty(kHoverProperty,
            event->type() == QEvent::Enter ? QStringLiteral("hover") : QStringLiteral("normal"));
        // A style sheet does not apply a changed dynamic property by itself; unpolishing and then
        // polishing the label makes the "stat" selectors take effect now.
        name->style()->unpolish(name);
        name->style()->polish(name);
    }
    // The event is never consumed, so the row still handles its enter and leave events.
    return QWidget::eventFilter(watched, event);
}
