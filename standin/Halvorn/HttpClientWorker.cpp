/*
 * Sends HRequest work on the thread the worker lives on. send() checks the URL, encodes the
 * parameters, starts a Qt network reply and files the Job in m_open under that reply. finish()
 * takes the Job back out when the reply ends and emits one of the request's two reply signals.
 * fail() is the shared failure path, and abortAll() empties m_open so requests still in flight
 * reply with ok false. Both paths that remove a Job from m_open emit once for it.
 */
#include "HttpClientWorker.h"

#include "JsonReader.h"
#include "http/TransportPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

const int kHttpOkFirst = 200;
const int kHttpOkLast = 299;

// Joins the pairs as a form body or query string, each side percent-encoded: ("a
// b","1"),("c","x&y") gives "a%20b=1&c=x%26y". An empty list gives empty bytes, which send()
// treats as nothing to add to the query.
QByteArray encodedParams(const QList<QPair<QString, QString>>& params)
{
    QByteArray out;
    for (const auto& param : params) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(param.first) + '=' + QUrl::toPercentEncoding(param.second);
    }
    return out;
}

// Envelope text: "msg" wins over "message", and with neither present the null member reads as an
// empty string.
QString envelopeMessage(const Json::Value& root)
{
    if (root.contains("msg"))
        return root["msg"].asQString();
    return root["message"].asQString();
}

} // namespace

HttpClientWorker::HttpClientWorker(QObject* parent)
    : QObject(parent)
{
}

HttpClientWorker::~HttpClientWorker()
{
    // Any request still open replies before the worker goes away.
    abortAll(QStringLiteral("HTTP client closed"));
}

HttpClientWorker::Job HttpClientWorker::jobFor(const std::shared_ptr<HRequest>& request)
{
    Job job;
    job.request = request;
    if (request) {
        job.url = request->url();
        job.httpType = request->httpType();
        job.resultType = request->resultType();
        job.params = request->params();
    }
    return job;
}

void HttpClientWorker::fail(const Job& job, const QString& message)
{
    if (!job.request)
        return;
    if (job.resultType == HRequest::BytesResult)
        emit job.request->bytesFinished(false, QByteArray(), message);
    else
        emit job.request->jsonFinished(false, QValue(), message);
}

void HttpClientWorker::send(const Job& job)
{
    if (!job.request)
        return;
    QUrl url(job.url);
    const QString scheme = url.scheme().toLower();
    // Only http and https are sent; anything else fails at once without touching the network.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail(job, QStringLiteral("invalid URL: ") + job.url);
        return;
    }
    const QByteArray params = encodedParams(job.params);
    if (job.httpType == HRequest::Get && !params.isEmpty()) {
        const QString query = url.query(QUrl::FullyEncoded);
        url.setQuery(query.isEmpty() ? QString::fromLatin1(params) : query + QLatin1Char('&') + QString::fromLatin1(params),
                     QUrl::StrictMode);
    }

    // Made on first use with the worker as its Qt parent, so it is freed with the worker.
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The programs' one transport policy: peers and host names verified with the configured CA file, bounded
    // stalls and a bounded whole transfer.
    const TransportPolicy policy = TransportPolicy::current();
    policy.applyTo(request);

    QNetworkReply* reply = nullptr;
    if (job.httpType == HRequest::Post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        // POST carries the same encoded parameters as the form body instead of the query.
        reply = m_manager->post(request, params);
    } else {
        reply = m_manager->get(request);
    }
    policy.limitTransfer(reply);
    // The reply is the key finish() uses to find its Job. The connection's context is this worker,
    // so the disconnect in abortAll() cuts it.
    m_open.insert(reply, job);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void HttpClientWorker::abortAll(const QString& message)
{
    // Works on a copy and clears m_open first. A finish() reached during abort() or from a slot on
    // a reply signal then finds nothing, so each Job replies only here.
    const auto open = m_open;
    m_open.clear();
    for (auto it = open.begin(); it != open.end(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        fail(it.value(), message);
    }
}

void HttpClientWorker::finish(QNetworkReply* reply)
{
    // Scheduled before any return so that every finished reply is freed, including one that
    // abortAll() already handled.
    reply->deleteLater();
    const auto it = m_open.find(reply);
    if (it == m_open.end())
        return;
    const Job job = it.value();
    m_open.erase(it);

    // A missing status reads as 0 and so counts as a failure; a 404 gives "HTTP status 404".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    if (reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    else if (status < kHttpOkFirst || status > kHttpOkLast)
        error = QStringLiteral("HTTP status %1").arg(status);
    if (!error.isEmpty()) {
        fail(job, error);
        return;
    }

    const QByteArray body = reply->readAll();
    if (job.resultType == HRequest::BytesResult) {
        emit job.request->bytesFinished(true, body, QString());
        return;
    }
    Json::Reader reader;
    Json::Value root;
    if (!reader.parse(body, root, true)) {
        fail(job, QStringLiteral("invalid JSON reply: ") + reader.getFormattedErrorMessages());
        return;
    }
    // An envelope such as {"code":0,"data":{...},"msg":"ok"} replies with its data member. ok is
    // true only for a numeric code that reads as 0, so a code of "0" written as text gives ok
    // false.
    if (root.isObject() && root.contains("code")) {
        const bool ok = root["code"].isNumeric() && root["code"].asInt() == 0;
        emit job.request->jsonFinished(ok, root["data"], envelopeMessage(root));
        return;
    }
    // Any other JSON, scalars included, replies whole with ok true.
    emit job.request->jsonFinished(true, root, QString());
}
