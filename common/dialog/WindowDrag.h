#pragma once

#include <QPoint>

class QEvent;
class QWidget;

// Moves a frameless window while the left button drags on its handle (the window's body or header).
// The window's event filter hands it the handle's events.
class WindowDrag
{
public:
    // True when the event was the drag's (press, release or move) and is not to go on.
    bool handle(QWidget* window, QEvent* event);

private:
    QPoint offset;
    bool dragging = false;
};
