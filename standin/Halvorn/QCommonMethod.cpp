/*
 * Checks openUrl() keys against three known page names. Each accepted key is recorded with its
 * param as a "halvorn.openUrl" entry in HalvornJournal; any other key does nothing.
 */
#include "QCommonMethod.h"

#include "HalvornJournal.h"

#include <QStringList>

void QCommonMethod::openUrl(const QString& key, const QString& param)
{
    static const QStringList knownPages { QStringLiteral("home"), QStringLiteral("tutorial"),
                                          QStringLiteral("chatwithus") };
    if (!knownPages.contains(key))
        return;
    HalvornJournal::record(QStringLiteral("halvorn.openUrl"),
                           { { QStringLiteral("key"), key }, { QStringLiteral("param"), param } });
}
