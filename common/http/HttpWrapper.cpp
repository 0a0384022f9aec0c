// The form interface and CURLOPT_PUT are what this layer speaks; keep libcurl's deprecation notes quiet.
#define CURL_DISABLE_DEPRECATION
#include "http/HttpWrapper.h"

#include "http/HttpManager.h"
#include "http/HttpSettings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 10;
// A download attempt slower than 1 byte per second for 5 seconds ends with a time-out.
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedTimeSeconds = 5;
// Attempts of one download are bounded: a server that keeps failing is given up, not retried for ever.
constexpr int kMaxDownloadAttempts = 12;
constexpr int kMaxAttemptsWithoutProgress = 5;
constexpr int kFirstBackoffMs = 250;
constexpr int kMaxBackoffMs = 4000;
constexpr int kWaitSliceMs = 50;
// libcurl's 16 KiB default costs throughput on fast links.
constexpr long kDownloadBufferSize = 512 * 1024;
constexpr int kStatusOk = 200;
constexpr int kStatusPartial = 206;
constexpr int kStatusRangeNotSatisfiable = 416;
// Beside a partial download: which URL (and version of it) the bytes came from.
const char kResumeSuffix[] = ".resume";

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

int abortWhenStopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return HttpManager::isStopping() ? 1 : 0;
}

qint64 fileLength(FILE* file)
{
    fflush(file);
    fseek(file, 0, SEEK_END);
    return static_cast<qint64>(ftell(file));
}

void truncateFile(FILE* file)
{
    fflush(file);
    if (ftruncate(fileno(file), 0) != 0)
        qWarning() << "cannot truncate partial download";
    fseek(file, 0, SEEK_END);
}

// One download attempt's view of the response, for the write callback.
struct DownloadSink
{
    FILE* file = nullptr;
    CURL* handle = nullptr;
    qint64 resumeFrom = 0;
    bool statusChecked = false;
    bool discard = false;
    qint64 written = 0;
};

size_t writeToFile(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<DownloadSink*>(target);
    if (!sink || !sink->file)
        return 0;
    const size_t bytes = size * count;
    if (!sink->statusChecked) {
        sink->statusChecked = true;
        long status = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
        // An error page is never part of the package.
        sink->discard = status != kStatusOk && status != kStatusPartial;
        // A whole file in answer to a resume replaces the partial one instead of being appended to it.
        if (status == kStatusOk && sink->resumeFrom > 0)
            truncateFile(sink->file);
    }
    if (sink->discard)
        return bytes;
    const size_t written = fwrite(data, 1, bytes, sink->file);
    sink->written += static_cast<qint64>(written);
    return written;
}

struct ResumeRecord
{
    QString url;
    QString etag;
    bool exists = false;
};

ResumeRecord readResumeRecord(const QString& localFile)
{
    ResumeRecord record;
    QFile file(localFile + kResumeSuffix);
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    record.exists = true;
    record.url = object.value(QStringLiteral("url")).toString();
    record.etag = object.value(QStringLiteral("etag")).toString();
    return record;
}

void writeResumeRecord(const QString& localFile, const QString& url, const QString& etag)
{
    QFile file(localFile + kResumeSuffix);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QJsonObject object;
    object.insert(QStringLiteral("url"), url);
    object.insert(QStringLiteral("etag"), etag);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Total size from "Content-Range: bytes */N" (or "bytes a-b/N"); -1 when absent.
qint64 rangeTotal(const HttpHeaderMap& headers)
{
    const QString range = headers.value(QStringLiteral("content-range"));
    const int slash = range.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return -1;
    bool ok = false;
    const qint64 total = range.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? total : -1;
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

int HttpWrapper::applyCommonOptions(CURL* handle, curl_slist** headerList)
{
    CURLcode code = CURLE_OK;
    // Certificates and host names are always checked; a private CA comes in through the CA-file setting.
    if (url.startsWith(QLatin1String("https"), Qt::CaseInsensitive)) {
        code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    // A missing CA file must not hide the system's authorities.
    const QString caPath = HttpSettings::caFile();
    if (!caPath.isEmpty() && QFileInfo::exists(caPath))
        code = curl_easy_setopt(handle, CURLOPT_CAINFO, QFile::encodeName(caPath).constData());
    const QByteArray fullUrl = buildUrl();
    code = curl_easy_setopt(handle, CURLOPT_URL, fullUrl.constData());
    if (followLocation) {
        code = curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
        code = curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        code = curl_easy_setopt(handle, CURLOPT_AUTOREFERER, 1L);
    } else {
        code = curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    }
    code = curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    code = curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    code = curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout));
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
    CURL* handle = curl_easy_init();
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
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenStopping);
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
        curl_easy_cleanup(handle);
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
    curl_easy_cleanup(handle);
    curl_slist_free_all(headerList);
    return r->m_resultCode;
}

int HttpWrapper::performDownload(const ReplyPtr& r)
{
    FILE* file = fopen(QFile::encodeName(localFile).constData(), "ab");
    if (!file)
        return CURLE_OK;

    const QByteArray fullUrl = buildUrl();
    const QString urlText = QString::fromUtf8(fullUrl);
    QString etag;
    if (fileLength(file) > 0) {
        const ResumeRecord record = readResumeRecord(localFile);
        if (record.exists && record.url != urlText) {
            // Bytes of another address must not be spliced into this one.
            truncateFile(file);
            QFile::remove(localFile + kResumeSuffix);
        } else {
            etag = record.etag;
        }
    }

    r->m_resultCode = CURLE_FAILED_INIT;
    CURL* handle = curl_easy_init();
    if (!handle) {
        r->m_message = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        fclose(file);
        return r->m_resultCode;
    }
    curl_slist* headerList = nullptr;
    int code = applyCommonOptions(handle, &headerList);
    if (code != CURLE_OK) {
        r->m_resultCode = code;
        r->m_message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
        curl_easy_cleanup(handle);
        curl_slist_free_all(headerList);
        fclose(file);
        return code;
    }
    if (speedLimit != 0)
        curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(speedLimit));
    DownloadSink sink;
    sink.file = file;
    sink.handle = handle;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, appendToByteArray);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &r->m_rawHeader);
    curl_easy_setopt(handle, CURLOPT_POST, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeSeconds);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kDownloadBufferSize);

    m_control.store(Running);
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
        const int asked = r->state();
        m_control.store(asked == HttpReply::Stopped ? Stopped : asked == HttpReply::Paused ? Paused : Running);
    }

    bool complete = false;
    int attempts = 0;
    int attemptsWithoutProgress = 0;
    int backoffMs = kFirstBackoffMs;
    while (!stopRequested()) {
        const qint64 offset = fileLength(file);
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
        // If the file changed on the server since the partial bytes came, it sends the whole file instead.
        curl_slist* attemptHeaders = nullptr;
        for (const QString& line : headers)
            attemptHeaders = curl_slist_append(attemptHeaders, line.toUtf8().constData());
        if (offset > 0 && !etag.isEmpty())
            attemptHeaders = curl_slist_append(attemptHeaders, ("If-Range: " + etag).toUtf8().constData());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, attemptHeaders);
        sink.resumeFrom = offset;
        sink.statusChecked = false;
        sink.discard = false;
        sink.written = 0;
        const int headerStart = r->m_rawHeader.size();

        code = curl_easy_perform(handle);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(attemptHeaders);
        fflush(file);
        ++attempts;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        HttpHeaderMap responseHeaders;
        responseHeaders.parse(r->m_rawHeader.mid(headerStart));
        if ((status == kStatusOk || status == kStatusPartial) && sink.written > 0) {
            etag = responseHeaders.value(QStringLiteral("etag"));
            writeResumeRecord(localFile, urlText, etag);
        }

        if (code == CURLE_OK) {
            if (status == kStatusRangeNotSatisfiable) {
                const qint64 total = rangeTotal(responseHeaders);
                if (total >= 0 && total == fileLength(file)) {
                    complete = true; // the file was already whole
                    break;
                }
                if (total >= 0 && attempts < kMaxDownloadAttempts) {
                    // The file on the server no longer matches the partial one: start again.
                    truncateFile(file);
                    etag.clear();
                    continue;
                }
            }
            complete = status == kStatusOk || status == kStatusPartial;
            break;
        }
        if (stopRequested())
            break;
        if (code == CURLE_RANGE_ERROR) {
            if (status != kStatusOk) {
                // An error answer to a resume is the answer, as it would be to a fresh download.
                code = CURLE_OK;
                break;
            }
            // The server cannot resume: fetch the whole file again instead of failing for ever.
            truncateFile(file);
            etag.clear();
        }
        if (sink.written > 0) {
            attemptsWithoutProgress = 0;
            backoffMs = kFirstBackoffMs;
        } else {
            ++attemptsWithoutProgress;
        }
        if (attempts >= kMaxDownloadAttempts || attemptsWithoutProgress >= kMaxAttemptsWithoutProgress)
            break;
        if (!waitBeforeRetry(code == CURLE_RANGE_ERROR ? 0 : backoffMs))
            break;
        if (sink.written == 0)
            backoffMs = std::min(backoffMs * 2, kMaxBackoffMs);
    }

    disconnect(onPause);
    disconnect(onResume);
    disconnect(onStop);
    m_downloading = false;
    m_handle = nullptr;

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    r->m_httpCode = static_cast<int>(status);
    if (complete) {
        code = CURLE_OK;
        // The download as a whole succeeded, whether the last answer was the whole file, the rest of it after a
        // resume, or the news that the file was already whole.
        r->m_httpCode = kStatusOk;
        QFile::remove(localFile + kResumeSuffix);
    } else {
        if (stopRequested()) {
            // A stopped download reports its stop, never success.
            code = CURLE_ABORTED_BY_CALLBACK;
        }
        // The record only serves a partial file that a later download may continue.
        if (fileLength(file) == 0)
            QFile::remove(localFile + kResumeSuffix);
    }
    r->m_resultCode = code;
    if (code != CURLE_OK)
        r->m_message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    curl_easy_cleanup(handle);
    curl_slist_free_all(headerList);
    fclose(file);
    return code;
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
    CURL* handle = curl_easy_init();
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
    curl_easy_cleanup(handle);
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
    CURL* handle = curl_easy_init();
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
        curl_formfree(first);
    }
    r->m_resultCode = code;
    if (code != CURLE_OK)
        r->m_message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    curl_easy_cleanup(handle);
    curl_slist_free_all(headerList);
    fclose(file);
    return code;
}

int HttpWrapper::performHead(const ReplyPtr& r)
{
    r->m_resultCode = CURLE_FAILED_INIT;
    CURL* handle = curl_easy_init();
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
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenStopping);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        code = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        r->m_httpCode = static_cast<int>(status);
    }
    r->m_resultCode = code;
    if (code != CURLE_OK)
        r->m_message = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    curl_easy_cleanup(handle);
    curl_slist_free_all(headerList);
    return code;
}

int HttpWrapper::performMime(const ReplyPtr& r)
{
    r->m_resultCode = CURLE_FAILED_INIT;
    CURL* handle = curl_easy_init();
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
            curl_easy_cleanup(handle);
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
    curl_mime_free(mime);
    curl_easy_cleanup(handle);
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
        const int control = self->m_control.load();
        if (control == Stopped || HttpManager::isStopping())
            return 1;
        if (control == Paused && !self->m_paused) {
            curl_easy_pause(self->m_handle, CURLPAUSE_ALL);
            self->m_paused = true;
        } else if (control == Running && self->m_paused) {
            curl_easy_pause(self->m_handle, CURLPAUSE_CONT);
            self->m_paused = false;
        }
    } else if (HttpManager::isStopping()) {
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
    // A stop is final for this download; a late resume must not undo it.
    if (m_control.load() == Stopped)
        return;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_control.store(control);
    }
    m_waitCondition.notify_all();
}

bool HttpWrapper::stopRequested() const
{
    return m_control.load() == Stopped || HttpManager::isStopping();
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
