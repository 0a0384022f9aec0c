#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Reports a driver downloaded from the second driver site to the maker's second API host. The answer is only
// logged to the debug output.
class SyncDriver : public QObject
{
    Q_OBJECT
public:
    explicit SyncDriver(QObject* parent = nullptr);

    void update(const QString& name, const QString& referer, const QString& url);

private:
    QNetworkAccessManager* m_manager;
};
