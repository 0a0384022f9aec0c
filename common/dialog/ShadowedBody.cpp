/*
 * Paints the white rounded body inset by Band pixels. Around it go Band one-pixel outlines whose
 * corner radius grows and whose alpha fades outwards.
 */
#include "dialog/ShadowedBody.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

namespace {
constexpr int kRingAlphaStart = 20;
constexpr int kRingAlphaStep = 5;
constexpr qreal kBodyRadius = 2;
} // namespace

void ShadowedBody::paint(QWidget* widget)
{
    const int w = widget->width();
    const int h = widget->height();
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath body;
    body.setFillRule(Qt::WindingFill);
    body.addRoundedRect(QRectF(Band, Band, w - 2 * Band, h - 2 * Band), kBodyRadius, kBodyRadius, Qt::AbsoluteSize);
    painter.fillPath(body, QBrush(Qt::white));

    // One ring a pixel, fading outwards to nothing.
    QColor ring(0, 0, 0, 0);
    for (int i = 0; i < Band; ++i) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        const int inset = Band - i;
        path.addRoundedRect(QRectF(inset, inset, w - 2 * inset, h - 2 * inset), i + 2, i + 2);
        // The four rings nearest the body get alpha 20, 15, 10 and 5; from i = 4 on the alpha is
        // clamped to 0, so the outer rings draw nothing.
        ring.setAlpha(std::max(0, kRingAlphaStart - kRingAlphaStep * i));
        painter.setPen(QPen(ring, 1));
        painter.drawPath(path);
    }
}
