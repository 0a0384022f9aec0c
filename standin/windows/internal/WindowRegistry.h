#pragma once

#include "InternalOnly.h"

#include "WinTypes.h"

#include <QObject>
#include <QString>

namespace WinSim {
// How a window joins the simulated desktop (Windows.h): a lock file of its own (alive while the
// process is), a small record (class, title, process) and a local socket through which other
// processes show, activate and close it; ShowWindow and SetForegroundWindow are journalled
// ("ShowWindow", "SetForegroundWindow") by the window's process. A window registered in this
// process is also found by its native id.
//
// A program's top-level windows register themselves when they are first shown (an application
// event filter installed as the Qt application starts), normal windows and dialogs alike; popups,
// tool windows and tooltips stay off the desktop.

// Registers a top-level window. window is the object that shows, hides and closes it (a QWidget,
// or a QWindow): its "windowTitle" or "title" is the window title and its slots show(), hide(),
// raise(), close() ... are invoked; activation goes to requestActivate() of nativeWindow (the
// widget's QWindow), or of window when it is a QWindow itself. nativeId is its winId(). The
// registration ends when the window object is destroyed or the process ends. Call it on the
// window's thread. A window already registered under nativeId keeps its registration. Returns the
// window's handle for other processes.
HWND RegisterWindow(QObject* window, quintptr nativeId, const QString& className = QStringLiteral("Qt5QWindowIcon"),
    QObject* nativeWindow = nullptr);
} // namespace WinSim
