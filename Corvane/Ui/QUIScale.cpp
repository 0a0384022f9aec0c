/*
 * Holds one process-wide scale factor and applies it to pixel sizes and to style-sheet font sizes.
 * init sets the factor from the first screen's logical DPI. loadQss and scaleQss both pass through
 * scaleFontSizes, which rewrites only exact "font-size: Npx;" declarations for a fixed list of
 * sizes. Until init runs the factor stays 1, and style sheets load unchanged.
 */
#include "Ui/QUIScale.h"

#include <cmath>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include "Utils/TextTools.h"

float QUIScale::m_scale = 1.0f;

namespace {
constexpr double kBaseDpi = 96.0;
constexpr double kSameScale = 1e-7;
// Largest first, so a size written by one step is never matched by a later one.
const int kFontSizes[] = {26, 24, 22, 20, 18, 16, 15, 14, 13, 12};
} // namespace

void QUIScale::init()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    m_scale = scaleForDpi(screens.first()->logicalDotsPerInch());
}

float QUIScale::scaleForDpi(double logicalDpi)
{
    // Example: 144 dpi gives a ratio of 1.5, which falls in [1.4, 1.6) and picks 1.5; 100 dpi
    // gives about 1.04 and stays at 1.
    const float ratio = static_cast<float>(logicalDpi / kBaseDpi);
    if (ratio < 1.1)
        return 1.0f;
    if (ratio < 1.4)
        return 1.25f;
    if (ratio < 1.6)
        return 1.5f;
    if (ratio < 1.8)
        return 1.75f;
    return 2.0f;
}

int QUIScale::scaled(int px)
{
    // The product is truncated, not rounded: 13 at 1.25 is 16.25 and becomes 16.
    return static_cast<int>(static_cast<float>(px) * m_scale);
}

QString QUIScale::loadQss(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString qss = QString::fromUtf8(file.readAll());
    scaleFontSizes(qss);
    return qss;
}

QString QUIScale::scaleQss(const QString& qss)
{
    QString copy = qss;
    scaleFontSizes(copy);
    return copy;
}

void QUIScale::scaleFontSizes(QString& qss)
{
    if (std::fabs(m_scale - 1.0f) < kSameScale)
        return;
    const QString declaration = QStringLiteral("font-size: %1px;");
    for (int size : kFontSizes)
        replaceAll(qss, declaration.arg(size), declaration.arg(scaled(size)));
}
