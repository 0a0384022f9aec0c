/*
 * Elides text to a pixel width with QFontMetrics, measuring it first so that text which fits comes
 * back untouched.
 */
#include "TextHelper.h"

#include <QFontMetrics>

namespace TextHelper {
QString elidedText(const QFont& font, const QString& text, int width)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) > width)
        return metrics.elidedText(text, Qt::ElideRight, width);
    return text;
}
} // namespace TextHelper
