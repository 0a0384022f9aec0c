/*
 * Keeps one process-wide user record, a product and a string map, behind a single mutex, and hands
 * out copies. getSource, getDeviceCode and isLogin read fixed keys through getData, and online()
 * journals the product with the device code.
 */
#include "QUser.h"

#include "HalvornJournal.h"

#include <QMutexLocker>

namespace {
const char* const kSourceKey = "source";
const char* const kDeviceCodeKey = "deviceCode";
const char* const kLoginKey = "login";
} // namespace

// A function-local static, built on the first call; C++11 makes that first construction
// thread-safe.
QUser* QUser::Instance()
{
    static QUser user;
    return &user;
}

void QUser::setProduct(const QDtaProduct& product)
{
    QMutexLocker lock(&m_mutex);
    m_product = product;
}

QDtaProduct QUser::getProduct() const
{
    QMutexLocker lock(&m_mutex);
    return m_product;
}

void QUser::setData(const QString& key, const QString& value)
{
    QMutexLocker lock(&m_mutex);
    m_data.insert(key, value);
}

QString QUser::getData(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_data.value(key);
}

QString QUser::getSource() const
{
    return getData(QString::fromLatin1(kSourceKey));
}

QString QUser::getDeviceCode() const
{
    return getData(QString::fromLatin1(kDeviceCodeKey));
}

bool QUser::isLogin() const
{
    // Only the exact text "1" counts; a missing key gives an empty string and so false.
    return getData(QString::fromLatin1(kLoginKey)) == QLatin1String("1");
}

void QUser::online()
{
    // Each getter takes and releases the lock itself, so the product and the device code are read
    // in two separate locked steps.
    const QDtaProduct product = getProduct();
    HalvornJournal::record(QStringLiteral("halvorn.online"),
                           { { QStringLiteral("type"), product.getType() },
                             { QStringLiteral("id"), product.getId() },
                             { QStringLiteral("name"), product.getName() },
                             { QStringLiteral("version"), product.getVersion() },
                             { QStringLiteral("deviceCode"), getDeviceCode() } });
}
