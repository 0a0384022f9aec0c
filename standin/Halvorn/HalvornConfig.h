#pragma once

#include <QString>

// The few settings the library reads from the programs' "config.json" ($TEVRANO_CONFIG, else beside the
// executable). The library sits below the programs' own configuration code, so it reads the file itself.
namespace HalvornConfig {
QString configPath();
// The "caFile" setting as an absolute path (relative paths are taken from the configuration file's folder);
// empty when unset or when the file cannot be read.
QString caFile();
} // namespace HalvornConfig
