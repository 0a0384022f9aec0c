#pragma once

#include "JsonValue.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// One request for QHttpClient. Describe it, hand it to QHttpClient::addRequest, and listen to the one reply:
// jsonFinished for JSON results (the default), bytesFinished for raw bytes (result type 1). Reply signals are
// emitted on the client's thread, so receivers connect queued.
//
// JSON replies: ok is true when the transfer succeeded with an HTTP 2xx status and the body is valid JSON.
// A body shaped as the maker's envelope {"code": n, "data": ...} is unwrapped: ok also needs code 0, value is
// "data" and message is "msg" (or "message"). Any other JSON body is handed over whole.
class HRequest : public QObject
{
    Q_OBJECT
public:
    enum HttpType : unsigned char { Get = 0, Post = 1 };
    enum ResultType : unsigned char { JsonResult = 0, BytesResult = 1 };

    explicit HRequest(QObject* parent = nullptr);
    ~HRequest() override;

    void setUrl(const QString& url);
    QString url() const;
    // 0 GET (parameters in the query), 1 POST (parameters as a form body).
    void setHttpType(unsigned char type);
    unsigned char httpType() const;
    // 1 raw bytes; JSON otherwise.
    void setResultType(unsigned char type);
    unsigned char resultType() const;
    // Parameters are sent in call order.
    void appendParam(const QString& key, const QString& value);
    QList<QPair<QString, QString>> params() const;

signals:
    void jsonFinished(bool ok, const QValue& value, const QString& message);
    void bytesFinished(bool ok, const QByteArray& data, const QString& message);

private:
    QString m_url;
    unsigned char m_httpType = Get;
    unsigned char m_resultType = JsonResult;
    QList<QPair<QString, QString>> m_params;
};
