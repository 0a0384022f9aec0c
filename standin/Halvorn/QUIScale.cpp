#include "QUIScale.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace {

const char* const kScaleVariable = "TEVRANO_UI_SCALE";
// Digits of the scale that count; a float such as 1.15f would otherwise round 10px * 1.15 down.
const double kScalePrecision = 1e6;
// What a product of two decimals may lack of the whole number it stands for (20 * 1.15 is 22.999...).
const double kRoundingSlack = 1e-9;

float scaleFromEnvironment()
{
    bool ok = false;
    const float value = qEnvironmentVariable(kScaleVariable).toFloat(&ok);
    return ok && value > 0.0f && std::isfinite(value) ? value : 1.0f;
}

// Whether the value at position belongs to a corner radius ("border-radius", "border-top-left-radius" ...).
bool isRadius(const QString& qss, int position)
{
    static const QRegularExpression declarationStart(QStringLiteral("[{};]"));
    const int start = qss.lastIndexOf(declarationStart, position) + 1;
    const int colon = qss.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > position)
        return false;
    return qss.midRef(start, colon - start).trimmed().endsWith(QLatin1String("radius"), Qt::CaseInsensitive);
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
    return scaleQss(QString::fromUtf8(file.readAll()), m_scale);
}

QString QUIScale::scaleQss(const QString& qss, double factor)
{
    const double scale = std::round(factor * kScalePrecision) / kScalePrecision;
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
        // A radius rounds down: a radius of half a scaled size then never passes half of it.
        const double exact = m.captured(1).toDouble() * scale;
        const double scaled = isRadius(qss, m.capturedStart()) ? std::floor(exact + kRoundingSlack) : std::round(exact);
        out += QString::number(static_cast<long long>(scaled)) + QStringLiteral("px");
        last = m.capturedEnd();
    }
    out += qss.midRef(last);
    return out;
}
