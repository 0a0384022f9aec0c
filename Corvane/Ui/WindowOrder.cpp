/*
 * Toggles the stay-on-top flag on a widget's native window and, when turning it on, raises it to
 * the foreground.
 */
#include "Ui/WindowOrder.h"

#include <QWidget>
#include <QWindow>

#include "Windows.h"

void setWindowTopMost(QWidget* window, bool on)
{
    if (!window)
        return;
    if (QWindow* handle = window->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, on);
    if (on)
        WinSim::SetForegroundWindow(reinterpret_cast<WinSim::HWND>(window->winId()));
}
