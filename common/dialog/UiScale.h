#pragma once

#include <QSize>
#include <Qt>

class QLayout;
class QWidget;

// Applies the interface scale to a form right after setupUi: the window size, the minimum, maximum and
// fixed sizes of its widgets and the geometry of widgets placed outside layouts are multiplied by the
// factor (rounded half away from zero), each once; the pixel sizes of the style sheets the form sets on
// its widgets are scaled as loaded sheets are; margins and spacings stay as they are. A form already
// scaled (a widget that scaled its own form in its constructor and sits in this one) is scaled as one
// widget of this form: its own limits and geometry are, its insides and its sheet are not scaled a
// second time.
class UiScale
{
public:
    // With QUIScale::m_scale.
    static void apply(QWidget* root);
    static void apply(QWidget* root, double factor);

    // Margins are not scaled, the rest of a form is: at a small scale a form's content may need a few pixels more
    // height than the form gives. The margin at edge (top or bottom) of blank, a layout of the window, gives them
    // up, down to nothing, so that the window keeps its form's height where it can. Called once the window has
    // its style sheet, which decides the fonts and so the height the content needs.
    static void fitHeight(QWidget* window, QLayout* blank, Qt::Edge edge);

    static int scaled(int pixels);
    static int scaled(int pixels, double factor);
    static QSize scaled(const QSize& size, double factor);
};
