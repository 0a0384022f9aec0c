#pragma once

#include "ScreenLook.h"

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>

class QImage;
class QWidget;

// Pictures and texts grow with the interface scale as their windows do. On each screen, every button and every
// label that shows a picture instead of text is measured by what it draws: its glyph (a button's icon or styled
// image, a picture, a status indicator) and a button's text, each as the box of the pixels that go when that part
// is taken away. The sizes on a screen at scale 1 are kept; at scale s each must be at least 0.9 s times the
// size it had there (1.8 times at 2). A picture drawn at its own pixel size, or a text with a fixed font size,
// keeps its size at scale 1 and fails. So does a screen looked at without a look at scale 1 before it, and a
// widget with no counterpart of the same path on it at scale 1: nothing was compared for them.
class InkGrowth
{
public:
    // The check to add to a ScreenLook; it refers to this object, which outlives the look and keeps the sizes
    // seen at scale 1 from one look to the next.
    ScreenLook::Check check();

    // The box of the pixels in which two drawings of the same widget differ.
    static QSize inkBetween(const QImage& drawn, const QImage& without);

private:
    struct Ink
    {
        QSize glyph;
        QSize text;
    };

    void checkWidget(QWidget* widget, const ScreenLook::Context& context, QStringList* faults);
    static Ink measure(QWidget* widget);

    // Screen name, then the widget's path (with its rank among widgets of the same path).
    QHash<QString, QHash<QString, Ink>> m_atOne;
    QHash<QString, int> m_seen;
};
