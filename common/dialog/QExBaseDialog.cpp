#include "dialog/QExBaseDialog.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace
{
// Width of the transparent band that holds the rings; subclass forms keep this margin.
constexpr int kBand = 8;
constexpr int kRingCount = 8;
constexpr int kRingAlphaStart = 20;
constexpr int kRingAlphaStep = 5;
constexpr qreal kBodyRadius = 2;
} // namespace

QExBaseDialog::QExBaseDialog(QWidget* parent) : QBaseDialog(parent) {}

QExBaseDialog::~QExBaseDialog() = default;

void QExBaseDialog::initDialog(const QString& qss, bool shadow)
{
    Q_UNUSED(shadow)
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint);
    setProperty("dialog", true);
    installEventFilter(this);
    loadStyleSheet(qss);
    setWindowIcon(QIcon(QStringLiteral(":/Images/printerIco2.ico")));
}

void QExBaseDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath body;
    body.setFillRule(Qt::WindingFill);
    body.addRoundedRect(QRectF(kBand, kBand, w - 2 * kBand, h - 2 * kBand), kBodyRadius, kBodyRadius,
                        Qt::AbsoluteSize);
    painter.fillPath(body, QBrush(Qt::white));

    QColor ring(0, 0, 0);
    for (int i = 0; i < kRingCount; ++i) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        const int inset = kBand - i;
        path.addRoundedRect(QRectF(inset, inset, w - 2 * inset, h - 2 * inset), i + 2, i + 2);
        ring.setAlpha(std::max(0, kRingAlphaStart - kRingAlphaStep * i));
        painter.setPen(ring);
        painter.drawPath(path);
    }
}
