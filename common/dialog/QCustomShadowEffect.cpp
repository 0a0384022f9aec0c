/*
 * Draws a blurred, tinted copy of the source's silhouette behind the source. The distance and blur
 * setters widen the area Qt reserves for painting, and draw builds the shadow off screen in device
 * pixels on every call.
 */
#include "dialog/QCustomShadowEffect.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

// Qt's own blur, exported by QtWidgets for its pixmap filters.
QT_BEGIN_NAMESPACE
extern Q_WIDGETS_EXPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality,
                                          bool alphaOnly, int transposed = 0);
QT_END_NAMESPACE

QCustomShadowEffect::QCustomShadowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void QCustomShadowEffect::setDistance(double distance)
{
    m_distance = distance;
    updateBoundingRect();
}

void QCustomShadowEffect::setBlurRadius(double blurRadius)
{
    m_blurRadius = blurRadius;
    updateBoundingRect();
}

void QCustomShadowEffect::setColor(const QColor& color)
{
    m_color = color;
}

QRectF QCustomShadowEffect::boundingRectFor(const QRectF& rect) const
{
    const qreal delta = m_blurRadius + m_distance;
    // Grows the source rect by blur plus distance on each side: with 8 and 1, a 100x50 rect
    // becomes 118x68.
    return rect.united(rect.adjusted(-delta, -delta, delta, delta));
}

void QCustomShadowEffect::draw(QPainter* painter)
{
    // Nothing reaches outside the source: draw it as it is.
    if (m_blurRadius + m_distance <= 0) {
        drawSource(painter);
        return;
    }

    QPoint offset(0, 0);
    const QPixmap px = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (px.isNull())
        return;

    const QTransform savedTransform = painter->worldTransform();
    // The pixmap and offset are in device coordinates, so drawing happens under an identity
    // transform, and the saved transform is put back at the end.
    painter->setWorldTransform(QTransform());

    const QSize shadowSize(static_cast<int>(px.width() + 2 * m_distance),
                           static_cast<int>(px.height() + 2 * m_distance));

    QImage tmp(shadowSize, QImage::Format_ARGB32_Premultiplied);
    tmp.fill(0);
    const QPixmap scaled = px.scaled(shadowSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPainter tmpPainter(&tmp);
    tmpPainter.setCompositionMode(QPainter::CompositionMode_Source);
    // The source is stretched by 2 * distance and drawn at (-distance, -distance): with distance
    // 1, a 100-pixel-wide source becomes 102 pixels wide and sits one pixel up and to the left.
    tmpPainter.drawPixmap(QPointF(-m_distance, -m_distance), scaled);
    tmpPainter.end();

    QImage blurred(tmp.size(), QImage::Format_ARGB32_Premultiplied);
    blurred.fill(0);
    QPainter blurPainter(&blurred);
    // Only the alpha channel is blurred, and alpha is all the tint below keeps.
    qt_blurImage(&blurPainter, tmp, m_blurRadius, false, true);
    blurPainter.end();
    tmp = blurred;

    // Tint the blurred silhouette with the shadow colour.
    tmpPainter.begin(&tmp);
    tmpPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tmpPainter.fillRect(tmp.rect(), m_color);
    tmpPainter.end();

    painter->drawImage(offset, tmp);
    // The unchanged source goes on top, so only the shadow's fringe shows around it.
    painter->drawPixmap(offset, px, QRectF());
    painter->setWorldTransform(savedTransform);
}
