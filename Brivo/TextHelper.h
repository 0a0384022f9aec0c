#pragma once

#include "brivo_global.h"

#include <QFont>
#include <QString>

namespace TextHelper {
// The text elided at the right when it is wider than width pixels in font, else unchanged.
BRIVO_EXPORT QString elidedText(const QFont& font, const QString& text, int width);
} // namespace TextHelper
