#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <map>
#include <memory>

#include <curl/curl.h>

class HRequest;

// The program's requests to the driver service besides the driver query: keyword suggestions (through the common
// library's queued client) and the download report. One per process.
class HttpRequestSender : public QObject
{
    Q_OBJECT
public:
    static HttpRequestSender* instance();
    // The product id sent as "soft_id" and "fname"; start-up sets it before any request.
    static void setSoftId(const QString& softId);

    // The receiver's member, (bool, const QValue&, const QString&), gets the answer queued.
    void searchKeyword(const QString& keyword, QObject* receiver, const char* member);
    std::shared_ptr<HRequest> createRequest(
        const QString& path, const std::map<QString, QString>& params, int httpType);
    // Posts the download report (runs on a thread of Qt's global pool); the answer is dropped.
    static void reportDownloadInfo(const QString& json);
    void requestBytes(const QString& m, QObject* receiver, const char* member);

private:
    HttpRequestSender();
};

// libcurl write callback: appends the received bytes to the QByteArray behind target and returns their count;
// 0 (which ends the transfer with an error) when the target or the data is missing.
size_t writeToByteArray(char* data, size_t size, size_t count, void* target);

// Options shared by the multipart posts to the driver service (query and download report): a POST to url that
// follows redirects, under the transport policy, and ends after timeoutMs.
void setServicePostOptions(CURL* handle, const QString& url, int timeoutMs);
