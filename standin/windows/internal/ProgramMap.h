#pragma once

#include "InternalOnly.h"

#include <QString>

namespace WinSim {
// The one place where Windows program names and paths meet the stand-in programs built beside
// the deliverables (the folder of this library, or $WINSIM_PROGRAMS).
class ProgramMap
{
public:
    // Folder of the stand-in programs.
    static QString programsDir();
    // The stand-in for a Windows program: "C:\\Windows\\System32\\printui.exe", "printui.exe",
    // "tasklist", "rundll32.exe", "cmd.exe" ... (case-insensitive, with or without folder and
    // ".exe"). Empty when there is no stand-in of that name.
    static QString program(const QString& windowsProgram);
    // Where a Windows path lives here: "C:\\Windows\\INF" -> "<root>/C/Windows/INF", with the root
    // $WINSIM_ROOT or the folder "winroot" beside the machine file. Other paths are returned with
    // '/' separators.
    static QString path(const QString& windowsPath);
    // Points COMSPEC at the stand-in command interpreter when it is unset (done when the library
    // loads).
    static void ensureComspec();
};
} // namespace WinSim
