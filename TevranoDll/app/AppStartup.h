#pragma once

#include <functional>
#include <string>

class QWidget;

// The main program's entry routine, for main() and for the tests that run the program with work of their own:
// keeps the program to one instance, starts up, shows the main window, runs the event loop, takes everything down
// again and returns the process exit code. beforeEventLoop, when given, runs once the main window is shown, just
// before the event loop starts (a test starts its installation there); the program passes none.
int runTevrano(int& argc, char** argv, const std::function<void()>& beforeEventLoop = nullptr);

// The steps of the main program's start-up and exit, in the order the entry routine calls them.

// Registers the types that cross threads in queued signals.
void registerMetaTypes();
// Starts libcurl, the common library, the task pool and both HTTP clients.
void initLibraries();
// Builds the settings object (reads the settings file) and announces the product to the common library.
void initProductIdentity();
// Starts the browser engine once window has painted its first frame, so that its one-time start is paid while
// the user looks at the window rather than when the first hidden page of a driver search loads.
void startBrowserEngineAfterFirstPaint(QWidget* window);
// Stops what initLibraries() started (libcurl's global clean-up is left to the HTTP layer's manager).
void releaseLibraries();
// The one way the program ends on request (the tray menu's 退出, a termination signal): ends every process it started
// (Vistrel, the browser engine's) and leaves the event loop, after which the entry routine takes everything down.
void quitProgram();
// Once the main window is gone: deletes what its pages left for the event loop to delete (the hidden browser views
// of the site scanners and downloaders among them), as no loop runs any more. Every browser page must be gone
// before the browser profile, which goes with the application object.
void releasePages();

// Not called in the program's flows.
void setScaleFactorFromDpi();
void addLibraryPath(const std::wstring& path);
void printerInstallSample();
