/*
 * Fills one shared HttpWrapper description through its setters, then sends it. send attaches a new
 * reply and copies the description, then runs the copy on the caller's thread or queues it on
 * HttpManager's pool. globalInit starts that pool and globalCleanup stops it.
 */
#include "http/HttpRequest.h"

#include "http/HttpManager.h"
#include "http/HttpWrapper.h"

namespace {
// Fewer than the eight idle handles the manager keeps.
constexpr int kWorkerThreads = 5;
constexpr int kRunNow = 0;
constexpr int kRunQueued = 1;

// Percent-encodes everything but the unreserved characters, with upper-case digits.
QByteArray encodeComponent(const QString& text)
{
    // With empty exclude and include sets, every byte but letters, digits, '-', '.', '_' and '~'
    // is encoded; "a b&c" becomes "a%20b%26c".
    return text.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%');
}
} // namespace

HttpRequest::HttpRequest(QObject* parent)
    : QObject(parent)
    , m_wrapper(std::make_shared<HttpWrapper>())
{
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::setUrl(const QString& url)
{
    m_wrapper->url = url;
}

void HttpRequest::setType(int type)
{
    m_wrapper->type = type;
}

void HttpRequest::setFollowLocation(bool follow)
{
    m_wrapper->followLocation = follow;
}

void HttpRequest::setTimeout(int seconds)
{
    // Zero or a negative value keeps the timeout already set.
    if (seconds > 0)
        m_wrapper->timeout = seconds;
}

void HttpRequest::setRetryCount(int count)
{
    m_wrapper->retryCount = count;
}

void HttpRequest::setBody(const QString& text)
{
    m_wrapper->body = text.toUtf8();
}

void HttpRequest::setSpeedLimit(int bytesPerSecond)
{
    m_wrapper->speedLimit = bytesPerSecond;
}

void HttpRequest::setDownloadFile(const QString& path)
{
    m_wrapper->localFile = path;
}

void HttpRequest::setUploadFile(const QString& filePath)
{
    m_wrapper->uploadFile = filePath;
}

void HttpRequest::setFileForm(const QString& filePath, const QString& fieldName)
{
    // Shares uploadFile with setUploadFile and setSendFileForm, so whichever is called last
    // decides the file.
    m_wrapper->uploadFile = filePath;
    m_wrapper->fileFieldName = fieldName;
}

void HttpRequest::setSendFileForm(const QString& filePath, const QString& fileName, const QString& remotePath)
{
    m_wrapper->uploadFile = filePath;
    m_wrapper->sendFileName = fileName;
    m_wrapper->sendFilePath = remotePath;
}

void HttpRequest::addHeader(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return;
    // Name and value are joined with a bare colon, with no space.
    m_wrapper->headers.append(QStringLiteral("%1:%2").arg(name, value));
}

void HttpRequest::addQueryItem(const QString& key, const QString& value)
{
    if (key.isEmpty())
        return;
    // Key and value are encoded here; buildUrl only joins the items with '&'.
    m_wrapper->queryItems.append(QStringLiteral("%1=%2").arg(
        QString::fromLatin1(encodeComponent(key)), QString::fromLatin1(encodeComponent(value))));
}

void HttpRequest::addFormData(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return;
    m_wrapper->formData.append(qMakePair(name, value));
}

void HttpRequest::addFile(const QString& name, const QString& filePath)
{
    if (name.isEmpty())
        return;
    m_wrapper->files.append(qMakePair(name, filePath));
}

QByteArray HttpRequest::fullUrl() const
{
    return m_wrapper->buildUrl();
}

const HttpWrapper& HttpRequest::description() const
{
    return *m_wrapper;
}

ReplyPtr HttpRequest::send(int type, int mode)
{
    m_wrapper->type = type;
    const ReplyPtr reply = std::make_shared<HttpReply>();
    m_wrapper->setReply(reply);
    // Any other mode sends nothing: the reply is returned as it is.
    if (mode != kRunNow && mode != kRunQueued)
        return reply;
    // Each send runs a copy of the description with its own reply and control state, so that sending one
    // request again, or changing it after a queued send, touches no transfer already under way.
    const std::shared_ptr<HttpWrapper> transfer = m_wrapper->snapshot(reply);
    if (mode == kRunNow)
        transfer->perform();
    else
        HttpManager::instance()->enqueue(transfer);
    return reply;
}

void HttpRequest::globalInit()
{
    // Each call adds this many more workers to the pool.
    HttpManager::instance()->start(kWorkerThreads);
}

void HttpRequest::globalCleanup()
{
    // Uses the default grace period of HttpManager::stop.
    HttpManager::instance()->stop();
}
