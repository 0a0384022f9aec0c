/*
 * Keeps idle libcurl easy handles, each tagged with the origin of its last transfer, in one list
 * guarded by one mutex. take looks for a handle of the same origin and resets it, or makes a new
 * one. give appends a handle and evicts the oldest when the list is over its limit. clear and the
 * destructor clean up every kept handle. All libcurl cleanup runs outside the lock.
 */
#include "http/HttpConnectionCache.h"

#include <QUrl>

HttpConnectionCache::HttpConnectionCache(int maxIdleHandles)
    : m_maxIdle(maxIdleHandles)
{
}

HttpConnectionCache::~HttpConnectionCache()
{
    clear();
}

QByteArray HttpConnectionCache::originOf(const QByteArray& url)
{
    const QUrl parsed = QUrl::fromEncoded(url);
    const QString scheme = parsed.scheme().toLower();
    int port = parsed.port();
    if (port < 0)
        port = scheme == QLatin1String("https") ? 443 : 80;
    return (scheme + QLatin1String("://") + parsed.host().toLower() + QLatin1Char(':') + QString::number(port))
        .toUtf8();
}

CURL* HttpConnectionCache::take(const QByteArray& url)
{
    const QByteArray origin = originOf(url);
    CURL* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Searching from the end picks the most recently given handle of that origin.
        for (int i = m_idle.size() - 1; i >= 0; --i) {
            if (m_idle[i].origin == origin) {
                handle = m_idle.takeAt(i).handle;
                break;
            }
        }
    }
    if (!handle)
        return curl_easy_init();
    // Resets every option; live connections, DNS and TLS session caches stay.
    curl_easy_reset(handle);
    return handle;
}

void HttpConnectionCache::give(CURL* handle, const QByteArray& url)
{
    if (!handle)
        return;
    CURL* evicted = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.append({handle, originOf(url)});
        // The front holds the least recently given handle, so that one goes first.
        if (m_idle.size() > m_maxIdle)
            evicted = m_idle.takeFirst().handle;
    }
    if (evicted)
        curl_easy_cleanup(evicted);
}

void HttpConnectionCache::clear()
{
    QList<Idle> idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping empties the list under the lock; the handles are then cleaned up without
        // holding it.
        idle.swap(m_idle);
    }
    for (const Idle& entry : idle)
        curl_easy_cleanup(entry.handle);
}
