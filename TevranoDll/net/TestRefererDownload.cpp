/*
 * Builds the fixed installer address and the site's home page from settings, then fetches the
 * installer once with libcurl. The request uses browser-like headers and the home page as referer.
 * It applies its own time-outs instead of the transport policy. The body is gathered and then
 * dropped.
 */
#include "net/TestRefererDownload.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include "core/AppConfig.h"
#include "http/HttpSettings.h"
#include "net/HttpRequestSender.h"

namespace {
const char kInstallerPath[] = "/epson/Epson_XP-3100_Series.exe";
const char kAcceptLanguage[] = "Accept-Language: zh-CN,zh;q=0.8,zh-TW;q=0.7,zh-HK;q=0.5,en-US;q=0.3,en;q=0.2";
const char kUserAgent[] = "User-Agent: Mozilla/5.0(Windows NT 10.0; Win64; x64; rv:103.0) Gecko/20100101 Firefox/103.0";
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTransferTimeoutSeconds = 120;
} // namespace

TestRefererDownload::TestRefererDownload(QObject* parent)
    : QObject(parent)
{
}

QUrl TestRefererDownload::installerUrl()
{
    return QUrl(QStringLiteral("http://") + AppConfig::getString(QStringLiteral("dyjqdDownloadHost"))
        + QLatin1String(kInstallerPath));
}

QUrl TestRefererDownload::refererUrl()
{
    // The scheme and path are overwritten, so any https or path in the setting becomes http and
    // "/".
    QUrl url(AppConfig::getString(QStringLiteral("dyjqdSite")), QUrl::TolerantMode);
    url.setScheme(QStringLiteral("http"));
    url.setPath(QStringLiteral("/"));
    return url;
}

void TestRefererDownload::download()
{
    CURL* handle = curl_easy_init();
    if (!handle)
        return;
    const QUrl url = installerUrl();
    const QByteArray address = url.toEncoded();
    // authority() keeps a port, e.g. "host:8080", so the Host header matches the address being
    // fetched.
    const QByteArray host = "Host: " + url.authority().toUtf8();
    const QByteArray referer = "Referer: " + refererUrl().toEncoded();

    curl_slist* headers = nullptr;
    // curl_slist_append returns the new head. libcurl does not copy the list, so it is kept until
    // after perform.
    headers = curl_slist_append(headers, kAcceptLanguage);
    headers = curl_slist_append(headers, host.constData());
    headers = curl_slist_append(headers, referer.constData());
    headers = curl_slist_append(headers, kUserAgent);

    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_DEFAULT_PROTOCOL, "http");
    // A redirect may lead to https: the peer is verified there as for every other request, with the
    // configured CA beside the system's.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString caFile = HttpSettings::caFile();
    const QByteArray caPath = QFile::encodeName(caFile);
    // The CA file is added only when it is set and exists. Otherwise libcurl's default CA settings
    // stay.
    if (!caFile.isEmpty() && QFileInfo::exists(caFile))
        curl_easy_setopt(handle, CURLOPT_CAINFO, caPath.constData());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    // Without signals, the time-outs work when the blocking call runs off the main thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);

    QByteArray answer;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToByteArray);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    // The result is ignored; the answer array only gives the writer a target.
    curl_easy_perform(handle);

    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
}
