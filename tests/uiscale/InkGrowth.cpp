#include "InkGrowth.h"

#include "widgets/LoadingWidget.h"
#include "widgets/QIconButton.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

#include <cstdlib>

namespace {
// A pixel counts as drawn by a part when taking the part away changes one of its channels by more than this:
// the faintest rim of anti-aliasing is left out, so that the box is the part as a user sees it.
constexpr int kInkThreshold = 40;
// At scale s a part is at least this share of s times its size at scale 1, and a pixel of rounding more.
constexpr double kLeastGrowth = 0.9;
constexpr int kInkSlack = 1;
const char* const kProbeProperty = "inkProbe";

QImage drawn(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Adds declarations to the widget's own style sheet, which wins over every sheet above it, for as long as it
// lives; the sheet and the look the widget had come back at its end.
class OwnRule
{
public:
    OwnRule(QWidget* widget, const QString& declarations)
        : m_widget(widget)
        , m_sheet(widget->styleSheet())
    {
        QString own = m_sheet;
        if (!own.trimmed().isEmpty() && !own.contains(QLatin1Char('{')))
            own = QStringLiteral("* { %1 }").arg(own);
        widget->setProperty(kProbeProperty, true);
        widget->setStyleSheet(own + QStringLiteral(" *[%1=\"true\"] { %2 }").arg(kProbeProperty, declarations));
    }
    ~OwnRule()
    {
        m_widget->setProperty(kProbeProperty, QVariant());
        m_widget->setStyleSheet(m_sheet);
    }
    OwnRule(const OwnRule&) = delete;
    OwnRule& operator=(const OwnRule&) = delete;

private:
    QWidget* m_widget;
    QString m_sheet;
};

// Widgets that paint their pictures themselves, not through the style: taken away whole.
bool paintsItself(const QWidget* widget)
{
    return qobject_cast<const LoadingWidget*>(widget) || qobject_cast<const QIconButton*>(widget);
}

QString text(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}
} // namespace

ScreenLook::Check InkGrowth::check()
{
    return [this](const QWidget* widget, const ScreenLook::Context& context, QStringList* faults) {
        // Measuring takes parts away for a moment and puts them back.
        checkWidget(const_cast<QWidget*>(widget), context, faults);
    };
}

QSize InkGrowth::inkBetween(const QImage& drawn, const QImage& without)
{
    QRect box;
    for (int y = 0; y < drawn.height() && y < without.height(); ++y) {
        for (int x = 0; x < drawn.width() && x < without.width(); ++x) {
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = without.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > kInkThreshold || std::abs(qGreen(a) - qGreen(b)) > kInkThreshold
                || std::abs(qBlue(a) - qBlue(b)) > kInkThreshold || std::abs(qAlpha(a) - qAlpha(b)) > kInkThreshold)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box.size();
}

InkGrowth::Ink InkGrowth::measure(QWidget* widget)
{
    Ink ink;
    auto* button = qobject_cast<QAbstractButton*>(widget);
    const QImage whole = drawn(widget);
    const QImage withoutText = [&] {
        const OwnRule noText(widget, QStringLiteral("color: transparent;"));
        return drawn(widget);
    }();
    if (button && !button->text().isEmpty())
        ink.text = inkBetween(whole, withoutText);

    QImage bare;
    if (paintsItself(widget)) {
        const OwnRule noText(widget, QStringLiteral("color: transparent;"));
        auto* gone = new QGraphicsOpacityEffect;
        gone->setOpacity(0);
        widget->setGraphicsEffect(gone);
        bare = drawn(widget);
        widget->setGraphicsEffect(nullptr);
    } else {
        const OwnRule noPicture(widget, QStringLiteral("color: transparent; image: none; border-image: none;"));
        // A blank icon of the same size keeps the text where it was.
        const QIcon icon = button ? button->icon() : QIcon();
        if (!icon.isNull()) {
            QPixmap blank(button->iconSize());
            blank.fill(Qt::transparent);
            button->setIcon(QIcon(blank));
        }
        bare = drawn(widget);
        if (!icon.isNull())
            button->setIcon(icon);
    }
    ink.glyph = inkBetween(withoutText, bare);
    return ink;
}

void InkGrowth::checkWidget(QWidget* widget, const ScreenLook::Context& context, QStringList* faults)
{
    if (widget->isWindow()) {
        m_seen.clear();
        // A look at scale 1 comes first (the scales run from 1 up), also at a screen with nothing to measure;
        // without one nothing here could be compared, and a screen that grew nothing would pass.
        if (context.scale == 1.0 && !m_atOne.contains(context.screen))
            m_atOne.insert(context.screen, {});
        else if (context.scale != 1.0 && !m_atOne.contains(context.screen))
            faults->append(QStringLiteral(
                "no look at this screen at scale 1 (which runs first) to compare its pictures and texts with"));
        return;
    }
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!qobject_cast<const QAbstractButton*>(widget) && !(label && label->text().isEmpty()))
        return;
    if (widget->width() <= 0 || widget->height() <= 0)
        return;
    const QString path = ScreenLook::pathOf(widget);
    const int rank = m_seen[path]++;
    const QString key = QStringLiteral("%1#%2").arg(path).arg(rank);
    const Ink ink = measure(widget);
    if (context.scale == 1.0) {
        m_atOne[context.screen].insert(key, ink);
        return;
    }
    // A screen never looked at scale 1 is reported once, at its window.
    const auto screen = m_atOne.constFind(context.screen);
    if (screen == m_atOne.constEnd())
        return;
    const auto atOne = screen->constFind(key);
    if (atOne == screen->constEnd()) {
        faults->append(QStringLiteral("no widget of this path (number %1) on this screen at scale 1: nothing to "
                                      "compare its sizes with")
                           .arg(rank + 1));
        return;
    }
    const double least = kLeastGrowth * context.scale;
    const auto grown = [&](const char* part, const QSize& before, const QSize& now) {
        if (before.isEmpty())
            return;
        if (now.width() + kInkSlack < least * before.width() || now.height() + kInkSlack < least * before.height()) {
            faults->append(QStringLiteral("%1 drawn %2, at scale 1 %3: less than %4 times as large")
                               .arg(QLatin1String(part), text(now), text(before))
                               .arg(least));
        }
    };
    grown("picture", atOne->glyph, ink.glyph);
    grown("text", atOne->text, ink.text);
}
