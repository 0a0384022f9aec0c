// The form interface and CURLOPT_PUT are what this layer speaks; keep libcurl's deprecation notes quiet.
#define CURL_DISABLE_DEPRECATION
#include "http/HttpWrapper.h"

#include "http/DownloadFile.h"
#include "http/HttpConnectionCache.h"
#include "http/HttpManager.h"
#include "http/ResumeRecord.h"
#include "http/TransportPolicy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr long kMaxRedirects = 5;
constexpr int kMsPerSecond = 1000;
constexpr int kFirstBackoffMs = 250;
constexpr int kMaxBackoffMs = 4000;
constexpr int kWaitSliceMs = 50;
// libcurl's 16 KiB default costs throughput on fast links.
constexpr long kDownloadBufferSize = 512 * 1024;
constexpr int kStatusOk = 200;
constexpr int kStatusPartial = 206;
constexpr int kStatusRangeNotSatisfiable = 416;

size_t appendToByteArray(char* data, size_t size, size_t count, void* target)
{
    auto* array = static_cast<QByteArray*>(target);
    if (!array || !data)
        return 0;
    const size_t bytes = size * count;
    array->append(data, static_cast<int>(bytes));
    return bytes;
}

size_t discardData(char*, size_t size, size_t count, void*)
{
    return size * count;
}

size_t readFromFile(char* buffer, size_t size, size_t count, void* file)
{
    if (!file)
        return 0;
    return fread(buffer, size, count, static_cast<FILE*>(file)) * size;
}

int abortWhenAborting(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return HttpManager::isAborting() ? 1 : 0;
}

qint64 fileLength(FILE* file)
{
    fflush(file);
    fseek(file, 0, SEEK_END);
    return static_cast<qint64>(ftell(file));
}

// Failures that another attempt cannot mend: the peer's certificate or host name, the address itself, or the
// local file.
bool isPermanent(int code)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return true;
    default:
        return false;
    }
}

// An easy handle from the connection cache for one transfer; given back with its connections when the transfer
// succeeded, cleaned up otherwise.
class CachedHandle
{
public:
    explicit CachedHandle(const QByteArray& url)
        : m_url(url)
        , m_handle(HttpManager::instance()->connections().take(url))
    {
    }
    ~CachedHandle()
    {
        if (!m_handle)
            return;
        if (m_reusable)
            HttpManager::instance()->connections().give(m_handle, m_url);
        else
            curl_easy_cleanup(m_handle);
    }
    CachedHandle(const CachedHandle&) = delete;
    CachedHandle& operator=(const CachedHandle&) = delete;

    CURL* get() const { return m_handle; }
    void setReusable(bool reusable) { m_reusable = reusable; }

private:
    QByteArray m_url;
    CURL* m_handle;
    bool m_reusable = false;
};

// "bytes a-b/N": start a and whole length N (-1 for "*"); false when the text is not such a range.
bool parseContentRange(const QString& text, qint64* start, qint64* total)
{
    const QString range = text.trimmed();
    if (!range.startsWith(QLatin1String("bytes"), Qt::CaseInsensitive))
        return false;
    const int slash = range.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QString totalText = range.mid(slash + 1).trimmed();
    bool ok = true;
    *total = totalText == QLatin1String("*") ? -1 : totalText.toLongLong(&ok);
    if (!ok)
        return false;
    const QString span = range.mid(5, slash - 5).trimmed();
    const int dash = span.indexOf(QLatin1Char('-'));
    *start = dash < 0 ? -1 : span.left(dash).trimmed().toLongLong(&ok);
    return ok;
}

// One download attempt's view of its answer, for the header and write callbacks.
struct DownloadAttempt
{
    CURL* handle = nullptr;
    DownloadFile* file = nullptr;
    QByteArray* rawHeader = nullptr;
    QString url;
    QString localFile;
    // What the bytes already in the file are; only meaningful when resuming.
    const ResumeRecord* record = nullptr;
    qint64 offset = 0;

    QByteArray responseHeader; // the lines of the latest response only
    ResumeRecord version;      // what the accepted answer is a version of
    bool started = false;
    bool accepted = false;
    bool mismatch = false;
    bool writeFailed = false;
    qint64 written = 0;

    HttpHeaderMap headers() const
    {
        HttpHeaderMap map;
        map.parse(responseHeader);
        return map;
    }
};

size_t collectDownloadHeader(char* data, size_t size, size_t count, void* target)
{
    auto* attempt = static_cast<DownloadAttempt*>(target);
    const size_t bytes = size * count;
    if (!attempt || !data)
        return 0;
    attempt->rawHeader->append(data, static_cast<int>(bytes));
    // Redirects and interim answers come first; only the last answer's lines describe the body.
    if (bytes >= 5 && qstrncmp(data, "HTTP/", 5) == 0)
        attempt->responseHeader.clear();
    attempt->responseHeader.append(data, static_cast<int>(bytes));
    return bytes;
}

// Decides at the first byte of the body whether it belongs in the file and where. Returns false when the answer
// is of another version of the file than the bytes it would continue.
bool acceptBody(DownloadAttempt* attempt)
{
    long status = 0;
    curl_easy_getinfo(attempt->handle, CURLINFO_RESPONSE_CODE, &status);
    // An error page is never part of the package.
    if (status != kStatusOk && status != kStatusPartial)
        return true;
    const HttpHeaderMap headers = attempt->headers();
    ResumeRecord& version = attempt->version;
    version = ResumeRecord();
    version.url = attempt->url;
    version.etag = headers.value(QStringLiteral("etag"));
    version.lastModified = headers.value(QStringLiteral("last-modified"));
    qint64 start = 0;
    if (status == kStatusOk) {
        curl_off_t length = -1;
        curl_easy_getinfo(attempt->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        version.total = length;
    } else {
        const ResumeRecord* record = attempt->record;
        if (!parseContentRange(headers.value(QStringLiteral("content-range")), &start, &version.total)
            || start != attempt->offset || !record)
            return false;
        // The rest of another version of the file must not continue these bytes.
        if ((record->total >= 0 && version.total >= 0 && version.total != record->total)
            || (!record->etag.isEmpty() && !version.etag.isEmpty() && version.etag != record->etag)
            || (!record->lastModified.isEmpty() && !version.lastModified.isEmpty()
                && version.lastModified != record->lastModified))
            return false;
        if (version.etag.isEmpty())
            version.etag = record->etag;
        if (version.lastModified.isEmpty())
            version.lastModified = record->lastModified;
        if (version.total < 0)
            version.total = record->total;
    }
    // The record goes first, so bytes on disk always have one that says what they are. Bytes of a version the
    // server never named get none: they can never be continued, only replaced.
    bool recorded = true;
    if (version.hasValidator())
        recorded = version.save(attempt->localFile);
    else
        ResumeRecord::remove(attempt->localFile);
    if (!attempt->file->truncate(start) || !recorded) {
        attempt->writeFailed = true;
        return true;
    }
    attempt->accepted = true;
    return true;
}

size_t writeToFile(char* data, size_t size, size_t count, void* target)
{
    auto* attempt = static_cast<DownloadAttempt*>(target);
    if (!attempt || !attempt->file)
        return 0;
    const size_t bytes = size * count;
    if (!attempt->started) {
        attempt->started = true;
        if (!acceptBody(attempt)) {
            attempt->mismatch = true;
            return 0;
        }
    }
    if (attempt->writeFailed)
        return 0;
    if (!attempt->accepted)
        return bytes;
    if (!attempt->file->append(data, static_cast<qint64>(bytes))) {
        attempt->writeFailed = true;
        return 0;
    }
    attempt->written += static_cast<qint64>(bytes);
    return bytes;
}

} // namespace

HttpWrapper::HttpWrapper(QObject* parent)
    : QObject(parent)
{
}

HttpWrapper::~HttpWrapper() = default;

ReplyPtr HttpWrapper::currentReply() const
{
    return std::atomic_load(&reply);
}

void HttpWrapper::setReply(const ReplyPtr& newReply)
{
    std::atomic_store(&reply, newReply);
}

QByteArray HttpWrapper::buildUrl() const
{
    QString full = url;
    if (full.contains(QLatin1Char('?'))) {
        if (!full.endsWith(QLatin1Char('?')))
            full += QLatin1Char('&');
    } else {
        full += QLatin1Char('?');
    }
    full += queryItems.join(QLatin1Char('&'));
    return full.toUtf8();
}

int HttpWrapper::perform()
{
    const ReplyPtr r = currentReply();
    int result = CURLE_OK;
    if (type == -1) {
        result = CURLE_UNKNOWN_OPTION;
    } else if (type < -1 || type > 7) {
        result = CURLE_UNSUPPORTED_PROTOCOL;
    } else if (r) {
        switch (type) {
        case 0:
        case 1:
            result = performPostGet(r);
            break;
        case 2:
            result = performDownload(r);
            break;
        case 3:
            result = performPut(r);
            break;
        case 4:
            result = performSendFileForm(r);
            break;
        case 5:
            result = performHead(r);
            break;
        case 6:
            result = performFileForm(r);
            break;
        case 7:
            result = performMime(r);
            break;
        default:
            break;
        }
    }
    if (r)
        r->complete(r);
    return result;
}

std::shared_ptr<HttpWrapper> HttpWrapper::snapshot(const ReplyPtr& newReply) const
{
    auto copy = std::make_shared<HttpWrapper>();
    copy->type = type;
    copy->followLocation = followLocation;
    copy->retryCount = retryCount;
    copy->timeout = timeout;
    copy->body = body;
    copy->url = url;
    copy->headers = headers;
    copy->queryItems = queryItems;
    copy->files = files;
    copy->formData = formData;
    copy->speedLimit = speedLimit;
    copy->localFile = localFile;
    copy->sendFileName = sendFileName;
    copy->sendFilePath = sendFilePath;
    copy->uploadFile = uploadFile;
    copy->fileFieldName = fileFieldName;
    copy->setReply(newReply);
    return copy;
}

int HttpWrapper::applyCommonOptions(CURL* handle, curl_slist** headerList, bool download)
{
    // Certificates and host names are always checked, whatever the scheme is written like; connecting and
    // stalling are bounded. The caller's time-out limits the whole transfer.
    const TransportPolicy policy = TransportPolicy::current();
    CURLcode code = policy.applyTo(handle, download ? TransportPolicy::Kind::Download : TransportPolicy::Kind::Request,
        timeout * kMsPerSecond);
    const QByteArray fullUrl = buildUrl();
    code = curl_easy_setopt(handle, CURLOPT_URL, fullUrl.constData());
    if (followLocation) {
        code = curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
        code = curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        code = curl_easy_setopt(handle, CURLOPT_AUTOREFERER, 1L);
    } else {
        code = curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (!headers.isEmpty()) {
        for (const QString& line : headers)
            *headerList = curl_slist_append(*headerList, line.toUtf8().constData());
        code = curl_easy_setopt(handle, CURLOPT_HTTPHEADER, *headerList);
    }
    return code;
}

int HttpWrapper::performPostGet(const ReplyPtr& r)
{
    r->m_resultCode = CURLE_FAILED_INIT;
    CachedHandle cached(buildUrl());
    CURL* handle = cached.get();
    if (!handle)
        return r->m_resultCode;
    curl_slist* headerList = nullptr;
    CURLcode code = static_cast<CURLcode>(applyCommonOptions(handle, &headerList));
    r->m_resultCode = code;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, appendToByteArray);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &r->m_rawHeader);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendToByteArray);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &r->m_body);
    // No progress signals; the callback only lets a stopping manager end the transfer.
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenAborting);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    if (type == 0) {
        code = curl_easy_setopt(handle, CURLOPT_POST, 1L);
        if (code == CURLE_OK) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
            code = curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        }
        r->m_resultCode = code;
    }
    if (r->m_resultCode != CURLE_OK) {
        curl_slist_free_all(headerList);
        return r->m_resultCode;
    }
    code = curl_easy_perform(handle);
    for (int retry = 0; code == CURLE_OPERATION_TIMEDOUT && retry < retryCount; ++retry) {
        // The body is the answer of the last attempt, not pieces of timed-out ones.
        r->m_body.clear();
        code = curl_easy_perform(handle);
    }
    r->m_resultCode = code;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    r->m_httpCode = static_cast<int>(status);
    if (r->m_resultCode != CURLE_OK || r->m_httpCode != kStatusOk)
        r->m_message = QString::fromUtf8(curl_easy_strerror(code));
    cached.setReusable(code == CURLE_OK);
    // The handle keeps the list until it is reset: free it only after the handle is back.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headerList);
    return r->m_resultCode;
}

int HttpWrapper::performDownload(const ReplyPtr& r)
{
    DownloadFile file(localFile);
    switch (file.open()) {
    case DownloadFile::CannotOpen:
        return CURLE_OK;
    case DownloadFile::InUse:
        // Two transfers writing one file would interleave their bytes.
        r->m_resultCode = CURLE_WRITE_ERROR;
        r->m_message = file.errorString();
        return r->m_resultCode;
    case DownloadFile::Opened:
        break;
    }

    const QByteArray fullUrl = buildUrl();
    const QString urlText = QString::fromUtf8(fullUrl);
    // Bytes already in the file are continued only when this program wrote them from this address, of a version
    // the server named; anything else there is replaced once a good answer comes, and left alone otherwise.
    ResumeRecord record;
    bool resumable = false;
    if (file.size() == 0) {
        ResumeRecord::remove(localFile);
    } else if (ResumeRecord::load(localFile, &record) && record.url == urlText) {
        resumable = record.hasValidator() && (record.total < 0 || file.size() <= record.total);
    }

    r->m_resultCode = CURLE_FAILED_INIT;
    CachedHandle cached(fullUrl);
    CURL* handle = cached.get();
    if (!handle) {
        r->m_message = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        file.close(false);
        return r->m_resultCode;
    }
    curl_slist* headerList = nullptr;
    int code = applyCommonOptions(handle, &headerList, true);
    if (code != CURLE_OK) {
        r->m_resultCode = code;
        r->m_message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
        curl_slist_free_all(headerList);
        file.close(false);
        return code;
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headerList);
    if (speedLimit != 0)
        curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(speedLimit));
    DownloadAttempt attempt;
    attempt.handle = handle;
    attempt.file = &file;
    attempt.rawHeader = &r->m_rawHeader;
    attempt.url = urlText;
    attempt.localFile = localFile;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectDownloadHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &attempt);
    curl_easy_setopt(handle, CURLOPT_POST, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &attempt);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kDownloadBufferSize);

    m_paused = false;
    m_handle = handle;
    m_downloading = true;
    const QMetaObject::Connection onPause = connect(
        r.get(), &HttpReply::pause, this, [this] { requestControl(Paused); }, Qt::DirectConnection);
    const QMetaObject::Connection onResume = connect(
        r.get(), &HttpReply::resume, this, [this] { requestControl(Running); }, Qt::DirectConnection);
    const QMetaObject::Connection onStop = connect(
        r.get(), &HttpReply::stopped, this, [this] { requestControl(Stopped); }, Qt::DirectConnection);
    {
        // A pause or stop asked for before the transfer began still holds. Read after the hooks are in place and
        // under their lock, so a request made meanwhile is neither lost nor undone.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_activeReply.store(r.get());
        m_control.store(r->isStopRequested() ? Stopped : r->state() == HttpReply::Paused ? Paused : Running);
    }

    bool complete = false;
    // Whether the file holds bytes this download wrote (then `record` describes them).
    bool wrote = false;
    // How far an attempt that wrote the file from its first byte has brought it: another such attempt
    // progresses only past this point.
    qint64 furthestFromStart = 0;
    int attemptsWithoutProgress = 0;
    int backoffMs = kFirstBackoffMs;
    long status = 0;
    while (!stopRequested()) {
        const qint64 offset = resumable ? file.size() : 0;
        attempt.record = resumable ? &record : nullptr;
        attempt.offset = offset;
        attempt.responseHeader.clear();
        attempt.started = false;
        attempt.accepted = false;
        attempt.mismatch = false;
        attempt.written = 0;
        // The range is asked for plainly, so that every answer (the rest, the whole file again, an error) comes to
        // the write callback, which decides what belongs in the file.
        const QByteArray range = offset > 0 ? QByteArray::number(offset) + '-' : QByteArray();
        curl_easy_setopt(handle, CURLOPT_RANGE, offset > 0 ? range.constData() : nullptr);
        // If the file changed on the server since the partial bytes came, it sends the whole file instead.
        curl_slist* attemptHeaders = nullptr;
        for (const QString& line : headers)
            attemptHeaders = curl_slist_append(attemptHeaders, line.toUtf8().constData());
        const QString validator = offset > 0 ? record.ifRange() : QString();
        if (!validator.isEmpty())
            attemptHeaders
                = curl_slist_append(attemptHeaders, (QStringLiteral("If-Range: ") + validator).toUtf8().constData());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, attemptHeaders);

        code = curl_easy_perform(handle);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(attemptHeaders);
        status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_OK && !attempt.started && status == kStatusOk) {
            // An empty file: no byte came to decide on.
            attempt.started = true;
            acceptBody(&attempt);
        }
        if (attempt.accepted) {
            // The file now holds bytes of the version this answer described; without a validator a later
            // attempt starts again from nothing.
            record = attempt.version;
            resumable = record.hasValidator();
            wrote = true;
        }
        bool restart = attempt.mismatch;

        if (code == CURLE_OK && !attempt.mismatch) {
            if (status != kStatusRangeNotSatisfiable) {
                complete = attempt.accepted;
                break; // the whole file, the rest of it, or an error answer, which is the answer
            }
            // Nothing beyond the end: the file is whole if it is the length this version has.
            qint64 start = 0;
            qint64 total = -1;
            parseContentRange(attempt.headers().value(QStringLiteral("content-range")), &start, &total);
            if (resumable && record.total >= 0 && total == record.total && file.size() == total) {
                complete = true;
                break;
            }
            restart = true;
        }
        if (stopRequested())
            break;
        if (attempt.writeFailed || isPermanent(code)) {
            if (attempt.writeFailed)
                code = CURLE_WRITE_ERROR;
            break;
        }
        if (restart) {
            // The partial bytes belong to another version of the file: start again from nothing.
            resumable = false;
            file.truncate(0);
            ResumeRecord::remove(localFile);
        }
        // An attempt that brought the file further goes on at once; one that did not waits longer each time.
        // Continued bytes are always further; a file written again from its first byte (no validator, or a
        // server that ignores ranges) is further only past where such an attempt got before.
        const bool fromStart = attempt.written == file.size();
        const bool progressed = attempt.written > 0 && (!fromStart || file.size() > furthestFromStart);
        if (fromStart)
            furthestFromStart = std::max(furthestFromStart, file.size());
        if (progressed) {
            attemptsWithoutProgress = 0;
            backoffMs = kFirstBackoffMs;
        } else if (++attemptsWithoutProgress >= kMaxAttemptsWithoutProgress) {
            break;
        }
        if (!waitBeforeRetry(progressed || restart ? 0 : backoffMs))
            break;
        if (!progressed && !restart)
            backoffMs = std::min(backoffMs * 2, kMaxBackoffMs);
    }

    disconnect(onPause);
    disconnect(onResume);
    disconnect(onStop);
    m_downloading = false;
    m_handle = nullptr;

    r->m_httpCode = static_cast<int>(status);
    if (complete) {
        code = CURLE_OK;
        // The download as a whole succeeded, whether the last answer was the whole file, the rest of it after a
        // resume, or the news that the file was already whole.
        r->m_httpCode = kStatusOk;
    } else if (stopRequested()) {
        // A stopped download reports its stop, never success.
        code = CURLE_ABORTED_BY_CALLBACK;
    }
    r->m_resultCode = code;
    if (code != CURLE_OK)
        r->m_message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    if (!file.flush() && complete) {
        r->m_resultCode = CURLE_WRITE_ERROR;
        r->m_message = QString::fromUtf8(curl_easy_strerror(CURLE_WRITE_ERROR));
        complete = false;
    }
    // The record only serves a partial file that a later download may continue. Bytes of a version the server
    // never named cannot be continued: they do not stay either (a file this download made goes).
    if (complete || file.size() == 0) {
        ResumeRecord::remove(localFile);
    } else if (wrote && !record.hasValidator()) {
        // Bytes that stay without a record are only ever replaced, never continued.
        file.truncate(0);
    }
    file.close(complete);
    m_activeReply.store(nullptr);
    cached.setReusable(code == CURLE_OK);
    return r->m_resultCode;
}

int HttpWrapper::performPut(const ReplyPtr& r)
{
    r->m_resultCode = CURLE_READ_ERROR;
    FILE* file = fopen(QFile::encodeName(localFile).constData(), "rb");
    if (!file) {
        r->m_message = QString::fromUtf8(curl_easy_strerror(CURLE_READ_ERROR));
        return r->m_resultCode;
    }
    const qint64 size = fileLength(file);
    fseek(file, 0, SEEK_SET);
    r->m_resultCode = CURLE_FAILED_INIT;
    CachedHandle cached(buildUrl());
    CURL* handle = cached.get();
    if (!handle) {
        r->m_message = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        fclose(file);
        return r->m_resultCode;
    }
    curl_slist* headerList = nullptr;
    int code = applyCommonOptions(handle, &headerList);
    if (code == CURLE_OK) {
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, readFromFile);
        curl_easy_setopt(handle, CURLOPT_READDATA, file);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendToByteArray);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &r->m_body);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_PUT, 1L);
        code = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        r->m_httpCode = static_cast<int>(status);
    }
    r->m_resultCode = code;
    if (code != CURLE_OK)
        r->m_message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    cached.setReusable(code == CURLE_OK);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headerList);
    fclose(file);
    return code;
}

int HttpWrapper::performSendFileForm(const ReplyPtr& r)
{
    return performForm(r, true);
}

int HttpWrapper::performFileForm(const ReplyPtr& r)
{
    return performForm(r, false);
}

int HttpWrapper::performForm(const ReplyPtr& r, bool sendFileParts)
{
    FILE* file = fopen(QFile::encodeName(localFile).constData(), "rb");
    if (!file)
        return CURLE_OK;
    r->m_resultCode = CURLE_FAILED_INIT;
    CachedHandle cached(buildUrl());
    CURL* handle = cached.get();
    if (!handle) {
        r->m_message = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        fclose(file);
        return r->m_resultCode;
    }
    curl_slist* headerList = nullptr;
    int code = applyCommonOptions(handle, &headerList);
    if (code == CURLE_OK) {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendToByteArray);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &r->m_body);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_httppost* first = nullptr;
        curl_httppost* last = nullptr;
        const QByteArray upload = QFile::encodeName(uploadFile);
        if (sendFileParts) {
            const QByteArray name = sendFileName.toUtf8();
            const QByteArray path = sendFilePath.toUtf8();
            curl_formadd(&first, &last, CURLFORM_COPYNAME, "sendfile", CURLFORM_FILE, upload.constData(), CURLFORM_END);
            curl_formadd(
                &first, &last, CURLFORM_COPYNAME, "filename", CURLFORM_COPYCONTENTS, name.constData(), CURLFORM_END);
            curl_formadd(
                &first, &last, CURLFORM_COPYNAME, "path", CURLFORM_COPYCONTENTS, path.constData(), CURLFORM_END);
            curl_formadd(&first, &last, CURLFORM_COPYNAME, "submit", CURLFORM_COPYCONTENTS, "send", CURLFORM_END);
        } else {
            const QByteArray field = fileFieldName.toUtf8();
            const QByteArray shownName = QFileInfo(uploadFile).fileName().toUtf8();
            curl_formadd(&first, &last, CURLFORM_COPYNAME, field.constData(), CURLFORM_FILE, upload.constData(),
                CURLFORM_FILENAME, shownName.constData(), CURLFORM_END);
        }
        curl_easy_setopt(handle, CURLOPT_HTTPPOST, first);
        code = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        r->m_httpCode = static_cast<int>(status);
        curl_easy_setopt(handle, CURLOPT_HTTPPOST, nullptr);
        curl_formfree(first);
    }
    r->m_resultCode = code;
    if (code != CURLE_OK)
        r->m_message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    cached.setReusable(code == CURLE_OK);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headerList);
    fclose(file);
    return code;
}

int HttpWrapper::performHead(const ReplyPtr& r)
{
    r->m_resultCode = CURLE_FAILED_INIT;
    CachedHandle cached(buildUrl());
    CURL* handle = cached.get();
    if (!handle) {
        r->m_message = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        return r->m_resultCode;
    }
    curl_slist* headerList = nullptr;
    int code = applyCommonOptions(handle, &headerList);
    if (code == CURLE_OK) {
        curl_easy_setopt(handle, CURLOPT_HEADER, 1L);
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, appendToByteArray);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &r->m_rawHeader);
        // With CURLOPT_HEADER the header lines also reach the write callback, whose default prints them.
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discardData);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenAborting);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        code = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        r->m_httpCode = static_cast<int>(status);
    }
    r->m_resultCode = code;
    if (code != CURLE_OK)
        r->m_message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    cached.setReusable(code == CURLE_OK);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headerList);
    return code;
}

int HttpWrapper::performMime(const ReplyPtr& r)
{
    r->m_resultCode = CURLE_FAILED_INIT;
    CachedHandle cached(buildUrl());
    CURL* handle = cached.get();
    if (!handle)
        return r->m_resultCode;
    curl_slist* headerList = nullptr;
    r->m_resultCode = applyCommonOptions(handle, &headerList);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendToByteArray);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &r->m_body);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_mime* mime = curl_mime_init(handle);
    for (const auto& pair : formData) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, pair.first.toUtf8().constData());
        curl_mime_data(part, pair.second.toUtf8().constData(), CURL_ZERO_TERMINATED);
    }
    for (const auto& pair : files) {
        const QFileInfo info(pair.second);
        if (!info.exists() || !info.isReadable()) {
            qDebug() << (info.exists() ? "File is not readable:" : "File does not exist:") << pair.second;
            r->m_resultCode = CURLE_READ_ERROR;
            r->m_message = QStringLiteral("check File not found or not readable");
            curl_mime_free(mime);
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
            curl_slist_free_all(headerList);
            return r->m_resultCode;
        }
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, pair.first.toUtf8().constData());
        curl_mime_filedata(part, QFile::encodeName(pair.second).constData());
    }
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
    const CURLcode code = curl_easy_perform(handle);
    r->m_resultCode = code;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    r->m_httpCode = static_cast<int>(status);
    if (code != CURLE_OK)
        r->m_message = QString::fromUtf8(curl_easy_strerror(code));
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);
    curl_mime_free(mime);
    cached.setReusable(code == CURLE_OK);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headerList);
    return code;
}

int HttpWrapper::reportProgress(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* self = static_cast<HttpWrapper*>(clientp);
    if (!self)
        return 0;
    if (self->m_downloading) {
        // Runs on the transfer's thread, the only place where the handle may be paused or resumed.
        if (self->stopRequested())
            return 1;
        const int control = self->m_control.load();
        if (control == Paused && !self->m_paused) {
            curl_easy_pause(self->m_handle, CURLPAUSE_ALL);
            self->m_paused = true;
        } else if (control == Running && self->m_paused) {
            curl_easy_pause(self->m_handle, CURLPAUSE_CONT);
            self->m_paused = false;
        }
    } else if (HttpManager::isAborting()) {
        return 1;
    }
    const ReplyPtr r = self->currentReply();
    if (r)
        r->emitProgress(static_cast<qlonglong>(dlnow), static_cast<qlonglong>(dltotal));
    return 0;
}

int HttpWrapper::trace(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    const char* format = nullptr;
    switch (type) {
    case CURLINFO_TEXT:
        format = "== Info: %s";
        break;
    case CURLINFO_HEADER_IN:
        format = "<= Recv header: %s";
        break;
    case CURLINFO_HEADER_OUT:
        format = "=> Send header: %s";
        break;
    case CURLINFO_DATA_IN:
        format = "<= Recv data: %s";
        break;
    case CURLINFO_DATA_OUT:
        format = "=> Send data: %s";
        break;
    case CURLINFO_SSL_DATA_IN:
        format = "<= Recv SSL data: %s";
        break;
    case CURLINFO_SSL_DATA_OUT:
        format = "=> Send SSL data: %s";
        break;
    default:
        return 0;
    }
    const QByteArray text(data, static_cast<int>(size));
    printf(format, text.constData());
    return 0;
}

void HttpWrapper::requestControl(Control control)
{
    {
        // Tested and changed under the lock: a stop is final for this download, and a resume racing with it must
        // not undo it.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        if (m_control.load() == Stopped)
            return;
        m_control.store(control);
    }
    m_waitCondition.notify_all();
}

bool HttpWrapper::stopRequested() const
{
    const HttpReply* active = m_activeReply.load();
    return m_control.load() == Stopped || (active && active->isStopRequested()) || HttpManager::isAborting();
}

bool HttpWrapper::waitBeforeRetry(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    // A paused download does not start its next attempt until it is resumed.
    while (!stopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline && m_control.load() != Paused)
            return true;
        // Sliced so that a stopping manager is noticed too.
        m_waitCondition.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs));
    }
    return false;
}
