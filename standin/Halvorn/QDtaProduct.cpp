/*
 * The constructor stores the four product fields as given, without checks.
 */
#include "QDtaProduct.h"

QDtaProduct::QDtaProduct(QAppType type, const QString& id, const QString& name, const QString& version)
    : m_type(type)
    , m_id(id)
    , m_name(name)
    , m_version(version)
{
}
