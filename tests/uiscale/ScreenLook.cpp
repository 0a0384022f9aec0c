#include "ScreenLook.h"

#include "FormSizes.h"
#include "StyleRadius.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace {
// Rounding of the scaled sizes: the program rounds once, a test may round differently by a pixel.
constexpr int kRoundingSlack = 2;

int scaled(int pixels, double scale)
{
    return pixels >= QWIDGETSIZE_MAX ? pixels : static_cast<int>(std::lround(pixels * scale));
}

bool near(int actual, int expected)
{
    return std::abs(actual - expected) <= kRoundingSlack;
}

QString text(const QSize& size)
{
    const auto dimension
        = [](int value) { return value >= QWIDGETSIZE_MAX ? QStringLiteral("max") : QString::number(value); };
    return dimension(size.width()) + QLatin1Char('x') + dimension(size.height());
}

QString text(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// How far apart two colours may be and still count as one: the anti-aliased rim of a light outline differs from
// the white around it by more.
constexpr int kColourSlack = 24;
// The outlines of the two ends of a round widget may lie a pixel apart where anti-aliasing rounds them apart.
constexpr int kOutlineSlack = 1;
// A smaller rounding is a softened corner, no round end: its anti-aliasing alone tells its corners apart.
constexpr int kLeastRound = 4;

bool sameColour(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kColourSlack && std::abs(qGreen(a) - qGreen(b)) <= kColourSlack
        && std::abs(qBlue(a) - qBlue(b)) <= kColourSlack && std::abs(qAlpha(a) - qAlpha(b)) <= kColourSlack;
}

bool inScrollArea(const QWidget* widget)
{
    for (const QWidget* p = widget->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    }
    return false;
}

bool layoutHolds(const QLayout* layout, const QWidget* widget)
{
    return layout && layout->indexOf(const_cast<QWidget*>(widget)) >= 0;
}

// The form that sets the widget's sizes: a window's own, else that of the nearest enclosing widget built from a
// form (a widget that is itself a form is placed and limited by the enclosing one).
const FormSizes::Form* definingForm(const QWidget* widget, const FormSizes& forms, QString* entry)
{
    if (widget->isWindow()) {
        const FormSizes::Form* own = forms.form(QLatin1String(widget->metaObject()->className()));
        if (own)
            *entry = own->rootName;
        return own;
    }
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (const FormSizes::Form* form = forms.form(QLatin1String(p->metaObject()->className()))) {
            *entry = widget->objectName();
            return form;
        }
        if (p->isWindow())
            break;
    }
    return nullptr;
}
} // namespace

ScreenLook::ScreenLook(const FormSizes& forms, double scale, const QString& shotDir)
    : m_forms(forms)
    , m_scale(scale)
    , m_shotDir(shotDir)
    , m_checks {&ScreenLook::insideParent, &ScreenLook::formSize, &ScreenLook::onScreen, &ScreenLook::wrappedTextWhole,
          &ScreenLook::cornerRadius, &ScreenLook::roundEndsMirror}
{
}

QStringList ScreenLook::look(QWidget* window, const QString& name)
{
    const Context context {m_scale, m_forms, name};
    QList<QWidget*> widgets {window};
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isWindow() && child->isVisibleTo(window))
            widgets.append(child);
    }
    QStringList faults;
    for (const QWidget* widget : qAsConst(widgets)) {
        QStringList found;
        for (const Check& check : qAsConst(m_checks))
            check(widget, context, &found);
        for (const QString& fault : qAsConst(found))
            faults.append(QStringLiteral("%1: %2: %3").arg(name, pathOf(widget), fault));
    }
    const QString file = QStringLiteral("%1-%2.png").arg(name, QString::number(m_scale));
    if (!QDir().mkpath(m_shotDir) || !window->grab().save(QDir(m_shotDir).filePath(file)))
        faults.append(QStringLiteral("%1: picture %2 not saved in %3").arg(name, file, m_shotDir));
    return faults;
}

void ScreenLook::insideParent(const QWidget* widget, const Context&, QStringList* faults)
{
    if (widget->isWindow() || inScrollArea(widget))
        return;
    const QWidget* parent = widget->parentWidget();
    if (!parent->rect().contains(widget->geometry())) {
        faults->append(QStringLiteral("%1 reaches out of its parent (%2)")
                           .arg(text(widget->geometry()), text(parent->rect().size())));
    }
}

void ScreenLook::formSize(const QWidget* widget, const Context& context, QStringList* faults)
{
    QString entry;
    const FormSizes::Form* form = definingForm(widget, context.forms, &entry);
    if (!form || !form->widgets.contains(entry))
        return;
    const FormSizes::Widget& sizes = form->widgets.value(entry);
    const auto scaledSize = [&](const QSize& size) {
        return QSize(scaled(size.width(), context.scale), scaled(size.height(), context.scale));
    };
    // What the widget's content needs; a widget may take that when its form gives it less.
    const QSize content = widget->layout() ? widget->layout()->totalMinimumSize() : QSize();
    const auto fits = [&](int actual, int expected, int needed) {
        return near(actual, expected) || (actual > expected && needed > expected && near(actual, needed));
    };
    const auto compare = [&](const char* what, const QSize& actual, const QSize& atOne, const QSize& needed) {
        const QSize expected = scaledSize(atOne);
        if (!fits(actual.width(), expected.width(), needed.width())
            || !fits(actual.height(), expected.height(), needed.height())) {
            faults->append(QStringLiteral("%1 %2, the form's %3 scaled is %4")
                               .arg(QLatin1String(what), text(actual), text(atOne), text(expected)));
        }
    };
    if (widget->isWindow()) {
        // A window is as large as its form says, whatever it shows: a window that grew with a long text is
        // wider than the screen sooner or later.
        compare("size", widget->size(), sizes.geometry.size(), QSize());
        compare("maximum", widget->maximumSize(), sizes.maximum, QSize());
        if (sizes.minimum != QSize(0, 0))
            compare("minimum", widget->minimumSize(), sizes.minimum, QSize());
        return;
    }
    compare("minimum", widget->minimumSize(), sizes.minimum, content);
    compare("maximum", widget->maximumSize(), sizes.maximum, QSize());
    if (sizes.placed && !layoutHolds(widget->parentWidget()->layout(), widget)) {
        const QRect atOne = sizes.geometry;
        const QRect expected(scaled(atOne.x(), context.scale), scaled(atOne.y(), context.scale),
            scaled(atOne.width(), context.scale), scaled(atOne.height(), context.scale));
        const QRect actual = widget->geometry();
        if (!near(actual.x(), expected.x()) || !near(actual.y(), expected.y())
            || !near(actual.width(), expected.width()) || !near(actual.height(), expected.height())) {
            faults->append(QStringLiteral("geometry %1, the form's %2 scaled is %3")
                               .arg(text(actual), text(atOne), text(expected)));
        }
    }
}

void ScreenLook::onScreen(const QWidget* widget, const Context&, QStringList* faults)
{
    if (!widget->isWindow())
        return;
    const QScreen* screen = widget->screen();
    const QRect frame = widget->frameGeometry();
    if (screen && !screen->geometry().contains(frame.topLeft())) {
        faults->append(QStringLiteral("placed at %1, its top-left corner off the screen %2")
                           .arg(text(frame), text(screen->geometry())));
    }
}

void ScreenLook::wrappedTextWhole(const QWidget* widget, const Context&, QStringList* faults)
{
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label || !label->wordWrap() || label->text().isEmpty())
        return;
    const int needed = label->heightForWidth(label->width());
    if (needed > label->height()) {
        faults->append(QStringLiteral("wrapped text %1 pixels tall in %2: \"%3\"")
                           .arg(needed)
                           .arg(text(label->size()), label->text().left(80)));
    }
}

void ScreenLook::cornerRadius(const QWidget* widget, const Context&, QStringList* faults)
{
    const StyleRadius::Found radius = StyleRadius::of(widget);
    if (radius.everyWidget && !widget->isWindow())
        return;
    if (radius.pixels * 2 > widget->height() || radius.pixels * 2 > widget->width()) {
        faults->append(QStringLiteral("corner radius %1 on %2: more than half of it, drawn square")
                           .arg(radius.rule, text(widget->size())));
    }
}

void ScreenLook::roundEndsMirror(const QWidget* widget, const Context&, QStringList* faults)
{
    const StyleRadius::Found radius = StyleRadius::of(widget);
    if (radius.pixels < kLeastRound || radius.everyWidget || widget->isWindow() || widget->width() < 4)
        return;
    // The widget as it draws itself, its children included, without what its parent draws around it (and
    // without the rectangle of its background colour that a grab would fill in first).
    QImage drawn(widget->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    const_cast<QWidget*>(widget)->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const int width = drawn.width();
    const int height = drawn.height();
    // Where the rounding cuts a corner off, the parent shows through; a widget that draws nothing at its ends
    // has no outline to compare.
    const QRgb outside = drawn.pixel(0, 0);
    if (sameColour(drawn.pixel(0, height / 2), outside) && sameColour(drawn.pixel(width - 1, height / 2), outside))
        return;
    // Only the rows of the corners bend; within them an end is searched as wide as the rounding, where no
    // text comes.
    const int reach = std::min(radius.pixels + kOutlineSlack, width / 2);
    const int cornerRows = std::min(radius.pixels, height / 2);
    QStringList rows;
    for (int y = 0; y < height; ++y) {
        if (y >= cornerRows && y < height - cornerRows)
            continue;
        int left = reach;
        int right = reach;
        for (int i = reach - 1; i >= 0; --i) {
            if (!sameColour(drawn.pixel(i, y), outside))
                left = i;
            if (!sameColour(drawn.pixel(width - 1 - i, y), outside))
                right = i;
        }
        if (std::abs(left - right) > kOutlineSlack) {
            const auto at = [reach](int x) { return x == reach ? QStringLiteral("none") : QString::number(x); };
            rows.append(QStringLiteral("row %1: %2 from the left, %3 from the right").arg(y).arg(at(left), at(right)));
        }
    }
    if (!rows.isEmpty()) {
        faults->append(QStringLiteral("round ends (%1) drawn unlike each other on %2 of %3 corner rows; %4")
                           .arg(radius.rule)
                           .arg(rows.size())
                           .arg(2 * cornerRows)
                           .arg(rows.mid(0, 3).join(QLatin1String("; "))));
    }
}

QString ScreenLook::pathOf(const QWidget* widget)
{
    QStringList names;
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QString name = w->objectName();
        names.prepend(name.isEmpty() ? QLatin1String(w->metaObject()->className()) : name);
    }
    return names.join(QLatin1Char('/'));
}
