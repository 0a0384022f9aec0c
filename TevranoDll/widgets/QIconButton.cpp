/*
 * Paints the button entirely itself, bypassing the push-button style. The stored background
 * picture is stretched over the whole rect, but only while the button is checked or hovered. The
 * icon at its scaled size and the text below it are then drawn as a pair, centred inside a 5-pixel
 * margin with m_spacing between them.
 */
#include "widgets/QIconButton.h"

#include <QPainter>

#include "dialog/UiScale.h"

namespace
{
constexpr int kInnerMargin = 5;
}

QIconButton::QIconButton(QWidget* parent) : QPushButton(parent) {}

void QIconButton::setPixmap(const QPixmap& newPixmap)
{
    pixmap = newPixmap;
    update();
}

void QIconButton::setSpacing(int newSpacing)
{
    if (newSpacing == m_spacing)
        return;
    m_spacing = newSpacing;
    update();
}

void QIconButton::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    if ((isChecked() || underMouse()) && !pixmap.isNull())
        painter.drawPixmap(rect(), pixmap);

    const QSize iconSz(UiScale::scaled(iconSize().width()), UiScale::scaled(iconSize().height()));
    const QRect inner = rect().adjusted(kInnerMargin, kInnerMargin, -kInnerMargin, -kInnerMargin);
    // Example: a 100-high button, a 32-pixel icon, spacing 10 and font height 16 give an inner
    // height of 90, a content height of 58 and a top offset of 16.
    const int contentHeight = iconSz.height() + m_spacing + painter.fontMetrics().height();
    const int top = (inner.height() - contentHeight) / 2;

    if (!icon().isNull()) {
        const QPixmap iconPixmap = icon().pixmap(iconSz, QIcon::Normal, QIcon::Off);
        const QRect target(inner.left() + (inner.width() - iconSz.width()) / 2, inner.top() + top, iconSz.width(),
                           iconSz.height());
        painter.drawPixmap(target, iconPixmap);
    }
    if (!text().isEmpty()) {
        const QRect textArea = inner.adjusted(0, iconSz.height() + top + m_spacing, 0, 0);
        painter.drawText(textArea, Qt::AlignCenter, text());
    }
}
