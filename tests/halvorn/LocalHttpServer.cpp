/*
 * Serves a canned HTTP/1.1 answer for each request on the loopback interface, optionally over TLS,
 * for the client tests. listenLocal picks a free port and baseUrl reports it. setTls must come
 * before a connection arrives, because incomingConnection reads the certificate when it creates
 * the socket. The reply fields are read only once a whole request has been buffered. Each
 * connection owns a heap buffer that collects bytes until the headers and the declared body are
 * complete. The parsed request is then appended to the public requests list, and the answer is
 * written and the connection closed, unless hang was called after the last reply.
 */
#include "LocalHttpServer.h"

#include <QSslSocket>

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QTcpServer(parent)
{
}

bool LocalHttpServer::listenLocal()
{
    // Port 0 lets the system choose any free port; serverPort then reports the one chosen.
    return listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpServer::baseUrl() const
{
    // The scheme follows whether setTls stored a non-null certificate; without TLS on port 40123
    // the result is an http URL ending in ":40123/", so tests append paths with no leading slash.
    return QStringLiteral("%1://127.0.0.1:%2/").arg(m_certificate.isNull() ? "http" : "https").arg(serverPort());
}

void LocalHttpServer::setTls(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
}

void LocalHttpServer::reply(int status, const QByteArray& body, const QByteArray& contentType)
{
    // A new reply also undoes hang, which is how init restores answering before each test.
    m_hang = false;
    m_status = status;
    m_body = body;
    m_contentType = contentType;
}

void LocalHttpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket = nullptr;
    // The TLS choice is made per connection at accept time, so setTls affects only connections
    // accepted afterwards.
    if (m_certificate.isNull()) {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    } else {
        auto* ssl = new QSslSocket(this);
        ssl->setSocketDescriptor(descriptor);
        ssl->setLocalCertificate(m_certificate);
        ssl->setPrivateKey(m_key);
        // The handshake starts at once; readyRead delivers only decrypted bytes, so the parser
        // below is the same for both kinds of socket.
        ssl->startServerEncryption();
        socket = ssl;
    }
    // The buffer lives on the heap so the lambda can share it, and it is freed when the socket is
    // destroyed.
    auto* buffer = new QByteArray;
    connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // Until the blank line that ends the headers has arrived, return and wait for the next
        // readyRead to append more.
        const int headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        // Lines are split on '\n' alone; trimming removes the '\r' from the request line and from
        // each header name and value.
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        // Starts at 1 to skip the request line; a line with no colon, or with the colon first, is
        // skipped, and a repeated header name keeps its last value because QMap::insert replaces.
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing or non-numeric Content-Length reads as 0, so such a request is complete as
        // soon as its headers are.
        const int length = request.headers.value("content-length").toInt();
        // Waits for the whole body: with the header block ending at offset 100 and a length of 11,
        // the buffer needs 115 bytes.
        if (buffer->size() < headerEnd + 4 + length)
            return;
        request.body = buffer->mid(headerEnd + 4, length);
        // Clearing lets a further request on the same connection start fresh; any bytes past the
        // declared body are dropped.
        buffer->clear();
        requests.append(request);
        // The request is recorded even when hanging, so tests can see that it arrived while the
        // client is still waiting.
        if (m_hang)
            return;
        // The reason phrase is always "Status" whatever the code; "Connection: close" together
        // with the disconnect below ends each connection after one answer.
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(m_status) + " Status\r\n";
        answer += "Content-Type: " + m_contentType + "\r\n";
        answer += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n";
        answer += m_body;
        socket->write(answer);
        socket->disconnectFromHost();
    });
    // deleteLater on disconnect destroys the socket, and that in turn frees the buffer through the
    // destroyed connection.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}
