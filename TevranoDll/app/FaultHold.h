#pragma once

// When the display goes, the program ends with exit(1) from within its event loop (Qt's, or Xlib's), while its
// other threads run on; those that drew on the display (the browser engine's GPU thread) may fault first, or while
// the process ends. Such a fault is held until the ending takes the thread, so that the process still ends with
// the status it was given, its temporary folder removed. Any other fault takes its course as before, through
// whatever handler was there (a sanitizer's).
class FaultHold
{
public:
    // On the GUI thread, just before the event loop: from then on a thread other than this one that faults once
    // the display has gone is held.
    static void beginWithLoop();
    // On the thread that ends the process from within the loop: from then on any other thread's fault is held.
    static void endingOnThisThread();
    // After the loop has returned: faults take their course again.
    static void endWithLoop();
};
