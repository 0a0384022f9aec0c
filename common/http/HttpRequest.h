#pragma once

#include "http/HttpReply.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class HttpWrapper;

// Describes one transfer and sends it, at once (mode 0) or on HttpManager's workers (mode 1). Each send takes a
// copy of the description, held by the queue, so the request object may go away or be sent again right after a
// queued send; each send's reply gets that send's answer.
class HttpRequest : public QObject
{
    Q_OBJECT
public:
    explicit HttpRequest(QObject* parent = nullptr);
    ~HttpRequest() override;

    void setUrl(const QString& url);
    void setType(int type);
    void setFollowLocation(bool follow);
    void setTimeout(int seconds);
    void setRetryCount(int count);
    void setBody(const QString& text);
    void setSpeedLimit(int bytesPerSecond);
    void setDownloadFile(const QString& path);
    void setUploadFile(const QString& filePath);
    void setFileForm(const QString& filePath, const QString& fieldName);
    void setSendFileForm(const QString& filePath, const QString& fileName, const QString& remotePath);
    void addHeader(const QString& name, const QString& value);
    void addQueryItem(const QString& key, const QString& value);
    void addFormData(const QString& name, const QString& value);
    void addFile(const QString& name, const QString& filePath);

    QByteArray fullUrl() const;
    ReplyPtr send(int type, int mode);

    // The description, for callers that look at what will be sent.
    const HttpWrapper& description() const;

    static void globalInit();
    static void globalCleanup();

private:
    std::shared_ptr<HttpWrapper> m_wrapper;
};
