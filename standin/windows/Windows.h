#pragma once

#include "WinTypes.h"

namespace WinSim {
// Top-level windows of the simulated desktop. Every top-level window that a program of this
// machine shows joins the desktop (class "Qt5QWindowIcon", its title as window name) until it is
// destroyed or its process ends; other processes find it by class and title and show, activate or
// close it. A window's native id (winId()) is its handle in its own process, as on Windows.

// A top-level window whose class and title match (case-insensitive; null matches any), null when
// there is none (last error ERROR_FILE_NOT_FOUND).
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

// Shows, hides, minimises or restores the window (SW_*). Nonzero when the window was visible
// before.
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

// Queues a message for the window; only WM_CLOSE is understood (the window is closed as by its
// close button). Nonzero when the window's process took it.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Brings the window to the front and activates it. Nonzero when the window's process did it.
BOOL SetForegroundWindow(HWND window);
} // namespace WinSim
