#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QLabel;
class QWidget;

// Names as they come from outside the program (printers, the machine, the driver service, the sites), for the
// tests of every place that shows one: a long and a very long name, markup, a line break, quotes, Chinese.
namespace OutsideNames {
struct Name
{
    QByteArray tag;
    QString text;
    // The text as a label that shows outside text must show it: on one line.
    QString line;
};

QList<Name> all();
// Adds the QString columns "name" and "line" and one row per name, tagged with the name's tag.
void addRows();
// Adds the columns "name" and "line" (QString) and "scale" (double, the interface scale): one row per name at
// scale 1 and at 1.5, tagged "<tag> at <scale>".
void addRowsAtScales();

// A text made of the names (and other one-line text) as a label must show it: every name by its line.
QString shownLine(const QString& text);
// What a tooltip shows, read as Qt reads it (markup when it looks like markup).
QString shownToolTip(const QString& toolTip);

// What is wrong with the way label shows expected (empty when nothing; expected is made of the names, see
// shownLine): it must take plain text only, show it on one line, either whole or cut with "…" after a beginning
// of it, never wider than its room, and when cut, its tooltip must show the whole text literally.
QString labelProblem(const QLabel* label, const QString& expected);
// What is wrong with a window's width (empty when nothing): a text never widens it past its form's width.
QString widthProblem(const QWidget* window, int formWidth);

// Lets the layouts above a label whose text changed give it its new room: a layout's change reaches the layout
// above it through posted events, one level at a time.
void settle();

// The current test row's tag as a file name ("html-at-1.5").
QString shotTag();
// Saves a picture of the widget as "<name>.png" in the build tree's artifacts/outside-names folder.
void saveShot(QWidget* widget, const QString& name);
} // namespace OutsideNames
