#pragma once

#include "InternalOnly.h"

#include <QString>

namespace WinSim {
// Folder of the simulated machine's named objects of one kind ("mutex", "windows"): per user and
// per machine, so tests with machines of their own never see each other's objects. The machine is
// known by the real path of its file, so a path through a symlink, or a process with another
// TMPDIR, still meets the same objects. Empty when the user's folder is not safe to use (not ours,
// or a symlink).
QString namedObjectFolder(const QString& kind);
} // namespace WinSim
