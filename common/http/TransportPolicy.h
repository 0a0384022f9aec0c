#pragma once

#include <QString>

#include <curl/curl.h>

class QNetworkReply;
class QNetworkRequest;

// How every network path of the programs reaches its peers, whether over libcurl or Qt network: certificates
// and host names are always verified, against the system's authorities and the CA file of the settings; no
// connection attempt and no transfer may hang for ever.
class TransportPolicy
{
public:
    enum class Kind {
        // A request and its answer: ends when nothing moves for requestTimeout.
        Request,
        // A file download: ends when it moves less than 1 byte per second for 5 seconds.
        Download,
    };

    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kDownloadStallSeconds = 5;
    static constexpr int kDefaultRequestTimeoutMs = 30000;

    // The policy as the settings give it now ("caFile", "requestTimeout" in seconds).
    static TransportPolicy current();

    // An existing CA file in PEM form, or empty: then the system's authorities alone are trusted.
    QString caFile() const { return m_caFile; }
    int requestTimeoutMs() const { return m_requestTimeoutMs; }

    // libcurl: verification, CA file, connect time-out, stall limit and no signals. totalMs is the overall limit
    // of the transfer (0: none); service requests pass requestTimeoutMs(). Returns the first failing option's code.
    CURLcode applyTo(CURL* handle, Kind kind, int totalMs = 0) const;
    // Qt network: verification with the CA file added to the trusted authorities, and the stall limit as the
    // request's transfer time-out.
    void applyTo(QNetworkRequest& request) const;
    // Qt network has no overall limit of its own: aborts the reply once requestTimeout has passed.
    void limitTransfer(QNetworkReply* reply) const;

private:
    QString m_caFile;
    int m_requestTimeoutMs = kDefaultRequestTimeoutMs;
};
