/*
 * Tracks a left-button drag: a press records where the cursor sits relative to the window's
 * top-left, and each move while a button is held places the window so that this distance stays the
 * same.
 */
#include "dialog/WindowDrag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

bool WindowDrag::handle(QWidget* window, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        dragging = true;
        offset = mouse->globalPos() - window->pos();
        return true;
    }
    case QEvent::MouseButtonRelease:
        // A release is consumed whichever button it was.
        dragging = false;
        return true;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragging || mouse->buttons() == Qt::NoButton)
            return false;
        window->move(mouse->globalPos() - offset);
        return true;
    }
    default:
        return false;
    }
}
