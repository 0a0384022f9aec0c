#pragma once

#include "QDtaProduct.h"

#include <QMap>
#include <QMutex>
#include <QString>

// The one user object of the process: product record and the user's values.
// The stand-in keeps the user's values in a key/value map: "source" (installation source), "deviceCode"
// (device code given by the maker's service) and "login" ("1" once a user is logged in) are read back by
// getSource(), getDeviceCode() and isLogin(); any other key (such as "CustomSource") is only stored.
class QUser
{
public:
    static QUser* Instance();

    void setProduct(const QDtaProduct& product);
    QDtaProduct getProduct() const;
    void setData(const QString& key, const QString& value);
    QString getData(const QString& key) const;
    QString getSource() const;
    QString getDeviceCode() const;
    bool isLogin() const;
    // Announces the running program to the maker's service (recorded in the journal here).
    void online();

private:
    QUser() = default;

    mutable QMutex m_mutex;
    QDtaProduct m_product;
    QMap<QString, QString> m_data;
};
