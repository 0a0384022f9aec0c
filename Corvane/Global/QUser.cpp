/*
 * Loads the user's source and guid once, in the constructor, from the current user's software
 * registry key. instance() hands out one lazily made object that lives until exit. QGlobal::init
 * must have set the product key first, or only the fallback group is read.
 */
#include "Global/QUser.h"

#include <memory>

#include <QSettings>

#include "Global/QGlobal.h"
#include "RegistrySettings.h"

namespace {
const QString kSoftwareKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE");
const QString kFallbackGroup = QStringLiteral("Quenmar");
constexpr int kByteSumModulus = 100;
} // namespace

QUser::QUser()
{
    load();
}

QUser::~QUser() = default;

QUser* QUser::instance()
{
    static std::unique_ptr<QUser> user(new QUser);
    return user.get();
}

void QUser::load()
{
    WinSim::RegistrySettings registry(kSoftwareKey);
    const QString product = QGlobal::productKey();
    if (!product.isEmpty()) {
        m_productKey = product;
        registry.beginGroup(product);
        m_source = registry.value(QStringLiteral("source")).toString();
        m_guid = registry.value(QStringLiteral("guid")).toString();
        registry.endGroup();
    }
    // A missing product key, or an empty guid under it, falls back to the guid in the fallback
    // group; the source stays as it was read.
    if (m_guid.isEmpty()) {
        registry.beginGroup(kFallbackGroup);
        m_guid = registry.value(QStringLiteral("guid")).toString();
        registry.endGroup();
    }
}

int QUser::byteSum(const QByteArray& bytes)
{
    int sum = 0;
    for (const char byte : bytes)
        sum += static_cast<signed char>(byte);
    // The C++ remainder keeps the sum's sign: bytes FF FF sum to -2 and give -2, while 250 bytes
    // of 'A' (65) sum to 16250 and give 50.
    return sum % kByteSumModulus;
}

void QUser::setIniFile(const QString& path)
{
    static std::unique_ptr<QSettings> settings;
    settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}
