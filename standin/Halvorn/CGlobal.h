#pragma once

#include <QString>

// Process-wide state of the common library: started and stopped by the program's start-up and exit.
class CGlobal
{
public:
    // Installs the library's log sink; call once at start-up, before logging is expected to land.
    static void init();
    // Closes the log file; call once at exit. The sink stays installed for workers still logging, and a later
    // record opens the file again.
    static void release();
    static void setAppTitle(const QString& title);
    static QString appTitle();
};
