#pragma once

#include "InternalOnly.h"

#include "WinTrust.h"

#include <QByteArray>
#include <QString>

namespace WinSim {
// The platform's signature check (WinVerifyTrust) over the machine's trusted file hashes: a file is
// signed by a trusted publisher when the SHA-256 of its content (lower-case hex) is in
// root["trustedHashes"].
class Trust
{
public:
    // WinVerifyTrust results.
    static constexpr LONG Trusted = 0;
    static constexpr LONG NoSignature = TRUST_E_NOSIGNATURE;
    static constexpr LONG FileError = TRUST_E_SUBJECT_FORM_UNKNOWN;

    // Checks the file; the failure switch "WinVerifyTrust" makes it return that code.
    // Every check is written to the journal.
    static LONG verifyFile(const QString& path);
    // Lower-case hex SHA-256 of the file; empty when it cannot be read.
    static QByteArray fileHash(const QString& path);
    // Adds the file's hash to the trusted set (a publisher's signature, for tests and set-up).
    static bool trustFile(const QString& path);
};
} // namespace WinSim
