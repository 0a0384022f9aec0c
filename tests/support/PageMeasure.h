#pragma once

#include <QString>

class QWebEngineView;

// How a web page shown in a view lays itself out, as the page's own scripts measure it.
struct PageMeasure
{
    double devicePixelRatio = 0;
    // The width of the page's window in CSS pixels.
    int cssWidth = 0;

    // Asks the page in view and waits for its answer; all zero when none comes.
    static PageMeasure of(QWebEngineView* view);
    // Empty when the page is drawn at scale in its view: its device pixel ratio is the scale and its width in CSS
    // pixels the view's width over the scale (to the nearest pixel); else what it measured.
    QString faultAt(double scale, const QWebEngineView* view) const;
    // Waits until the page in view measures as drawn at scale: a new page may take its zoom just after it shows.
    // False when it still does not by the end of the shared wait, with what it measured last in fault.
    static bool drawnAt(double scale, QWebEngineView* view, QString* fault);
    // Waits until the view shows its page: its picture holds more than one colour, where a page not drawn yet is
    // one plain colour. False when it does not by the end of the shared wait.
    static bool painted(QWebEngineView* view);
};
