#pragma once

#include <QString>

// Where Windows keeps its own files: the Windows folder (C:\Windows) and the system folder
// (C:\Windows\System32), as the system names them, so that the program starts the system's own
// programs and never one of the same name from its start folder.
namespace SystemFolder
{
// The Windows folder followed by the relative path ("INF"), '/'-separated; empty when the system
// does not say.
QString windowsPath(const QString& relative);
// A program of the system folder ("tasklist.exe"); the bare name when the system does not say.
QString systemProgram(const QString& name);
} // namespace SystemFolder
