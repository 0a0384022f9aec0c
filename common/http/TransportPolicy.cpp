/*
 * Builds the transport rules from the settings and stamps them onto each libcurl handle or Qt
 * request before it runs. current() reads the CA file and the request time-out once. applyTo then
 * sets verification, limits and stall detection, and limitTransfer adds the overall cut-off that
 * Qt lacks, timed from the moment it is called.
 */
#include "http/TransportPolicy.h"

#include "core/AppConfig.h"
#include "http/HttpSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMsPerSecond = 1000.0;
constexpr long kVerifyHostName = 2;
// Below this many bytes per second for the stall window, a transfer counts as stalled.
constexpr long kStallBytesPerSecond = 1;
} // namespace

TransportPolicy TransportPolicy::current()
{
    TransportPolicy policy;
    // A CA file that is missing must not hide the system's authorities.
    const QString caFile = HttpSettings::caFile();
    if (!caFile.isEmpty() && QFileInfo::exists(caFile))
        policy.m_caFile = caFile;
    // A missing setting, or a value of zero or below, keeps the 30-second default. Rounding with a
    // lower bound of 1 ms turns 2.5 into 2500 ms and 0.0001 into 1 ms rather than 0.
    const double seconds = AppConfig::getDouble(QStringLiteral("requestTimeout"), 0.0);
    if (seconds > 0)
        policy.m_requestTimeoutMs = std::max(1, static_cast<int>(std::lround(seconds * kMsPerSecond)));
    return policy;
}

CURLcode TransportPolicy::applyTo(CURL* handle, Kind kind, int totalMs) const
{
    // Every option is still tried after one fails, and only the earliest failing code is kept for
    // the caller.
    CURLcode first = CURLE_OK;
    auto set = [&first](CURLcode code) {
        if (first == CURLE_OK)
            first = code;
    };
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, kVerifyHostName));
    if (!m_caFile.isEmpty())
        set(curl_easy_setopt(handle, CURLOPT_CAINFO, QFile::encodeName(m_caFile).constData()));
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeoutMs)));
    set(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(0, totalMs))));
    // libcurl measures stalls in whole seconds.
    const long stallSeconds = kind == Kind::Download
        ? kDownloadStallSeconds
        : std::max(1L, static_cast<long>(std::ceil(m_requestTimeoutMs / kMsPerSecond)));
    set(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond));
    set(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds));
    return first;
}

void TransportPolicy::applyTo(QNetworkRequest& request) const
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_caFile.isEmpty())
        ssl.addCaCertificates(QSslCertificate::fromPath(m_caFile, QSsl::Pem));
    request.setSslConfiguration(ssl);
    request.setTransferTimeout(m_requestTimeoutMs);
}

void TransportPolicy::limitTransfer(QNetworkReply* reply) const
{
    if (!reply)
        return;
    // With the reply as context, the timer's function is dropped if the reply is deleted first, so
    // it never reaches a freed reply. A reply that has already finished is left alone.
    QTimer::singleShot(m_requestTimeoutMs, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
}
