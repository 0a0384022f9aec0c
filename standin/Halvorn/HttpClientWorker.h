#pragma once

#include "HRequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// Lives on QHttpClient's thread and sends its requests there.
class HttpClientWorker : public QObject
{
    Q_OBJECT
public:
    // What is sent, taken from the request on the caller's thread.
    struct Job
    {
        std::shared_ptr<HRequest> request;
        QString url;
        unsigned char httpType = HRequest::Get;
        unsigned char resultType = HRequest::JsonResult;
        QList<QPair<QString, QString>> params;
    };

    explicit HttpClientWorker(QObject* parent = nullptr);
    ~HttpClientWorker() override;

    static Job jobFor(const std::shared_ptr<HRequest>& request);
    // Emits the request's reply signal with ok false; used for requests that cannot be sent.
    static void fail(const Job& job, const QString& message);

    void send(const Job& job);
    // Replies ok false to every open request and drops them.
    void abortAll(const QString& message);

private:
    void finish(QNetworkReply* reply);

    QNetworkAccessManager* m_manager = nullptr;
    QHash<QNetworkReply*, Job> m_open;
};
