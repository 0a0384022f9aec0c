#pragma once

#include <QString>

// Process-wide state of the common library: started and stopped by the program's start-up and exit.
class CGlobal
{
public:
    // Installs the library's log sink; call once at start-up, before logging is expected to land.
    static void init();
    // Removes the log sink and closes its file; call once at exit.
    static void release();
    static void setAppTitle(const QString& title);
    static QString appTitle();
};
