#pragma once

#include <QString>

// Removes a folder with everything Qt lists in it (hidden entries are not listed, so they stay).
// False only when the folder does not exist.
bool removeDirectoryTree(const QString& path);
