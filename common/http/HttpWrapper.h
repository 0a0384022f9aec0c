#pragma once

#include "http/HttpReply.h"
#include "http/IRequest.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <curl/curl.h>

// The description of one request and its transfer over libcurl. Owned by its HttpRequest; each send performs a
// snapshot of it, owned by the queue while queued or running.
class HttpWrapper : public QObject, public HTTP::IRequest
{
    Q_OBJECT
public:
    // A download ends after this many attempts in a row that brought no byte; an attempt that brought some does
    // not count, so a long download over a link that keeps breaking still ends whole.
    static constexpr int kMaxAttemptsWithoutProgress = 5;

    explicit HttpWrapper(QObject* parent = nullptr);
    ~HttpWrapper() override;

    int perform() override;
    QByteArray buildUrl() const;
    // A copy of the description for one send: later changes and sends of this one do not reach it, and it has a
    // download control state of its own.
    std::shared_ptr<HttpWrapper> snapshot(const ReplyPtr& reply) const;

    // libcurl's progress callback: forwards to the reply; during a download it also applies pause, resume and
    // stop on the transfer's own thread.
    static int reportProgress(
        void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

    // Prints libcurl's debug records to standard output (CURLOPT_DEBUGFUNCTION); no transfer installs it.
    static int trace(CURL* handle, curl_infotype type, char* data, size_t size, void* userp);

    // The reply, read and replaced atomically: a send may replace it while a worker picks the request up.
    ReplyPtr currentReply() const;
    void setReply(const ReplyPtr& reply);

    int type = 1;
    bool followLocation = true;
    int retryCount = 0;
    int timeout = 0;
    QByteArray body;
    QString url;
    QList<QString> headers;
    QList<QString> queryItems;
    QList<QPair<QString, QString>> files;
    QList<QPair<QString, QString>> formData;
    int speedLimit = 0;
    QString localFile;
    QString sendFileName;
    QString sendFilePath;
    QString uploadFile;
    QString fileFieldName;
    ReplyPtr reply;

private:
    enum Control { Running = 0, Paused = 1, Stopped = 2 };

    int applyCommonOptions(CURL* handle, curl_slist** headerList, bool download = false);
    int performPostGet(const ReplyPtr& r);
    int performDownload(const ReplyPtr& r);
    int performPut(const ReplyPtr& r);
    int performSendFileForm(const ReplyPtr& r);
    int performHead(const ReplyPtr& r);
    int performFileForm(const ReplyPtr& r);
    int performMime(const ReplyPtr& r);
    int performForm(const ReplyPtr& r, bool sendFileParts);

    void requestControl(Control control);
    bool waitBeforeRetry(int milliseconds);
    bool stopRequested() const;

    // Download control: requested from any thread, applied on the transfer thread.
    std::atomic<int> m_control {Running};
    std::atomic<HttpReply*> m_activeReply {nullptr};
    bool m_downloading = false;
    bool m_paused = false;
    CURL* m_handle = nullptr;
    mutable std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;
};
