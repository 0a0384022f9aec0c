#pragma once

#include <QByteArray>
#include <QList>

#include <mutex>

#include <curl/curl.h>

// Keeps the easy handles of finished transfers with their open connections, so that the next transfer to the
// same host reuses a connection (and its TLS session) instead of opening one. A handle serves one transfer at a
// time: it is taken for a transfer, reset, and given back when the transfer ends. libcurl does not support
// sharing a connection cache between threads that run transfers at once; handing whole handles over does not
// need it.
class HttpConnectionCache
{
public:
    explicit HttpConnectionCache(int maxIdleHandles);
    ~HttpConnectionCache();
    HttpConnectionCache(const HttpConnectionCache&) = delete;
    HttpConnectionCache& operator=(const HttpConnectionCache&) = delete;

    // A handle with no options set: one whose last transfer went to the host of url, else a new one; null when
    // libcurl cannot make one.
    CURL* take(const QByteArray& url);
    // Gives a handle back after its transfer; its connections stay open for the next transfer to that host.
    void give(CURL* handle, const QByteArray& url);
    // Closes every kept connection.
    void clear();

    // "scheme://host:port" of url, the part that decides whether a connection can be reused.
    static QByteArray originOf(const QByteArray& url);

private:
    struct Idle
    {
        CURL* handle;
        QByteArray origin;
    };

    std::mutex m_mutex;
    QList<Idle> m_idle; // most recently used last
    int m_maxIdle;
};
