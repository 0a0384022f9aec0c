#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

// A tiny HTTP/1.1 server on 127.0.0.1 for the client tests: records each request and answers every one
// with the canned reply (or never, when told to hang). With a certificate and key it speaks TLS.
class LocalHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit LocalHttpServer(QObject* parent = nullptr);
    bool listenLocal();
    QString baseUrl() const;

    void setTls(const QSslCertificate& certificate, const QSslKey& key);
    void reply(int status, const QByteArray& body, const QByteArray& contentType = "application/json");
    void hang() { m_hang = true; }

    QList<Request> requests;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readFrom(QTcpSocket* socket);

    bool m_hang = false;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
