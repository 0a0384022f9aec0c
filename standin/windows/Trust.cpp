/*
 * Decides whether a file counts as trusted by comparing its SHA-256 hash with the trustedHashes
 * list in the machine state, and adds hashes to that list. verifyFile loads the state, lets a
 * failure set for WinVerifyTrust take precedence, and journals every check; trustFile edits the
 * list through Machine::modify.
 */
#include "Trust.h"

#include "Journal.h"
#include "Machine.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace WinSim {
namespace {
const QLatin1String TrustedHashes("trustedHashes");
}

// Lowercase hex SHA-256 of the file's contents, or empty when the file cannot be opened or read;
// both callers treat empty as unreadable.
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
    // Stays FileError when the machine state cannot be loaded or the file cannot be read.
    LONG result = FileError;
    const QByteArray hash = fileHash(path);
    if (Machine::load(root)) {
        if (const int failure = Machine::failureFor(root, QStringLiteral("WinVerifyTrust"))) {
            result = LONG(failure);
        } else if (!hash.isEmpty()) {
            result = NoSignature;
            for (const QJsonValue& trusted : root.value(TrustedHashes).toArray()) {
                // Stored entries are lowered before comparing, so an uppercase entry still
                // matches.
                if (trusted.toString().toLatin1().toLower() == hash) {
                    result = Trusted;
                    break;
                }
            }
        }
    }
    // The result is journaled as its unsigned 32-bit value, so a negative code appears as a
    // positive number.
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
        // A hash already listed is left alone and still counts as success.
        if (hashes.contains(QString::fromLatin1(hash)))
            return true;
        hashes.append(QString::fromLatin1(hash));
        root.insert(TrustedHashes, hashes);
        return true;
    });
}
} // namespace WinSim
