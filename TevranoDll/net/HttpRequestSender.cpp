/*
 * Gets keyword suggestions and byte answers from the driver service through the common library's
 * queued client, and posts the download report directly with libcurl. Each address is the driver
 * API base plus a fixed path. The product id from setSoftId goes into the keyword query's
 * "soft_id" and the report's "fname". It is read under a mutex because report threads may read it
 * while the GUI thread sets it. The driver query task reuses setServicePostOptions and
 * writeToByteArray to post the same way.
 */
#include "net/HttpRequestSender.h"

#include "HRequest.h"
#include "http/HttpSettings.h"
#include "http/TransportPolicy.h"
#include "QHttpClient.h"

#include <QByteArray>
#include <QMutex>

#include <curl/curl.h>

namespace {
constexpr int kKeywordHttpType = 0;
constexpr unsigned char kBytesResult = 1;
const char kKeywordPath[] = "api/search-keyword?";
const char kBytesPath[] = "m.php?";
const char kReportPath[] = "api/infoWrite";
} // namespace

size_t writeToByteArray(char* data, size_t size, size_t count, void* target)
{
    auto* array = static_cast<QByteArray*>(target);
    if (!array || !data)
        return 0;
    // libcurl hands over size * count bytes per call, e.g. 1 x 16384. Each chunk is appended
    // whole, so the array grows across calls to hold the entire body.
    const size_t bytes = size * count;
    array->append(data, static_cast<int>(bytes));
    return bytes;
}

void setServicePostOptions(CURL* handle, const QString& url, int timeoutMs)
{
    // The verb is forced here. The caller adds the form with CURLOPT_MIMEPOST after this call.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "POST");
    curl_easy_setopt(handle, CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    // An address without a scheme is taken as https.
    curl_easy_setopt(handle, CURLOPT_DEFAULT_PROTOCOL, "https");
    // timeoutMs reaches libcurl only through the transport policy's applyTo.
    TransportPolicy::current().applyTo(handle, TransportPolicy::Kind::Request, timeoutMs);
}

namespace {
// Set once at start-up; read by the GUI thread and by report threads of Qt's global pool.
QMutex softIdLock;
QString softIdValue;

QString currentSoftId()
{
    QMutexLocker locker(&softIdLock);
    return softIdValue;
}
} // namespace

HttpRequestSender::HttpRequestSender() = default;

void HttpRequestSender::setSoftId(const QString& softId)
{
    QMutexLocker locker(&softIdLock);
    softIdValue = softId;
}

HttpRequestSender* HttpRequestSender::instance()
{
    // A function-local static: it is created on the first call, initialized once even when threads
    // race, and destroyed at process exit.
    static HttpRequestSender sender;
    return &sender;
}

std::shared_ptr<HRequest> HttpRequestSender::createRequest(
    const QString& path, const std::map<QString, QString>& params, int httpType)
{
    auto request = std::make_shared<HRequest>();
    // The path constants end in "?" and are joined to the base unchanged.
    request->setUrl(HttpSettings::driverApiBase() + path);
    request->setHttpType(static_cast<unsigned char>(httpType));
    // std::map iterates by key, so parameters are appended in sorted key order, e.g. "keyword"
    // before "soft_id".
    for (const auto& param : params)
        request->appendParam(param.first, param.second);
    return request;
}

void HttpRequestSender::searchKeyword(const QString& keyword, QObject* receiver, const char* member)
{
    const std::map<QString, QString> params {
        {QStringLiteral("keyword"), keyword}, {QStringLiteral("soft_id"), currentSoftId()}};
    const std::shared_ptr<HRequest> request = createRequest(QLatin1String(kKeywordPath), params, kKeywordHttpType);
    // Queued, so member runs in the receiver's thread, whichever thread the request finishes on.
    connect(request.get(), SIGNAL(jsonFinished(bool, QValue, QString)), receiver, member, Qt::QueuedConnection);
    QHttpClient::Instance()->addRequest(request);
}

void HttpRequestSender::requestBytes(const QString& m, QObject* receiver, const char* member)
{
    auto request = std::make_shared<HRequest>();
    request->setUrl(HttpSettings::driverApiBase() + QLatin1String(kBytesPath));
    request->appendParam(QStringLiteral("m"), m);
    // The result type goes with the bytesFinished connection below rather than jsonFinished.
    request->setResultType(kBytesResult);
    connect(request.get(), SIGNAL(bytesFinished(bool, QByteArray, QString)), receiver, member, Qt::QueuedConnection);
    QHttpClient::Instance()->addRequest(request);
}

void HttpRequestSender::reportDownloadInfo(const QString& json)
{
    CURL* handle = curl_easy_init();
    // Without a handle the report is skipped and nothing signals the failure.
    if (!handle)
        return;
    // The report is fire-and-forget; it must not hold a pool thread for long.
    setServicePostOptions(handle, HttpSettings::driverApiBase() + QLatin1String(kReportPath),
        TransportPolicy::current().requestTimeoutMs());

    // The form has two fields: "data" holds the JSON and "fname" the product id.
    // CURL_ZERO_TERMINATED makes libcurl measure each value with strlen, so any text after an
    // embedded NUL is not sent.
    curl_mime* mime = curl_mime_init(handle);
    const QByteArray data = json.toUtf8();
    const QByteArray fname = currentSoftId().toUtf8();
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "data");
    curl_mime_data(part, data.constData(), CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(mime);
    curl_mime_name(part, "fname");
    curl_mime_data(part, fname.constData(), CURL_ZERO_TERMINATED);

    // The answer is collected only so the transfer has a target to write to, and it is discarded
    // with the array.
    QByteArray answer;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToByteArray);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
    // The result code is ignored. The mime must live until perform returns, so it is freed
    // afterwards and before the handle.
    curl_easy_perform(handle);
    curl_mime_free(mime);
    curl_easy_cleanup(handle);
}
