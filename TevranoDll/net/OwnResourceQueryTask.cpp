/*
 * Sends one blocking multipart POST of a model name to the driver service's query path and turns
 * the JSON reply into DownloadInfo rows, emitting each row as it is accepted. run sets up the
 * transfer with the shared post options and writer. It then hands the collected body to
 * parseReply, which chooses which of the three end signals goes out.
 */
#include "net/OwnResourceQueryTask.h"

#include "http/HttpSettings.h"
#include "JsonReader.h"
#include "JsonValue.h"
#include "net/HttpRequestSender.h"

#include <curl/curl.h>

namespace {
constexpr int kMaxNameCharacters = 2048;
constexpr int kMaxRows = 20;
constexpr int kMsPerSecond = 1000;
const char kQueryPath[] = "api/Tevrano/query";

// The first 2048 characters, without cutting a surrogate pair in half.
QString clippedName(const QString& name)
{
    // Example: with 2050 characters and a high surrogate at index 2047, the first 2047 are kept,
    // so no lone half of a pair is left at the end.
    if (name.size() <= kMaxNameCharacters)
        return name;
    int length = kMaxNameCharacters;
    if (name.at(length - 1).isHighSurrogate())
        --length;
    return name.left(length);
}

bool isIntegralZero(const Json::Value& code)
{
    // Accepts 0 in any numeric form, e.g. 0 or 0.0. A string "0", null or a missing code fails.
    return code.isNumeric() && code.asDouble() == 0.0;
}
} // namespace

OwnResourceQueryTask::OwnResourceQueryTask(const QString& name, QObject* parent)
    : QBaseTask(parent)
    , m_name(name)
{
}

void OwnResourceQueryTask::run()
{
    CURL* handle = curl_easy_init();
    if (!handle) {
        emit signalFailed(TransferFailed);
        return;
    }
    setServicePostOptions(handle, HttpSettings::driverApiBase() + QLatin1String(kQueryPath),
        HttpSettings::driverQueryTimeout() * kMsPerSecond);

    curl_mime* mime = curl_mime_init(handle);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "name");
    const QByteArray name = clippedName(m_name).toUtf8();
    curl_mime_data(part, name.constData(), CURL_ZERO_TERMINATED);

    // Cleared so that a second run does not append its body to the previous reply.
    m_reply.clear();
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToByteArray);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &m_reply);
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
    const CURLcode result = curl_easy_perform(handle);
    curl_mime_free(mime);
    // A transport failure ends as TransferFailed. A reply that arrives but cannot be used ends as
    // NoResult in parseReply.
    if (result != CURLE_OK)
        emit signalFailed(TransferFailed);
    else
        parseReply(m_reply);
    curl_easy_cleanup(handle);
}

void OwnResourceQueryTask::parseReply(const QByteArray& body)
{
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(body, root, true) || !root.isObject()) {
        emit signalFailed(NoResult);
        return;
    }
    // A "code" or "data" of another type is an unusable reply, not a success.
    if (!isIntegralZero(root["code"])) {
        emit signalFailed(NoResult);
        return;
    }
    const Json::Value& data = root["data"];
    if (!data.isArray()) {
        emit signalFailed(NoResult);
        return;
    }
    for (unsigned int i = 0; i < data.size(); ++i) {
        const Json::Value& item = data[i];
        // A row missing either string field is skipped; it does not fail the whole reply.
        if (!item["name"].isString() || !item["download_url"].isString())
            continue;
        const DownloadInfo info {
            item["name"].asQString(), QStringLiteral("0"), QUrl(item["download_url"].asQString(), QUrl::TolerantMode)};
        // Only a web address is a download; the rows are opened in the browser engine.
        if (!isWebAddress(info.url))
            continue;
        m_infos.append(info);
        emit signalInfo(info);
        // At the twentieth accepted row the rest of the array is not read. The task then ends as
        // finished instead of asking the other sources to continue.
        if (m_infos.size() == kMaxRows)
            break;
    }
    if (m_infos.isEmpty())
        emit signalFailed(NoResult);
    else if (m_infos.size() == kMaxRows)
        emit signalFinished();
    else
        emit signalContinueSearch();
}
