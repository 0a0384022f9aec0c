#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class FormSizes;
class QWidget;

// Looks at a window as a user sees it at one interface scale: runs each check on the window and on every widget
// of it that shows, and keeps a picture of it. A check is one function; a further one is added with addCheck.
class ScreenLook
{
public:
    struct Context
    {
        double scale;
        const FormSizes& forms;
        // The screen's name.
        QString screen;
    };
    // Adds one line to faults for each thing wrong with widget.
    using Check = std::function<void(const QWidget* widget, const Context& context, QStringList* faults)>;

    ScreenLook(const FormSizes& forms, double scale, const QString& shotDir);

    void addCheck(const Check& check) { m_checks.append(check); }

    // Runs every check and saves the window's picture as "<name>-<scale>.png"; returns the faults, each line
    // beginning with the screen's name and the widget's path.
    QStringList look(QWidget* window, const QString& name);

    // A widget that shows lies inside its parent, unless a scroll area holds it.
    static void insideParent(const QWidget* widget, const Context& context, QStringList* faults);
    // The minimum and maximum sizes, the geometry of a widget placed outside a layout and a window's size are
    // the form's at scale 1 times the scale (within a pixel or two of rounding); a widget inside a window may
    // take more where its content needs it, a window never: no text widens or heightens it.
    static void formSize(const QWidget* widget, const Context& context, QStringList* faults);
    // A window's top-left corner, and so its title bar, is on its screen, also when the window is larger.
    static void onScreen(const QWidget* widget, const Context& context, QStringList* faults);
    // A label that wraps its text is as tall as the text at its width: no line of it is cut off.
    static void wrappedTextWhole(const QWidget* widget, const Context& context, QStringList* faults);
    // A styled corner radius is at most half the widget's height and width: Qt drops a larger one and draws
    // square corners.
    static void cornerRadius(const QWidget* widget, const Context& context, QStringList* faults);
    // A widget with styled round corners draws both its ends alike: in each row of its corners, the outline met
    // first from the left lies as far in as the one met first from the right (a child that paints over one
    // end leaves it square or open).
    static void roundEndsMirror(const QWidget* widget, const Context& context, QStringList* faults);

    // "DownloadDialog/frameMain/frame_2/label".
    static QString pathOf(const QWidget* widget);

private:
    const FormSizes& m_forms;
    double m_scale;
    QString m_shotDir;
    QList<Check> m_checks;
};
