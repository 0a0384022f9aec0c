#include "ScreenLook.h"

#include "FormSizes.h"
#include "StyleRadius.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QLayout>
#include <QPixmap>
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
    , m_checks {&ScreenLook::insideParent, &ScreenLook::formSize, &ScreenLook::cornerRadius}
{
}

QStringList ScreenLook::look(QWidget* window, const QString& name)
{
    const Context context {m_scale, m_forms};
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
        // A window is as large as its form says, or as its content needs where that is more.
        const QSize sizeAtOne = sizes.geometry.size();
        compare("size", widget->size(), sizeAtOne, content.boundedTo(scaledSize(sizes.maximum)));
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

QString ScreenLook::pathOf(const QWidget* widget)
{
    QStringList names;
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QString name = w->objectName();
        names.prepend(name.isEmpty() ? QLatin1String(w->metaObject()->className()) : name);
    }
    return names.join(QLatin1Char('/'));
}
