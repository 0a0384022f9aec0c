#pragma once

#include <QString>

// The platform's signature check of one file (WinVerifyTrust with the generic verify action): 0 when a
// trusted publisher signed it, else the check's error code.
long fileSignatureStatus(const QString& path);
