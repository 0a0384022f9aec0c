/*
 * Draws a status indicator instead of the label's own content. While the state is "wait", a timer
 * owned by the widget advances a spoke index on every tick, and each repaint draws twelve spokes
 * of graded opacity around the centre. Any other state stops the timer and paints the error
 * picture for "error", or the right picture otherwise, scaled to the widget. The image setters
 * only store paths and do not repaint.
 */
#include "widgets/LoadingWidget.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "QUIScale.h"

namespace
{
// Each tick moves the shading on by one spoke, so a full cycle of 12 spokes takes 600 ms.
constexpr int kSpinIntervalMs = 50;
constexpr int kSpokeCount = 12;
constexpr qreal kSpokeAngle = 360.0 / kSpokeCount;
constexpr qreal kSpokePenWidth = 1.28;
constexpr qreal kSpokeInner = 4;
constexpr qreal kSpokeOuter = 7;
const QString kWait = QStringLiteral("wait");
const QString kError = QStringLiteral("error");
} // namespace

LoadingWidget::LoadingWidget(QWidget* parent)
    : QLabel(parent),
      state(kWait),
      rightImage(QStringLiteral(":/Images/right.png")),
      errorImage(QStringLiteral(":/Images/error.png"))
{
    timer = new QTimer(this);
    timer->setInterval(kSpinIntervalMs);
    connect(timer, &QTimer::timeout, this, &LoadingWidget::updateAngle);
    timer->start();
}

void LoadingWidget::setState(QString newState)
{
    // Setting the current state again returns early, so a repeated "wait" does not restart the
    // timer.
    if (newState == state)
        return;
    state = newState;
    if (state == kWait) {
        timer->start();
    } else {
        timer->stop();
        update();
    }
}

void LoadingWidget::setRightImage(const QString& path)
{
    rightImage = path;
}

void LoadingWidget::setErrorImage(const QString& path)
{
    errorImage = path;
}

void LoadingWidget::updateAngle()
{
    angleIndex = (angleIndex + 1) % kSpokeCount;
    update();
}

void LoadingWidget::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        // Antialiasing is Qt 5.15's form of the high-quality antialiasing hint.
        painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        if (state == kWait) {
            painter.translate(width() / 2, height() / 2);
            // The spinner keeps its size in any widget, and grows with the interface scale as the pictures
            // of the other states do.
            const qreal scale = QUIScale::m_scale;
            for (int i = 0; i < kSpokeCount; ++i) {
                QColor colour(Qt::black);
                // Spoke i gets opacity ((i + angleIndex) % 12) / 12. With angleIndex 3, spoke 9 is
                // fully clear and spoke 8 is at 11/12.
                colour.setAlphaF(static_cast<float>((i + angleIndex) % kSpokeCount) / kSpokeCount);
                QPen pen(colour, kSpokePenWidth * scale);
                pen.setCapStyle(Qt::RoundCap);
                painter.save();
                painter.setPen(pen);
                painter.rotate(kSpokeAngle * i);
                // Each spoke runs from 7 to 4 scaled units above the centre, which is 10.5 to 6
                // pixels at scale 1.5, after being turned by 30 degrees per index.
                painter.drawLine(QPointF(0, -kSpokeOuter * scale), QPointF(0, -kSpokeInner * scale));
                painter.restore();
            }
        } else {
            const QPixmap picture(state == kError ? errorImage : rightImage);
            // A path that fails to load gives a null pixmap and leaves the widget blank.
            if (!picture.isNull()) {
                painter.drawPixmap(0, 0,
                                   picture.scaled(width(), height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
        }
    }
    // The plain widget handler: the label's own text or pixmap is never drawn.
    QWidget::paintEvent(event);
}
