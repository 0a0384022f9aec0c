#pragma once

#include "InternalOnly.h"

#include <QString>
#include <QtGlobal>

namespace WinSim {
// Folder of the simulated machine's named objects of one kind ("mutex", "windows"): per user and
// per machine, so tests with machines of their own never see each other's objects. The machine is
// known by the real path of its file, so a path through a symlink, or a process with another
// TMPDIR, still meets the same objects. Empty when the user's folder is not safe to use (not ours,
// or a symlink).
QString namedObjectFolder(const QString& kind);
// The session of the simulated machine, known the same way: every process on one machine shares it, and two
// machines (two test runs side by side) have different ones. Never 0, the services' session.
quint32 machineSessionId();
} // namespace WinSim
