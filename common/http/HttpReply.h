#pragma once

#include "http/HttpHeaderMap.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class HttpReply;
using ReplyPtr = std::shared_ptr<HttpReply>;

// The answer of one HttpRequest::send: status, transfer result, message, headers, body and progress. Held only
// through ReplyPtr. Its signals are emitted on the thread that runs the transfer; pause, resume and stopped on
// the thread that calls setState.
class HttpReply : public QObject
{
    Q_OBJECT
public:
    enum State { Paused = 1, Resumed = 2, Stopped = 3 };

    explicit HttpReply(QObject* parent = nullptr);

    int httpCode() const { return m_httpCode; }
    int resultCode() const { return m_resultCode; }
    int state() const { return m_state.load(); }
    const QString& message() const { return m_message; }
    const QByteArray& rawHeader() const { return m_rawHeader; }
    const QByteArray& body() const { return m_body; }
    const HttpHeaderMap& headers() const { return m_headers; }
    bool isFinished() const { return m_finished.load(); }

    // Callable from any thread; a running download applies it on its own thread.
    void setState(int state);
    // True once a stop was asked for: a stop is final, whatever state is set after it.
    bool isStopRequested() const { return m_stopRequested.load(); }
    // Called once by the transfer when it has ended.
    void complete(const ReplyPtr& self);
    void emitProgress(qlonglong cur, qlonglong total);

signals:
    void finished(ReplyPtr reply);
    void progress(qlonglong cur, qlonglong total);
    void pause();
    void resume();
    void stopped();

private:
    friend class HttpWrapper;

    int m_httpCode = 0;
    int m_resultCode = 0;
    QString m_message;
    QByteArray m_rawHeader;
    QByteArray m_body;
    HttpHeaderMap m_headers;
    std::atomic<int> m_state {0};
    std::atomic<bool> m_stopRequested {false};
    std::atomic<bool> m_finished {false};
};

Q_DECLARE_METATYPE(ReplyPtr)
