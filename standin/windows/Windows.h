#pragma once

#include "WinTypes.h"

#include <QObject>
#include <QString>

namespace WinSim
{
// Top-level windows of the simulated desktop. Windows knows every window by itself; here a program's
// window joins the desktop by registering (RegisterWindow): a lock file of its own (alive while the
// process is), a small record (class, title, process) and a local socket through which other processes
// show and activate it. A window registered in this process is also found by its native id (winId()),
// the handle Qt code hands to the Windows calls.
struct HWND__;
using HWND = HWND__*;
using UINT = unsigned int;
using WPARAM = quintptr;
using LPARAM = qintptr;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Registers a top-level window. window is the object that shows, hides and closes it (a QWidget, or a
// QWindow): its "windowTitle" or "title" is the window title and its slots show(), hide(), raise(),
// close() ... are invoked; activation goes to requestActivate() of nativeWindow (the widget's QWindow),
// or of window when it is a QWindow itself. nativeId is its winId(). The registration ends when the
// window object is destroyed or the process ends. Call it on the window's thread. Returns the window's
// handle for other processes.
HWND RegisterWindow(QObject* window, quintptr nativeId, const QString& className = QStringLiteral("Qt5QWindowIcon"),
                    QObject* nativeWindow = nullptr);

// The same for a top-level widget (creates its native window when it has none yet); the caller
// includes <QWindow>.
template <typename Widget>
HWND RegisterWidgetWindow(Widget* widget, const QString& className = QStringLiteral("Qt5QWindowIcon"))
{
    const quintptr nativeId = static_cast<quintptr>(widget->winId());
    return RegisterWindow(widget, nativeId, className, widget->windowHandle());
}

// A registered top-level window whose class and title match (case-insensitive; null matches any),
// null when there is none (last error ERROR_FILE_NOT_FOUND).
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

// Shows, hides, minimises or restores the window (SW_*); recorded in the journal ("ShowWindow") by the
// window's process. Nonzero when the window was visible before.
BOOL ShowWindow(HWND window, int command);

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SHOWWINDOW = 0x0018;

struct POINT
{
    LONG x;
    LONG y;
};

// A window message as the system hands it to the window's native event handler (event type
// "windows_generic_MSG").
struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Queues a message for the window; only WM_CLOSE is understood (the window is closed as by its close
// button). Nonzero when the window's process took it.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Brings the window to the front and activates it; recorded in the journal ("SetForegroundWindow").
// Nonzero when the window's process did it.
BOOL SetForegroundWindow(HWND window);
} // namespace WinSim
