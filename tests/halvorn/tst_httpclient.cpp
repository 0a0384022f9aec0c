/*
 * Drives the library's HTTP client, a singleton started in initTestCase, against LocalHttpServer.
 * Each test checks what arrives at the server and what reaches a ReplyCollector. A test builds an
 * HRequest through request(), passes it to addRequest, and then polls the collector's counters
 * with QTRY so the event loop runs until the queued signal lands. init resets the recorded
 * requests and the reply before every test. Tests that write the TEVRANO_CONFIG file remove it
 * after their reply. closeAnswersOpenRequestsOnce closes the client and starts it again, leaving
 * it running for later tests.
 */
#include "HRequest.h"
#include "JsonReader.h"
#include "QHttpClient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <memory>

namespace {
// Ends in '?', and the expected target shows the parameters follow it directly with no second '?'.
const QString kKeywordPath = QStringLiteral("api/search-keyword?");
} // namespace

// Receives replies the way the pages do: on the GUI thread, connected queued by signature text.
class ReplyCollector : public QObject
{
    Q_OBJECT
public:
    // Separate counters let a test check which of the two signals fired and that it fired exactly
    // once.
    int jsonCount = 0;
    int bytesCount = 0;
    // Shared by both slots, so they hold whatever the last signal delivered.
    bool ok = false;
    QValue value;
    QByteArray data;
    QString message;
    // Recorded by the JSON slot only; tests compare it with the test thread to show the queued
    // connection delivered on the GUI thread.
    QThread* thread = nullptr;

    // String-based connects fail at run time when the signature text does not match; a failing
    // QVERIFY returns from listen only, but the failure is still recorded for the running test.
    void listen(HRequest* request)
    {
        QVERIFY(connect(request, SIGNAL(jsonFinished(bool, const QValue&, const QString&)), this,
                        SLOT(onSearchResultReceived(bool, const QValue&, const QString&)), Qt::QueuedConnection));
        QVERIFY(connect(request, SIGNAL(bytesFinished(bool, const QByteArray&, const QString&)), this,
                        SLOT(onBytes(bool, const QByteArray&, const QString&)), Qt::QueuedConnection));
    }

public slots:
    void onSearchResultReceived(bool okArg, const QValue& valueArg, const QString& messageArg)
    {
        ++jsonCount;
        ok = okArg;
        value = valueArg;
        message = messageArg;
        thread = QThread::currentThread();
    }
    void onBytes(bool okArg, const QByteArray& dataArg, const QString& messageArg)
    {
        ++bytesCount;
        ok = okArg;
        data = dataArg;
        message = messageArg;
    }
};

// The library's HTTP client against a small server on the loopback address.
class HttpClientTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    LocalHttpServer server;

    // The request has no Qt parent and is owned through the shared pointer; the collector is
    // connected before the pointer is returned, so no reply can arrive unobserved.
    std::shared_ptr<HRequest> request(const QString& url, ReplyCollector& collector)
    {
        auto r = std::make_shared<HRequest>(nullptr);
        r->setUrl(url);
        collector.listen(r.get());
        return r;
    }

    // A test CA and a server certificate for 127.0.0.1 signed by it, made now with openssl; false when openssl
    // is not there.
    bool makeCertificate(QSslCertificate& certificate, QSslKey& key, QString& caPath)
    {
        // Without openssl on the path, the caller skips its test.
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            return false;
        const QString d = dir.path() + QLatin1Char('/');
        // Set before any step, because the first step writes the authority certificate to this
        // output path.
        caPath = d + QStringLiteral("ca.pem");
        // Three runs: a self-signed authority valid for one day, a fresh server key with a signing
        // request, and the authority signing that request with the extension read from ext.cnf.
        const QList<QStringList> steps {
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out", caPath, "-days", "1",
              "-subj", "/CN=Tevrano Test CA" },
            { "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out", d + "server.csr", "-subj",
              "/CN=127.0.0.1" },
            { "x509", "-req", "-in", d + "server.csr", "-CA", caPath, "-CAkey", d + "ca.key", "-CAcreateserial", "-out",
              d + "server.pem", "-days", "1", "-extfile", d + "ext.cnf" },
        };
        // Gives the server certificate an IP entry for the loopback address the URLs use; it must
        // exist before the third step reads it.
        if (!TestSupport::writeFile(d + "ext.cnf", "subjectAltName=IP:127.0.0.1\n"))
            return false;
        for (const QStringList& args : steps) {
            QProcess p;
            p.start(openssl, args);
            // A run that times out or exits nonzero stops the whole build.
            if (!p.waitForFinished(TestSupport::waitMs()) || p.exitCode() != 0)
                return false;
        }
        const auto certs = QSslCertificate::fromPath(d + "server.pem");
        if (certs.isEmpty())
            return false;
        certificate = certs.first();
        // The key is read as an RSA key; a null key means it could not be read, and the function
        // reports false.
        key = QSslKey(TestSupport::readFile(d + "server.key"), QSsl::Rsa);
        return !key.isNull();
    }

private slots:
    void initTestCase()
    {
        // Both names are registered so that queued, string-named connections can copy the JSON
        // value across threads.
        qRegisterMetaType<Json::Value>("Json::Value");
        qRegisterMetaType<QValue>("QValue");
        // No CA file unless a test writes one.
        qputenv("TEVRANO_CONFIG", QFile::encodeName(dir.path() + QStringLiteral("/config.json")));
        QVERIFY(server.listenLocal());
        // Started once for all tests and closed in cleanupTestCase.
        QHttpClient::Instance()->start(1);
    }
    void cleanupTestCase() { QHttpClient::Instance()->close(); }
    void init()
    {
        server.requests.clear();
        // The default answer is 200 with an empty array; calling reply also clears any hang left
        // by the previous test.
        server.reply(200, "[]");
    }

    void getSendsParametersInCallOrder()
    {
        // The reply is an array holding one object whose keyword field is a string that itself
        // contains JSON; the last lines parse that string separately.
        server.reply(200, "[{\"keyword\":\"{\\\"key\\\":\\\"HP LaserJet\\\"}\"}]");
        ReplyCollector collector;
        auto r = request(server.baseUrl() + kKeywordPath, collector);
        // 0 here gives GET, as the method check below expects; postSendsAFormBody uses 1 for POST.
        r->setHttpType(0);
        // A space, '+', '&', '=' and non-ASCII text; the expected target shows UTF-8
        // percent-encoding, with the space sent as %20 rather than '+'.
        r->appendParam(QStringLiteral("keyword"), QStringLiteral("HP 1020+&=驱动"));
        r->appendParam(QStringLiteral("soft_id"), QStringLiteral("tevrano_win"));
        QHttpClient::Instance()->addRequest(r);
        // Dropping the test's pointer checks that the client keeps the request alive until it has
        // answered.
        r.reset();
        QTRY_COMPARE_WITH_TIMEOUT(collector.jsonCount, 1, TestSupport::waitMs());
        QVERIFY(collector.ok);
        QCOMPARE(collector.thread, QThread::currentThread());
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].method, QByteArray("GET"));
        QCOMPARE(server.requests[0].target,
                 QByteArray("/api/search-keyword?keyword=HP%201020%2B%26%3D%E9%A9%B1%E5%8A%A8&soft_id=tevrano_win"));
        QVERIFY(collector.value.isArray());
        QCOMPARE(collector.value.size(), 1u);
        Json::Value inner;
        // The inner JSON is read from the string field with strict parsing.
        QVERIFY(Json::Reader().parse(collector.value[0]["keyword"].asQString(), inner, true));
        QCOMPARE(inner["key"].asQString(), QStringLiteral("HP LaserJet"));
    }

    void postSendsAFormBody()
    {
        ReplyCollector collector;
        auto r = request(server.baseUrl() + QStringLiteral("api/form"), collector);
        r->setHttpType(1);
        r->appendParam(QStringLiteral("b"), QStringLiteral("x y"));
        r->appendParam(QStringLiteral("a"), QStringLiteral("1"));
        QHttpClient::Instance()->addRequest(r);
        QTRY_COMPARE_WITH_TIMEOUT(collector.jsonCount, 1, TestSupport::waitMs());
        QCOMPARE(server.requests[0].method, QByteArray("POST"));
        QCOMPARE(server.requests[0].target, QByteArray("/api/form"));
        // The form body keeps call order (b before a) and encodes the space as %20.
        QCOMPARE(server.requests[0].body, QByteArray("b=x%20y&a=1"));
        QCOMPARE(server.requests[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    }

    // The value column is the expected compact text of the delivered value; a message of "*" means
    // any non-empty message.
    void repliesWithJson_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << true << "[1,2]" << "";
        QTest::newRow("plain object") << 200 << QByteArray("{\"a\":1}") << true << "{\"a\":1}" << "";
        // A code-0 envelope delivers only its data member as the value.
        QTest::newRow("envelope") << 200 << QByteArray("{\"code\":0,\"data\":[\"x\"],\"msg\":\"\"}") << true << "[\"x\"]" << "";
        // A nonzero code fails, delivers null, and passes msg on as the message.
        QTest::newRow("envelope refusal") << 200 << QByteArray("{\"code\":3,\"msg\":\"bad soft_id\"}") << false << "null"
                                          << "bad soft_id";
        // A code given as text is not taken as success, although the data member is still
        // delivered.
        QTest::newRow("envelope with text code") << 200 << QByteArray("{\"code\":\"0\",\"data\":[]}") << false << "[]" << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << false << "null" << "*";
        // A non-2xx status fails with a null value even when the body is valid JSON, and, in the
        // next row, even when it is a success envelope.
        QTest::newRow("server error") << 500 << QByteArray("[1]") << false << "null" << "*";
        QTest::newRow("not found") << 404 << QByteArray("{\"code\":0,\"data\":[]}") << false << "null" << "*";
    }
    void repliesWithJson()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, value);
        QFETCH(QString, message);
        server.reply(status, body);
        ReplyCollector collector;
        QHttpClient::Instance()->addRequest(request(server.baseUrl() + QStringLiteral("api/x"), collector));
        QTRY_COMPARE_WITH_TIMEOUT(collector.jsonCount, 1, TestSupport::waitMs());
        // A JSON-typed request must never also emit the bytes signal.
        QCOMPARE(collector.bytesCount, 0);
        QCOMPARE(collector.ok, ok);
        QCOMPARE(collector.value.toQString(false), value);
        if (message == QLatin1String("*"))
            QVERIFY(!collector.message.isEmpty());
        else
            QCOMPARE(collector.message, message);
    }

    void repliesWithRawBytes()
    {
        // The explicit length of 10 keeps the leading zero byte, which a plain char-pointer
        // constructor would stop at.
        const QByteArray payload("\x00\x01\xffpayload", 10);
        server.reply(200, payload, "application/octet-stream");
        ReplyCollector collector;
        auto r = request(server.baseUrl() + QStringLiteral("m.php?"), collector);
        r->appendParam(QStringLiteral("m"), QStringLiteral("x"));
        // 1 switches the request to the raw-bytes signal, as the counter checks below expect.
        r->setResultType(1);
        QHttpClient::Instance()->addRequest(r);
        QTRY_COMPARE_WITH_TIMEOUT(collector.bytesCount, 1, TestSupport::waitMs());
        QCOMPARE(collector.jsonCount, 0);
        QVERIFY(collector.ok);
        QCOMPARE(collector.data, payload);
        // As with kKeywordPath, a URL ending in '?' gets its parameter appended directly.
        QCOMPARE(server.requests[0].target, QByteArray("/m.php?m=x"));
    }

    void getAddsParametersToAQueryAlreadyInTheUrl()
    {
        ReplyCollector collector;
        auto r = request(server.baseUrl() + QStringLiteral("api/x?a=1"), collector);
        r->appendParam(QStringLiteral("b"), QStringLiteral("2 3"));
        QHttpClient::Instance()->addRequest(r);
        QTRY_COMPARE_WITH_TIMEOUT(collector.jsonCount, 1, TestSupport::waitMs());
        // The query already in the URL is kept, and the new parameter is joined to it with '&'.
        QCOMPARE(server.requests[0].target, QByteArray("/api/x?a=1&b=2%203"));
    }

    void refusedConnectionFails()
    {
        // Listening and then closing gives a port that was just free and now has no listener, so
        // the connection is refused.
        LocalHttpServer closed;
        QVERIFY(closed.listenLocal());
        const QString url = closed.baseUrl();
        closed.close();
        ReplyCollector collector;
        QHttpClient::Instance()->addRequest(request(url, collector));
        QTRY_COMPARE_WITH_TIMEOUT(collector.jsonCount, 1, TestSupport::waitMs());
        QVERIFY(!collector.ok);
        QVERIFY(!collector.message.isEmpty());
    }

    void refusesUrlsThatAreNotHttp()
    {
        ReplyCollector collector;
        // A non-http scheme fails and delivers a null value.
        QHttpClient::Instance()->addRequest(request(QStringLiteral("file:///etc/passwd"), collector));
        QTRY_COMPARE_WITH_TIMEOUT(collector.jsonCount, 1, TestSupport::waitMs());
        QVERIFY(!collector.ok);
        QVERIFY(collector.value.isNull());
    }

    void stalledTransferEndsInAFailure()
    {
        // The server records the request but never answers, so only the client's time-out can end
        // it.
        server.hang();
        // The programs' request time-out, shortened through the settings instead of waited for.
        QVERIFY(TestSupport::writeFile(qEnvironmentVariable("TEVRANO_CONFIG"), "{\"requestTimeout\": 0.2}"));
        ReplyCollector collector;
        QHttpClient::Instance()->addRequest(request(server.baseUrl() + QStringLiteral("api/stall"), collector));
        QTRY_COMPARE_WITH_TIMEOUT(collector.jsonCount, 1, TestSupport::waitMs());
        // Removed after the reply so later tests run without settings.
        QFile::remove(qEnvironmentVariable("TEVRANO_CONFIG"));
        QVERIFY(!collector.ok);
        QVERIFY(!collector.message.isEmpty());
    }

    void closeAnswersOpenRequestsOnce()
    {
        server.hang();
        ReplyCollector collector;
        QHttpClient::Instance()->addRequest(request(server.baseUrl() + QStringLiteral("api/slow"), collector));
        // Waiting for the server to record the request ensures close happens while the request is
        // in flight.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, TestSupport::waitMs());
        QHttpClient::Instance()->close();
        // isRunning is already false when close returns.
        QVERIFY(!QHttpClient::Instance()->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(collector.jsonCount, 1, TestSupport::waitMs());
        QVERIFY(!collector.ok);

        // A request added while closed replies at once, with a failure.
        ReplyCollector late;
        QHttpClient::Instance()->addRequest(request(server.baseUrl(), late));
        QTRY_COMPARE_WITH_TIMEOUT(late.jsonCount, 1, TestSupport::waitMs());
        QVERIFY(!late.ok);
        // The count is still 1, which shows the late request never reached the server.
        QCOMPARE(server.requests.size(), 1);

        QHttpClient::Instance()->start(1);
        // Checked straight after the restart: the request failed by close has not been answered a
        // second time.
        QCOMPARE(collector.jsonCount, 1);
    }

    void verifiesTlsPeersWithTheConfiguredAuthority()
    {
        QSslCertificate certificate;
        QSslKey key;
        QString caPath;
        // The test is skipped rather than failed when the certificate cannot be made.
        if (!makeCertificate(certificate, key, caPath))
            QSKIP("openssl could not make a test certificate");
        // Two servers, so that no connection or session of one attempt is reused by the other.
        LocalHttpServer untrustedServer, trustedServer;
        // Both servers use the same certificate and reply, so the only difference between the two
        // attempts is the configured authority.
        for (LocalHttpServer* server : { &untrustedServer, &trustedServer }) {
            server->setTls(certificate, key);
            QVERIFY(server->listenLocal());
            server->reply(200, "{\"secure\":true}");
        }

        ReplyCollector untrusted;
        // With no authority configured, the self-signed chain is rejected.
        QHttpClient::Instance()->addRequest(request(untrustedServer.baseUrl() + QStringLiteral("api/x"), untrusted));
        QTRY_COMPARE_WITH_TIMEOUT(untrusted.jsonCount, 1, TestSupport::waitMs());
        QVERIFY(!untrusted.ok);
        // No HTTP request was recorded, so the refusal happened during the handshake.
        QVERIFY(untrustedServer.requests.isEmpty());

        // Naming the authority file in the settings is what makes the second attempt succeed.
        QVERIFY(TestSupport::writeFile(qEnvironmentVariable("TEVRANO_CONFIG"),
                                       QByteArray("{\"caFile\":\"") + caPath.toUtf8() + "\"}"));
        ReplyCollector trusted;
        QHttpClient::Instance()->addRequest(request(trustedServer.baseUrl() + QStringLiteral("api/x"), trusted));
        QTRY_COMPARE_WITH_TIMEOUT(trusted.jsonCount, 1, TestSupport::waitMs());
        QFile::remove(qEnvironmentVariable("TEVRANO_CONFIG"));
        // On failure the client's message is printed.
        QVERIFY2(trusted.ok, qPrintable(trusted.message));
        QCOMPARE(trusted.value["secure"].asBool(), true);
    }
};

// Factory used by main, which takes ownership of the returned object.
QObject* createHttpClientTest()
{
    return new HttpClientTest;
}

#include "tst_httpclient.moc"
