#pragma once

#include <QString>

// Removes a folder with everything Qt lists in it (hidden entries are not listed, so they stay).
// True when the folder is gone; false when it does not exist or could not be removed.
bool removeDirectoryTree(const QString& path);
