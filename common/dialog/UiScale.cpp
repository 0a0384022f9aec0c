#include "dialog/UiScale.h"

#include <QLayout>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "QUIScale.h"

namespace
{
int scaleDimension(int value, double factor)
{
    // Unbounded maximum sizes stay unbounded.
    if (value >= QWIDGETSIZE_MAX)
        return value;
    return static_cast<int>(std::lround(value * factor));
}

bool layoutHolds(const QLayout* layout, const QWidget* widget)
{
    if (!layout)
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        if (layoutHolds(item->layout(), widget))
            return true;
    }
    return false;
}

// Widgets of a form carry object names; Qt's internal helpers (viewports, scroll bar holders) do not,
// or carry names starting with "qt_".
bool isFormWidget(const QWidget* widget)
{
    const QString name = widget->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// Marks a form that has been scaled; a form nested in another (a promoted widget that scales itself in its
// constructor) keeps its inner sizes when the outer form is scaled.
const char* const kScaledMark = "uiScaled";

bool insideScaledForm(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* parent = widget->parentWidget(); parent && parent != root; parent = parent->parentWidget()) {
        if (parent->property(kScaledMark).toBool())
            return true;
    }
    return false;
}

void scaleLimits(QWidget* widget, double factor)
{
    const QSize minimum = widget->minimumSize();
    const QSize maximum = widget->maximumSize();
    widget->setMinimumSize(UiScale::scaled(minimum, factor));
    widget->setMaximumSize(UiScale::scaled(maximum, factor));
}

// The pixel sizes of a style sheet the form gives the widget itself, scaled as loaded sheets are.
void scaleSheet(QWidget* widget, double factor)
{
    const QString sheet = widget->styleSheet();
    if (!sheet.isEmpty())
        widget->setStyleSheet(QUIScale::scaleQss(sheet, factor));
}
} // namespace

void UiScale::apply(QWidget* root)
{
    apply(root, QUIScale::m_scale);
}

void UiScale::apply(QWidget* root, double factor)
{
    if (!root)
        return;

    const QSize windowSize = root->size();
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (!isFormWidget(child) || insideScaledForm(child, root))
            continue;
        QWidget* parent = child->parentWidget();
        const bool placed = parent && !layoutHolds(parent->layout(), child);
        // Read before the limits change: a widget grows to a larger minimum, and scaling that grown geometry
        // would scale it twice.
        const QRect g = child->geometry();
        scaleLimits(child, factor);
        if (placed)
            child->setGeometry(scaled(g.x(), factor), scaled(g.y(), factor), scaled(g.width(), factor),
                               scaled(g.height(), factor));
        // A form scaled before (a promoted widget) loaded its own sheet already scaled.
        if (!child->property(kScaledMark).toBool())
            scaleSheet(child, factor);
    }

    scaleLimits(root, factor);
    root->resize(scaled(windowSize, factor));
    scaleSheet(root, factor);
    root->setProperty(kScaledMark, true);
}

void UiScale::fitHeight(QWidget* window, QLayout* blank, Qt::Edge edge)
{
    QLayout* layout = window ? window->layout() : nullptr;
    if (!layout || !blank)
        return;
    window->ensurePolished();
    int needed = layout->totalMinimumSize().height();
    // Wrapped text needs the height it takes at the window's width, more than its one line of minimum.
    if (layout->hasHeightForWidth())
        needed = std::max(needed, layout->totalHeightForWidth(window->width()));
    const int missing = needed - window->height();
    if (missing <= 0)
        return;
    QMargins margins = blank->contentsMargins();
    if (edge == Qt::TopEdge)
        margins.setTop(margins.top() - std::min(missing, margins.top()));
    else
        margins.setBottom(margins.bottom() - std::min(missing, margins.bottom()));
    blank->setContentsMargins(margins);
}

int UiScale::scaled(int pixels)
{
    return scaled(pixels, QUIScale::m_scale);
}

int UiScale::scaled(int pixels, double factor)
{
    return scaleDimension(pixels, factor);
}

QSize UiScale::scaled(const QSize& size, double factor)
{
    return QSize(scaleDimension(size.width(), factor), scaleDimension(size.height(), factor));
}
