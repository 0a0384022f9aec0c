/*
 * Runs the driver query, the keyword search, the download report and the update report against
 * local services from TestServices, which add a fault per service and path and log every request
 * they get. initTestCase starts the services, libcurl and the HTTP client once; init clears the
 * faults before each test. Tests that change a config value set it back before their checks, since
 * a failed check returns at once and would leave it for the next test. runPath maps each path to
 * "ok", "failed" or "no answer", so the stall and peer tests can treat all four paths alike.
 */
#include "TestServices.h"
#include "TestSupport.h"

#include "http/TransportPolicy.h"
#include "JsonValue.h"
#include "net/DownloadInfo.h"
#include "net/HttpRequestSender.h"
#include "net/OwnResourceQueryTask.h"
#include "net/SyncDriver.h"
#include "QHttpClient.h"
#include "settings/InitManager.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <curl/curl.h>

namespace {
// How long a test waits for an answer before counting it as never given.
const int kAnswerWaitMs = TestSupport::waitMs();
// The time limit a service path has when the settings give none (the request and the driver query alike).
constexpr int kDefaultLimitMs = TransportPolicy::kDefaultRequestTimeoutMs;
// A stalled path that keeps to a limit of one second ends well before this; one that runs into the default
// cannot, even on a coarse timer that fires a little early.
constexpr int kConfiguredLimitEndMs = kDefaultLimitMs / 2;

QString itemName(int i)
{
    return QString("Driver %1").arg(i);
}

QString itemUrl(int i)
{
    return QString("http://127.0.0.23/drivers/d%1.zip").arg(i);
}

// Item i carries itemName(i) and itemUrl(i), so queryEnds can check each row against its index.
QJsonArray items(int count)
{
    QJsonArray data;
    for (int i = 0; i < count; ++i)
        data.append(QJsonObject {{"name", itemName(i)}, {"download_url", itemUrl(i)}});
    return data;
}

// Global because qInstallMessageHandler takes a plain function, which cannot capture a test
// object.
QStringList g_debugLines;
void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Only debug messages are kept, so the first line collected is the update report's result
    // line.
    if (type == QtDebugMsg)
        g_debugLines << message;
}
} // namespace

// What the driver query, the keyword search and the two reports send to the services, and how the answers end.
class DriverServiceTest : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase; its faults are cleared before each test, while its request log
    // is read through counts taken before a step.
    TestServices m_services;

    struct Outcome
    {
        QList<DownloadInfo> infos;
        // Every end signal appends here, so a task that sent two ends shows both, as in
        // "continuefinished", and fails the comparison.
        QString end; // "finished", "continue" or "failed <code>"
    };

    // Runs one of the paths to the driver service and the update host; "failed" when it reported a failure.
    QString runPath(const QString& path)
    {
        // Any failure code counts as "failed"; "finished" and "continue" both count as "ok".
        if (path == "query")
            return runQuery("HP").end.startsWith("failed") ? "failed" : "ok";
        if (path == "report") {
            // Reports nothing; ending at all is what counts.
            HttpRequestSender::reportDownloadInfo("{}");
            return "failed";
        }
        if (path == "keyword") {
            // Reset before sending, so an answer left from an earlier search cannot count for this
            // one.
            m_searchAnswered = false;
            HttpRequestSender::instance()->searchKeyword(
                "HP", this, SLOT(onSearchResultReceived(bool, QValue, QString)));
            if (!QTest::qWaitFor([this] { return m_searchAnswered; }, kAnswerWaitMs))
                return "no answer";
            return m_searchOk ? "ok" : "failed";
        }
        // The update report answers only through a debug line, so the handler is set before the
        // driver starts and put back however the wait ends.
        g_debugLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
        SyncDriver driver;
        driver.update("HP", "https://site2/", "http://dl/x.exe");
        const bool logged = QTest::qWaitFor([] { return !g_debugLines.isEmpty(); }, kAnswerWaitMs);
        qInstallMessageHandler(previous);
        if (!logged)
            return "no answer";
        return g_debugLines.first().startsWith("reply error:") ? "failed" : "ok";
    }

    // The lambdas capture outcome by reference and the task ends with this function, so only
    // signals sent before run() returns are counted.
    Outcome runQuery(const QString& name)
    {
        OwnResourceQueryTask task(name);
        Outcome outcome;
        connect(&task, &OwnResourceQueryTask::signalInfo, this, [&](DownloadInfo info) { outcome.infos << info; });
        connect(&task, &QBaseTask::signalFinished, this, [&] { outcome.end += "finished"; });
        connect(&task, &OwnResourceQueryTask::signalContinueSearch, this, [&] { outcome.end += "continue"; });
        connect(&task, &QBaseTask::signalFailed, this,
            [&](FailFlags flag) { outcome.end += QString("failed %1").arg(int(flag)); });
        task.run();
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_services.start(), qPrintable(m_services.errorString()));
        // libcurl needs its global set-up before the client makes any transfer, and
        // cleanupTestCase undoes it only after closing the client.
        curl_global_init(CURL_GLOBAL_ALL);
        // As the start-up registers it, for the queued keyword answer.
        qRegisterMetaType<Json::Value>("QValue");
        QHttpClient::Instance()->start(1);
        // As the start-up hands it over.
        HttpRequestSender::setSoftId(InitManager::instance()->softId());
    }
    void init()
    {
        // A fault left from the previous row would otherwise answer this one.
        QVERIFY(m_services.clearFaults());
        m_searchAnswered = false;
    }
    void cleanupTestCase()
    {
        QHttpClient::Instance()->close();
        curl_global_cleanup();
    }

    void queryEnds_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("end");
        // Wraps a body as a JSON answer; the service and path are added in queryEnds.
        auto reply = [](const QJsonValue& body) { return QJsonObject {{"kind", "json"}, {"body", body}}; };
        // Fewer than twenty usable rows ends with "continue"; twenty or more ends with "finished",
        // and rows past the twentieth are dropped, so 25 items give 20 rows.
        QTest::newRow("2 items") << reply(QJsonObject {{"code", 0}, {"data", items(2)}}) << 2 << "continue";
        QTest::newRow("20 items") << reply(QJsonObject {{"code", 0}, {"data", items(20)}}) << 20 << "finished";
        QTest::newRow("25 items") << reply(QJsonObject {{"code", 0}, {"data", items(25)}}) << 20 << "finished";
        // Every unusable answer, whether a bad code, a bad shape, no items or no JSON, ends with
        // failure code 8 and no rows.
        QTest::newRow("code 1") << reply(QJsonObject {{"code", 1}, {"data", items(2)}}) << 0 << "failed 8";
        QTest::newRow("data an object") << reply(QJsonObject {{"code", 0}, {"data", QJsonObject {{"a", 1}}}}) << 0
                                        << "failed 8";
        QTest::newRow("data empty") << reply(QJsonObject {{"code", 0}, {"data", QJsonArray()}}) << 0 << "failed 8";
        QTest::newRow("not JSON") << QJsonObject {{"kind", "badjson"}} << 0 << "failed 8";
        QTest::newRow("HTML error page") << QJsonObject {{"kind", "status"}, {"code", 500}} << 0 << "failed 8";
        QTest::newRow("wrong types") << QJsonObject {{"kind", "wrongtypes"}} << 0 << "failed 8";
        QTest::newRow("code a string") << reply(QJsonObject {{"code", "0"}, {"data", items(2)}}) << 0 << "failed 8";
        QTest::newRow("code missing") << reply(QJsonObject {{"data", items(2)}}) << 0 << "failed 8";
        QTest::newRow("data a string") << reply(QJsonObject {{"code", 0}, {"data", "[]"}}) << 0 << "failed 8";
        QTest::newRow("root an array") << reply(QJsonArray {1, 2}) << 0 << "failed 8";
        // Bad items are skipped one by one: of these three only the last is usable, and it is item
        // 0, so the order check still holds.
        QTest::newRow("items of wrong types") << reply(QJsonObject {{"code", 0},
            {"data",
                QJsonArray {QJsonObject {{"name", 5}, {"download_url", "http://a/b"}}, "text",
                    QJsonObject {{"name", itemName(0)}, {"download_url", itemUrl(0)}}}}})
                                              << 1 << "continue";
        // Rows are opened in the browser engine: only web addresses are downloads.
        auto item = [](const QString& name, const QString& url) {
            return QJsonObject {{"name", name}, {"download_url", url}};
        };
        // Of seven items only the two http addresses with a host remain: the script, file, rooted,
        // ftp and hostless ones are dropped.
        QTest::newRow("only web addresses") << reply(QJsonObject {{"code", 0},
            {"data",
                QJsonArray {item("Script", "javascript:alert(1)"), item(itemName(0), itemUrl(0)),
                    item("Local", "file:///etc/passwd"), item("Rooted", "/drivers/x.zip"),
                    item("Ftp", "ftp://127.0.0.23/drivers/x.zip"), item("Hostless", "http:///x.zip"),
                    item(itemName(1), itemUrl(1))}}})
                                            << 2 << "continue";
        // When filtering leaves nothing, the end is the same as for an empty list.
        QTest::newRow("no web address") << reply(QJsonObject {{"code", 0},
            {"data", QJsonArray {item("Script", "javascript:alert(1)"), item("Data", "data:text/html,x")}}})
                                        << 0 << "failed 8";
    }
    void queryEnds()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(int, rows);
        QFETCH(QString, end);
        fault.insert("service", "driverapi");
        fault.insert("path", "/api/Tevrano/query");
        QVERIFY(m_services.addFault(fault));
        const Outcome outcome = runQuery("HP LaserJet Pro M1136 MFP");
        QCOMPARE(outcome.infos.size(), rows);
        QCOMPARE(outcome.end, end);
        // The answer carries no size, so every row has size "0".
        for (const DownloadInfo& info : outcome.infos)
            QCOMPARE(info.size, QString("0"));
        // Rows come in the reply's order, the items beyond the twentieth left out.
        for (int i = 0; i < outcome.infos.size(); ++i) {
            QCOMPARE(outcome.infos[i].name, itemName(i));
            QCOMPARE(outcome.infos[i].url, QUrl(itemUrl(i)));
        }
    }

    // With no fault the services answer from their own catalogue: two rows, the first for the
    // sample model on the file host over http.
    void queryFindsTheSampleModelInTheCatalogue()
    {
        const Outcome outcome = runQuery("HP LaserJet Pro M1136 MFP");
        QCOMPARE(outcome.end, QString("continue"));
        QCOMPARE(outcome.infos.size(), 2);
        QVERIFY(outcome.infos[0].name.contains("M1136"));
        QCOMPARE(outcome.infos[0].url.host(), m_services.host("filehost"));
        QCOMPARE(outcome.infos[0].url.scheme(), QString("http"));
    }

    void longNameIsSentAsItsFirst2048Characters()
    {
        QString name;
        // Half the characters are 3 bytes in UTF-8, so 3000 characters make 6000 bytes; the cut
        // must fall at 2048 characters, not bytes.
        for (int i = 0; i < 3000; ++i)
            name += QChar(i % 2 ? QChar(0x9a71) : QChar('a' + i % 26)); // "驱" keeps the UTF-8 long
        runQuery(name);
        // Found by its content: the log line is written after the answer went out.
        auto sentNames = [this] {
            QStringList names;
            for (const QJsonObject& logged : m_services.requests("driverapi", "/api/Tevrano/query")) {
                const QJsonArray form = logged.value("form").toArray();
                // Only query requests with a single form field named "name" are taken.
                if (form.size() == 1 && form[0].toArray().at(0).toString() == "name")
                    names << form[0].toArray().at(1).toString();
            }
            return names;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sentNames().contains(name.left(2048)), TestSupport::waitMs());
    }

    void transferFailureIsCode9()
    {
        // Nothing listens on port 1, so the transfer itself fails.
        QVERIFY(m_services.setConfigValue("driverApiBase", "http://127.0.0.1:1/"));
        const Outcome outcome = runQuery("HP");
        // Set back before the comparison, which would otherwise return with the base left broken.
        QVERIFY(m_services.setConfigValue("driverApiBase", m_services.url("driverapi") + "/"));
        // A failed transfer is code 9, apart from the 8 of an answer that cannot be used.
        QCOMPARE(outcome.end, QString("failed 9"));
    }

    void keywordSearchSendsKeywordThenSoftId()
    {
        HttpRequestSender::instance()->searchKeyword("HP", this, SLOT(onSearchResultReceived(bool, QValue, QString)));
        QTRY_VERIFY_WITH_TIMEOUT(m_searchAnswered, TestSupport::waitMs());
        QVERIFY(m_searchOk);
        const QValue value = m_searchValue;
        QVERIFY(value.isArray());
        QVERIFY(value.size() > 0);
        // Each element's "keyword" is a text that holds an object whose "key" is the suggestion.
        QVERIFY(QJsonDocument::fromJson(value[0]["keyword"].asQString().toUtf8()).isObject());
        QVERIFY(QJsonDocument::fromJson(value[0]["keyword"].asQString().toUtf8())
                    .object()
                    .value("key")
                    .toString()
                    .contains("HP"));

        // The request is logged after the answer went out, so the test waits for it.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_services.requests("driverapi", "/api/search-keyword").size(), 1, TestSupport::waitMs());
        const QJsonArray params
            = m_services.requests("driverapi", "/api/search-keyword").first().value("params").toArray();
        QCOMPARE(params.size(), 2);
        // The keyword comes first and the soft id second.
        QCOMPARE(params[0].toArray().at(0).toString(), QString("keyword"));
        QCOMPARE(params[0].toArray().at(1).toString(), QString("HP"));
        QCOMPARE(params[1].toArray().at(0).toString(), QString("soft_id"));
        QCOMPARE(params[1].toArray().at(1).toString(), InitManager::instance()->softId());
    }

    void downloadReportCarriesDataAndSoftId()
    {
        const QString json = R"({"key":"HP 驱动","referer":"https://site/page","url":"http://x/y.exe"})";
        HttpRequestSender::reportDownloadInfo(json);
        QTRY_COMPARE_WITH_TIMEOUT(m_services.requests("driverapi", "/api/infoWrite").size(), 1, TestSupport::waitMs());
        const QJsonArray form = m_services.requests("driverapi", "/api/infoWrite").first().value("form").toArray();
        QCOMPARE(form.size(), 2);
        QCOMPARE(form[0].toArray().at(0).toString(), QString("data"));
        // The JSON text goes out unchanged as the "data" field, and the soft id as "fname".
        QCOMPARE(form[0].toArray().at(1).toString(), json);
        QCOMPARE(form[1].toArray().at(0).toString(), QString("fname"));
        QCOMPARE(form[1].toArray().at(1).toString(), InitManager::instance()->softId());
    }

    void writeToByteArrayReturnsTheByteCount()
    {
        QByteArray target;
        char data[] = "abcdef";
        // Like a libcurl write callback, it appends size × count bytes and returns that count: 1 ×
        // 6 and 2 × 3 both give 6.
        QCOMPARE(writeToByteArray(data, 1, 6, &target), size_t(6));
        QCOMPARE(writeToByteArray(data, 2, 3, &target), size_t(6));
        QCOMPARE(target, QByteArray("abcdefabcdef"));
        // A null target or null data takes nothing and returns 0, which libcurl treats as a failed
        // write and so ends the transfer.
        QCOMPARE(writeToByteArray(data, 1, 6, nullptr), size_t(0));
        QCOMPARE(writeToByteArray(nullptr, 1, 6, &target), size_t(0));
    }

    void updateReportCarriesTheCredential_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::addColumn<QString>("debugPrefix");
        QTest::newRow("trusted CA") << true << "sync driver info result:";
        QTest::newRow("unknown CA") << false << "reply error:";
    }
    void updateReportCarriesTheCredential()
    {
        QFETCH(bool, trust);
        QFETCH(QString, debugPrefix);
        // Without the CA file the update service's certificate is unknown, so the report must fail
        // before any request is sent.
        QVERIFY(m_services.setConfigValue("caFile", trust ? m_services.caFile() : QString()));
        // The request log only grows, so the count before the report shows whether this one
        // arrived.
        const int before = m_services.requests("updateapi").size();
        g_debugLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
        SyncDriver driver;
        driver.update(QString::fromUtf8("HP 驱动"), "https://site2/", "http://dl/x.exe");
        const bool logged = QTest::qWaitFor([] { return !g_debugLines.isEmpty(); }, TestSupport::waitMs());
        qInstallMessageHandler(previous);
        // Set back before the checks, which may return early.
        QVERIFY(m_services.setConfigValue("caFile", m_services.caFile()));
        QVERIFY(logged);
        QVERIFY2(g_debugLines.first().startsWith(debugPrefix), qPrintable(g_debugLines.first()));
        if (!trust) {
            // The certificate was refused, so no request reached the update service.
            QCOMPARE(m_services.requests("updateapi").size(), before);
            return;
        }
        QVERIFY(g_debugLines.first().contains("success"));
        QTRY_COMPARE_WITH_TIMEOUT(m_services.requests("updateapi").size(), before + 1, TestSupport::waitMs());
        const QJsonObject request = m_services.requests("updateapi").last();
        const QJsonObject headers = request.value("headers").toObject();
        // The credential header name and value come from the services, which check them.
        QCOMPARE(headers.value(m_services.updateCredentialName()).toString(), m_services.updateCredentialValue());
        QCOMPARE(headers.value("Content-Type").toString(), QString("application/json"));
        QCOMPARE(request.value("status").toInt(), 200);
    }

    void everyPathEndsAStalledTransfer_data()
    {
        QTest::addColumn<QString>("path");
        // The setting that limits the path; the other one is set past the default, so only this one can end it.
        QTest::addColumn<QString>("limit");
        QTest::newRow("driver query") << "query" << "driverQueryTimeout";
        QTest::newRow("download report") << "report" << "requestTimeout";
        QTest::newRow("keyword search") << "keyword" << "requestTimeout";
        QTest::newRow("update report") << "update" << "requestTimeout";
    }
    void everyPathEndsAStalledTransfer()
    {
        QFETCH(QString, path);
        QFETCH(QString, limit);
        const QString service = path == "update" ? "updateapi" : "driverapi";
        // The service holds every answer until the test lets it go, so only a time limit can end it: the configured
        // one of a second, or the built-in default that a path ignoring the settings falls back on. A path that
        // ends long before that default could have ended it kept to its setting.
        const int pastTheDefault = 2 * kDefaultLimitMs / 1000;
        // The stall holds every answer from this service for HeldSeconds, longer than any limit in
        // play.
        QVERIFY(m_services.addFault({{"service", service}, {"kind", "stall"}, {"seconds", TestServices::HeldSeconds}}));
        QVERIFY(m_services.setConfigValue("driverQueryTimeout", limit == "driverQueryTimeout" ? 1 : pastTheDefault));
        QVERIFY(m_services.setConfigValue("requestTimeout", limit == "requestTimeout" ? 1 : pastTheDefault));
        QElapsedTimer timer;
        timer.start();
        const QString end = runPath(path);
        const qint64 elapsed = timer.elapsed();
        // Limits and stalls are reset before the checks, so a failed check does not leave later
        // tests held.
        QVERIFY(m_services.setConfigValue("driverQueryTimeout", 30));
        QVERIFY(m_services.setConfigValue("requestTimeout", 30));
        QVERIFY(m_services.releaseStalls());
        QCOMPARE(end, QString("failed"));
        // With a one-second limit the path ends near a second, well under half the default.
        QVERIFY2(elapsed < kConfiguredLimitEndMs,
            qPrintable(QStringLiteral("the path ended after %1 ms, as late as the default limit").arg(elapsed)));
    }

    void everyPathVerifiesItsPeer_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("peer");
        // Each of the four paths gets all three kinds of peer, twelve rows in all.
        for (const QString& path : QStringList {"query", "report", "keyword", "update"}) {
            QTest::newRow(qPrintable(path + ", unknown CA")) << path << "unknown CA";
            // The address written another way, which the server's certificate does not name.
            QTest::newRow(qPrintable(path + ", host name")) << path << "host name";
            QTest::newRow(qPrintable(path + ", trusted")) << path << "trusted";
        }
    }
    void everyPathVerifiesItsPeer()
    {
        QFETCH(QString, path);
        QFETCH(QString, peer);
        // Every path is pointed at an https service, which answers what it does not know with 404. Each kind of
        // peer has an address of its own: Qt network keeps a host's connection settings for later requests.
        const QString service = peer == "unknown CA" ? "drvsky" : "updateapi";
        QUrl base(m_services.url(service));
        if (peer == "host name")
            base.setHost("::ffff:" + base.host());
        QVERIFY(m_services.setConfigValue("caFile", peer == "unknown CA" ? QString() : m_services.caFile()));
        // The driver base ends in a slash and the update base does not, matching the values they
        // are reset to below.
        QVERIFY(m_services.setConfigValue(path == "update" ? "updateApiBase" : "driverApiBase",
            base.toString() + (path == "update" ? "" : "/")));
        const int requestsBefore = m_services.requests(service).size();
        // Counts connections that closed without sending a request, as a refused handshake does.
        const int refusedBefore = m_services.connectionsWithoutRequest(service);
        runPath(path);
        QVERIFY(m_services.setConfigValue("caFile", m_services.caFile()));
        QVERIFY(m_services.setConfigValue("driverApiBase", m_services.url("driverapi") + "/"));
        QVERIFY(m_services.setConfigValue("updateApiBase", m_services.url("updateapi")));
        if (peer == "trusted") {
            // A trusted peer gets its request even though the service answers 404.
            QTRY_COMPARE_WITH_TIMEOUT(m_services.requests(service).size(), requestsBefore + 1, TestSupport::waitMs());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(
                m_services.connectionsWithoutRequest(service) > refusedBefore, TestSupport::waitMs());
            // A refused peer opened a connection but sent no request.
            QCOMPARE(m_services.requests(service).size(), requestsBefore);
        }
    }

public slots:
    // The answer arrives through the queued connection set up by searchKeyword.
    void onSearchResultReceived(bool ok, const QValue& value, const QString&)
    {
        m_searchOk = ok;
        m_searchValue = value;
        // Set last, after the result and value it stands for.
        m_searchAnswered = true;
    }

private:
    bool m_searchOk = false;
    // Reset in init and before each keyword search in runPath.
    bool m_searchAnswered = false;
    QValue m_searchValue;
};

QTEST_MAIN(DriverServiceTest)
#include "tst_driverservice.moc"
