/*
 * Answers WinVerifyTrust by hashing the file with SHA-256 and looking the hex digest up in the
 * machine's trusted list. WinVerifyTrust checks the request and hands the path to verifyFile.
 * verifyFile loads the machine, applies the failure switch first, then compares hashes and
 * journals every outcome. trustFile adds a hash through Machine::modify so that later checks of
 * that file pass.
 */
#include "Trust.h"

#include "Journal.h"
#include "Machine.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace WinSim {
const GUID WINTRUST_ACTION_GENERIC_VERIFY_V2(QStringLiteral("{00AAC56B-CD44-11D0-8CC2-00C04FC295EE}"));

namespace {
const QLatin1String TrustedHashes("trustedHashes");
}

LONG WinVerifyTrust(HWND window, GUID* action, LPVOID data)
{
    Q_UNUSED(window)
    auto* request = static_cast<WINTRUST_DATA*>(data);
    // Only the generic verify action is served; any other GUID, or a null one, is an unknown
    // provider.
    if (!action || *action != WINTRUST_ACTION_GENERIC_VERIFY_V2)
        return TRUST_E_PROVIDER_UNKNOWN;
    if (!request || request->cbStruct < sizeof(WINTRUST_DATA))
        return E_INVALIDARG;
    // Closing a state handle needs no work here, so it succeeds before the file fields are
    // checked.
    if (request->dwStateAction == WTD_STATEACTION_CLOSE)
        return 0;
    if (request->dwUnionChoice != WTD_CHOICE_FILE || !request->pFile || !request->pFile->pcwszFilePath)
        return E_INVALIDARG;
    return Trust::verifyFile(QString::fromWCharArray(request->pFile->pcwszFilePath));
}

QByteArray Trust::fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

LONG Trust::verifyFile(const QString& path)
{
    QJsonObject root;
    // FileError stays when the machine cannot be loaded or the file cannot be read (empty hash). A
    // set failure switch wins even over an unreadable file.
    LONG result = FileError;
    const QByteArray hash = fileHash(path);
    if (Machine::load(root)) {
        if (const int failure = Machine::failureFor(root, QStringLiteral("WinVerifyTrust"))) {
            result = LONG(failure);
        } else if (!hash.isEmpty()) {
            result = NoSignature;
            for (const QJsonValue& trusted : root.value(TrustedHashes).toArray()) {
                // Stored hashes are lower-cased before the compare, so upper-case entries in the
                // machine file still match fileHash's lower-case hex.
                if (trusted.toString().toLatin1().toLower() == hash) {
                    result = Trusted;
                    break;
                }
            }
        }
    }
    Journal::append(QStringLiteral("trust.verify"),
        QJsonObject {{QStringLiteral("file"), path}, {QStringLiteral("sha256"), QString::fromLatin1(hash)},
            {QStringLiteral("result"), qint64(quint32(result))}});
    return result;
}

bool Trust::trustFile(const QString& path)
{
    const QByteArray hash = fileHash(path);
    if (hash.isEmpty())
        return false;
    return Machine::modify([&](QJsonObject& root) {
        QJsonArray hashes = root.value(TrustedHashes).toArray();
        // Adding a hash that is already there changes nothing and the lambda still returns true;
        // this compare is exact text, unlike verifyFile's lower-cased one.
        if (hashes.contains(QString::fromLatin1(hash)))
            return true;
        hashes.append(QString::fromLatin1(hash));
        root.insert(TrustedHashes, hashes);
        return true;
    });
}
} // namespace WinSim
