#pragma once

#include <QString>

// Application type of a product record (the main program announces itself as 32).
using QAppType = int;

// The product record the program hands to the user object.
class QDtaProduct
{
public:
    QDtaProduct() = default;
    QDtaProduct(QAppType type, const QString& id, const QString& name, const QString& version);

    QAppType getType() const { return m_type; }
    QString getId() const { return m_id; }
    QString getName() const { return m_name; }
    QString getVersion() const { return m_version; }

private:
    QAppType m_type = 0;
    QString m_id;
    QString m_name;
    QString m_version;
};
