#include "QUIScale.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace {

const char* const kScaleVariable = "TEVRANO_UI_SCALE";
// Digits of the scale that count; a float such as 1.15f would otherwise round 10px * 1.15 down.
const double kScalePrecision = 1e6;

float scaleFromEnvironment()
{
    bool ok = false;
    const float value = qEnvironmentVariable(kScaleVariable).toFloat(&ok);
    return ok && value > 0.0f && std::isfinite(value) ? value : 1.0f;
}

} // namespace

float QUIScale::m_scale = scaleFromEnvironment();

void QUIScale::init()
{
    m_scale = scaleFromEnvironment();
}

QString QUIScale::loadQss(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString qss = QString::fromUtf8(file.readAll());
    const double scale = std::round(double(m_scale) * kScalePrecision) / kScalePrecision;
    if (scale == 1.0)
        return qss;

    static const QRegularExpression pixels(QStringLiteral("(?<![\\w.])(\\d+(?:\\.\\d+)?)px\\b"));
    QString out;
    out.reserve(qss.size());
    int last = 0;
    auto it = pixels.globalMatch(qss);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += qss.midRef(last, m.capturedStart() - last);
        // Sizes are magnitudes here (a sign stays in front), so rounding them half up is half away from zero.
        const double scaled = std::round(m.captured(1).toDouble() * scale);
        out += QString::number(static_cast<long long>(scaled)) + QStringLiteral("px");
        last = m.capturedEnd();
    }
    out += qss.midRef(last);
    return out;
}
