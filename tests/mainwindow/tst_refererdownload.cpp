// The fetch of a fixed installer from the second driver site's download host, as a browser coming from the
// site sends it, with the peer verified where a redirect leads to https.
#include <atomic>
#include <thread>

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <curl/curl.h>

#include "net/TestRefererDownload.h"
#include "TestServices.h"
#include "TestSupport.h"

namespace {
// One timeout serves both the wait for the worker thread and the polling of the service logs.
const int kWaitMs = TestSupport::waitMs();

// Answers every request with a redirect to one address.
class Redirector : public QTcpServer
{
public:
    explicit Redirector(const QString& target)
        : m_target(target)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // A single newConnection signal can stand for several queued connections, so all of
            // them are taken here.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The redirect is written only once the data read contains the blank line that
                    // ends the request headers.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // Content-Length 0 and Connection: close tell the client there is no body to
                    // wait for on this socket.
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_target.toUtf8()
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                // Each socket deletes itself once the peer or the server closes it.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    QString m_target;
};

// Runs the blocking fetch beside the test's event loop, which serves the redirector meanwhile.
bool downloadWhileServing()
{
    // The flag is atomic because the worker thread writes it while the main thread's wait
    // predicate reads it.
    std::atomic<bool> done {false};
    std::thread worker([&done] {
        TestRefererDownload fetch;
        fetch.download();
        done = true;
    });
    // qWaitFor keeps the main thread's event loop running, and the Redirector answers its sockets
    // there. Joining straight away would block that loop and leave the redirect unanswered. The
    // result is false on timeout, but join still waits for the worker to finish.
    const bool ended = QTest::qWaitFor([&done] { return done.load(); }, kWaitMs);
    worker.join();
    return ended;
}
} // namespace

class TestRefererDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fetchCarriesBrowserHeaders();
    void redirectToHttpsVerifiesPeer_data();
    void redirectToHttpsVerifiesPeer();
};

void TestRefererDownloadTest::initTestCase()
{
    // libcurl's global state is set up once before any test fetches and released after the last
    // one.
    curl_global_init(CURL_GLOBAL_ALL);
}

void TestRefererDownloadTest::cleanupTestCase()
{
    curl_global_cleanup();
}

void TestRefererDownloadTest::fetchCarriesBrowserHeaders()
{
    TestServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    const QUrl downloadHost(services.url(QStringLiteral("dyjqddown")));
    const QUrl site(services.url(QStringLiteral("dyjqd")));
    QVERIFY(services.setConfigValue(QStringLiteral("dyjqdDownloadHost"), downloadHost.authority()));
    // The site is stored with a trailing slash, and that slash reappears in the expected Referer.
    QVERIFY(services.setConfigValue(QStringLiteral("dyjqdSite"), site.toString() + QStringLiteral("/")));

    // The installer address is the configured download host followed by a fixed path.
    QCOMPARE(TestRefererDownload::installerUrl().toString(),
        downloadHost.toString() + QStringLiteral("/epson/Epson_XP-3100_Series.exe"));
    QVERIFY(downloadWhileServing());

    // Waits for the log line instead of taking it as written when the download call has returned.
    QTRY_COMPARE_WITH_TIMEOUT(services.requests(QStringLiteral("dyjqddown")).size(), 1, kWaitMs);
    const QList<QJsonObject> requests = services.requests(QStringLiteral("dyjqddown"));
    const QJsonObject request = requests.first();
    QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/epson/Epson_XP-3100_Series.exe"));
    QCOMPARE(request.value(QStringLiteral("status")).toInt(), 200);
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("Host")).toString(), downloadHost.authority());
    // The Referer always uses http with the site's host and port, whatever scheme the services
    // themselves were given.
    QCOMPARE(headers.value(QStringLiteral("Referer")).toString(), QStringLiteral("http://%1/").arg(site.authority()));
    QCOMPARE(headers.value(QStringLiteral("Accept-Language")).toString(),
        QStringLiteral("zh-CN,zh;q=0.8,zh-TW;q=0.7,zh-HK;q=0.5,en-US;q=0.3,en;q=0.2"));
    QCOMPARE(headers.value(QStringLiteral("User-Agent")).toString(),
        QStringLiteral("Mozilla/5.0(Windows NT 10.0; Win64; x64; rv:103.0) Gecko/20100101 Firefox/103.0"));
}

void TestRefererDownloadTest::redirectToHttpsVerifiesPeer_data()
{
    QTest::addColumn<bool>("trustCa");
    QTest::newRow("the test CA from the settings is trusted") << true;
    QTest::newRow("an unknown CA is refused") << false;
}

void TestRefererDownloadTest::redirectToHttpsVerifiesPeer()
{
    QFETCH(bool, trustCa);
    TestServices services;
    TestServices::Options options;
    options.nssDatabase = false;
    // trustCa decides whether the services' test CA is one the fetch will accept.
    options.trustCa = trustCa;
    QVERIFY2(services.start(options), qPrintable(services.errorString()));
    const QString target = services.url(QStringLiteral("drvsky")) + QStringLiteral("/file/moved4096.zip");
    Redirector redirector(target);
    // The redirector listens on a free local port. Pointing the download host at it sends the
    // fetch to the https service through the 302 response.
    QVERIFY(redirector.listen(QHostAddress::LocalHost));
    QVERIFY(services.setConfigValue(
        QStringLiteral("dyjqdDownloadHost"), QStringLiteral("127.0.0.1:%1").arg(redirector.serverPort())));

    QVERIFY(downloadWhileServing());
    const auto reached
        = [&] { return services.requests(QStringLiteral("drvsky"), QStringLiteral("/file/moved4096.zip")).size(); };
    // A trusted peer leads to exactly one logged request for the moved file. Without trust, the
    // count is checked at once after the download has returned and must be 0.
    if (trustCa)
        QTRY_COMPARE_WITH_TIMEOUT(reached(), 1, kWaitMs);
    else
        QCOMPARE(reached(), 0); // a refused handshake is never served, so never logged
}

QTEST_GUILESS_MAIN(TestRefererDownloadTest)
#include "tst_refererdownload.moc"
