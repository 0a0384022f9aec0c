/*
 * Exercises the program's HTTP client end to end against local services on loopback: an echo
 * service that reports each request back as JSON, a file host, and TLS services. Each of them can
 * be given faults such as cut or held answers, throttling, missing validators or error statuses.
 * Each test builds an HttpRequest, sends it with a request type and a run mode, and checks the
 * reply's result code, HTTP status, body or downloaded file, often along with the requests and
 * headers the services logged. initTestCase starts the services and the global HTTP state once;
 * init gives every test a fresh temporary directory and clears every fault, so a test sees only
 * the faults it adds. Helpers leave partial downloads with resume records, count progress on the
 * transfer thread and wait for queued transfers on the test thread, and tests that stop the
 * HttpManager start it again with five workers at their end.
 */
#include "TestServices.h"
#include "TestSupport.h"

#include "http/HttpHeaderMap.h"
#include "http/HttpManager.h"
#include "http/HttpReply.h"
#include "http/HttpRequest.h"
#include "http/HttpWrapper.h"
#include "http/IRequest.h"
#include "http/ResumeRecord.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {
// Every transfer wait in this file uses this bound, read once from TestSupport; creepingRate and
// the requestTimeout setting are derived from it, so they all move together when it changes.
const int kTransferWaitMs = TestSupport::waitMs();
constexpr qint64 kMiB = 1024 * 1024;
// In bytes per second: a 1 MiB file (1048576 bytes) takes about four seconds at 262144 bytes per
// second, long enough for a test to pause or stop it while it still runs.
constexpr int kThrottleRate = 256 * 1024;
// How long a paused download is watched for bytes that should not come.
constexpr int kPauseWatchMs = 500;

// A rate at which the host sends size bytes in twice the wait: a transfer that creeps along at it stays above
// the stall limit, and only ends by itself long after the test has stopped waiting for it.
int creepingRate(qint64 size)
{
    // The product is taken in qint64 before the division, so size * 1000 cannot overflow int. With
    // a 1 MiB file and a wait of 10000 ms: 1048576 * 1000 / 20000 = 52428 bytes per second, so the
    // whole file would need 20 seconds.
    return int(size * 1000 / (2 * qint64(kTransferWaitMs)));
}

QByteArray sha256(const QByteArray& data)
{
    // Hex digits, so a digest can be compared directly, after toLatin1, with the sha256 strings
    // the echo service puts in its JSON.
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(static_cast<int>(size), Qt::Uninitialized);
    // A seeded generator: the same seed gives the same contents on every run, so each test's
    // served file can be reproduced.
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), static_cast<qsizetype>(size / 4));
    return data;
}

QJsonObject bodyJson(const ReplyPtr& reply)
{
    // A body that is not a JSON object yields an empty object, so a later lookup returns an empty
    // string and the comparison fails instead of crashing.
    return QJsonDocument::fromJson(reply->body()).object();
}

QString requestHeader(const QJsonObject& logged, const QString& name)
{
    // The services log each request as JSON, with its headers under "headers" keyed by the name as
    // sent. A header that was not sent reads as an empty string, which several checks take to mean
    // it is absent.
    return logged.value("headers").toObject().value(name).toString();
}

// A request that throws, as a faulty job of the worker pool would.
class ThrowingRequest : public HTTP::IRequest
{
public:
    // Throws on every call, so the job can only end by the worker catching the exception;
    // workerSurvivesAThrowingRequest expects its text to reach the critical log.
    int perform() override { throw std::runtime_error("thrown by a test request"); }
};

// Texts of the critical messages logged while collectCritical is installed; cleared at the start
// of the one test that installs it.
QStringList g_criticalLines;
void collectCritical(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // While this handler is installed, messages of other types are dropped here, not forwarded to
    // the previous handler.
    if (type == QtCriticalMsg)
        g_criticalLines << message;
}
} // namespace

// The program's own HTTP client against the stand-in services on loopback.
class HttpLayerTest : public QObject
{
    Q_OBJECT

private:
    // One set of services serves the whole run and is started in initTestCase; its faults are
    // cleared before every test so none carries over.
    TestServices m_services;
    // Replaced in init, which removes the previous test's directory with it, so downloads, partial
    // files and resume records never meet those of another test.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString echo(const QString& path = QStringLiteral("/echo")) const
    {
        // Address of the echo service plus a path. The echo service answers with a JSON
        // description of the request it got (method, query, headers, body or form parts), which
        // bodyJson reads.
        return m_services.url(QStringLiteral("echo")) + path;
    }
    // URL under which the file host serves a file that serveFile wrote into the services' files
    // directory.
    QString served(const QString& name) const { return m_services.url(QStringLiteral("filehost")) + "/files/" + name; }
    // Writes the bytes where the file host serves them and returns them, so a test can compare the
    // download with exactly what was served.
    QByteArray serveFile(const QString& name, qint64 size, quint32 seed)
    {
        const QByteArray data = randomBytes(size, seed);
        TestSupport::writeFile(m_services.filesDir() + "/" + name, data);
        return data;
    }
    // Local download path inside this test's temporary directory; resume records are kept beside
    // it, at ResumeRecord::pathFor of this path.
    QString target(const QString& name) const { return m_dir->filePath(name); }

    // Progress reports as the transfer thread makes them.
    struct ProgressReports
    {
        // Atomic because the lambda in countProgress writes these on the transfer thread while the
        // test thread polls them in its waits.
        std::atomic<int> count {0};
        std::atomic<qlonglong> cur {0};
        std::atomic<qlonglong> total {0};
    };
    static std::shared_ptr<ProgressReports> countProgress(const ReplyPtr& reply)
    {
        // Shared ownership: the lambda holds its own copy, so the counters stay valid for a report
        // that comes after the caller has dropped its pointer.
        auto reports = std::make_shared<ProgressReports>();
        // DirectConnection with the reply as context runs the lambda on the emitting transfer
        // thread itself. Every report is therefore counted when it is made, not when the test
        // thread's event loop reaches it, and pauseAndWaitForIt depends on that.
        connect(
            reply.get(), &HttpReply::progress, reply.get(),
            [reports](qlonglong cur, qlonglong total) {
                reports->cur = cur;
                reports->total = total;
                // Counted after cur and total are stored: with sequentially consistent atomics, a
                // reader that sees the count rise also sees that report's values or later ones.
                ++reports->count;
            },
            Qt::DirectConnection);
        return reports;
    }

    // Queues a download of a served file that arrives at 256 KiB/s, so that it still runs when the test acts.
    bool startThrottled(HttpRequest& request, const QString& name, ReplyPtr* reply)
    {
        // The throttle applies only to this file's path. If the fault is refused, nothing is sent
        // and *reply stays as it was, so callers must check the result.
        if (!m_services.addFault(
                {{"service", "filehost"}, {"path", "/files/" + name}, {"kind", "throttle"}, {"rate", kThrottleRate}}))
            return false;
        request.setUrl(served(name));
        request.setDownloadFile(target(name));
        *reply = request.send(2, 1);
        return true;
    }

    // Asks for a pause and waits until the transfer thread has applied it. The progress callback applies a
    // requested pause before it reports, and the second report counted after the request comes from a callback
    // that began after it.
    static bool pauseAndWaitForIt(const ReplyPtr& reply, const ProgressReports& reports)
    {
        // The state is set before the count is read, so any report already counted is inside seen.
        reply->setState(HttpReply::Paused);
        const int seen = reports.count;
        // With seen at 5, this waits for 7. Report 6 may come from a callback that checked for a
        // pause just before setState, but report 7 comes from a callback that began after it and
        // so applied it. Reports must keep coming while paused for this to return true within the
        // wait.
        return QTest::qWaitFor([&] { return reports.count >= seen + 2; }, kTransferWaitMs);
    }

    // The first bytes of a served file at the target, with the record that an interrupted download of this
    // program leaves beside them (its Last-Modified as the file host sends it; without validators, a record that
    // names no version, as the program once wrote).
    bool leavePartial(const QString& name, const QByteArray& data, qint64 length, bool validators = true)
    {
        // A separate request with the same URL, used only for fullUrl, so the record's url matches
        // what a download of this file would store, including the "?" that fullUrl always adds.
        HttpRequest request;
        request.setUrl(served(name));
        ResumeRecord record;
        record.url = QString::fromUtf8(request.fullUrl());
        // Without validators neither etag nor lastModified is set, which gives the record that
        // names no version.
        if (validators)
            record.lastModified = TestSupport::httpDateOf(m_services.filesDir() + "/" + name);
        // total is the whole file's size, not length: resumesFromTheFileLength leaves 1000 bytes
        // of a 100000-byte file, and the record says 100000.
        record.total = data.size();
        // The record is saved only if the partial file was written, and false is returned if
        // either step fails.
        return TestSupport::writeFile(target(name), data.left(static_cast<int>(length))) && record.save(target(name));
    }

    // Starts a download of a served file that stalls after its first bytes, stops it, and waits for its end: the
    // partial file and its record stay, as after a download the user stopped.
    bool interruptDownload(const QString& name)
    {
        // Each answer sends its first 100000 bytes and then holds the connection open, so the
        // download is certain to write bytes but cannot finish.
        if (!m_services.addFault({{"service", "filehost"}, {"path", "/files/" + name}, {"kind", "stall"},
                {"after", 100000}, {"seconds", TestServices::HeldSeconds}}))
            return false;
        HttpRequest request;
        request.setUrl(served(name));
        request.setDownloadFile(target(name));
        const ReplyPtr reply = request.send(2, 1);
        const auto reports = countProgress(reply);
        // The first positive progress shows that bytes reached the target before the stop.
        if (!QTest::qWaitFor([&] { return reports->cur > 0; }, kTransferWaitMs))
            return false;
        reply->setState(HttpReply::Stopped);
        // Faults are cleared after the end so the caller starts from a clean host, and the partial
        // file must be non-empty for there to be anything to continue.
        return QTest::qWaitFor([&] { return reply->isFinished(); }, kTransferWaitMs) && m_services.clearFaults()
            && QFileInfo(target(name)).size() > 0;
    }

    // Sends on the manager's workers and waits on this (GUI) thread for the end; the caller checks
    // isFinished().
    ReplyPtr sendQueued(HttpRequest& request, int type)
    {
        // Mode 1 queues the request on the manager's workers; the reply is returned before it is
        // done.
        ReplyPtr reply = request.send(type, 1);
        bool done = false;
        // Connected with this object as context, the lambda runs on the test thread, and qWaitFor
        // processes events while it waits, so the flag is set during the wait.
        connect(reply.get(), &HttpReply::finished, this, [&done] { done = true; });
        if (!QTest::qWaitFor([&done] { return done; }, kTransferWaitMs))
            qWarning("transfer did not end in time");
        return reply;
    }

private slots:
    void initTestCase()
    {
        // Nothing below can run without the services; errorString explains a failed start.
        QVERIFY2(m_services.start(), qPrintable(m_services.errorString()));
        // Global HTTP state is set up once before any request and released in cleanupTestCase
        // after the last one.
        HttpRequest::globalInit();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Faults are added per test and must not leak into the next; a failed clear fails this
        // test's setup.
        QVERIFY(m_services.clearFaults());
    }
    void cleanupTestCase() { HttpRequest::globalCleanup(); }

    // ---- description and reply

    void headerMapParse_data()
    {
        // Each row gives raw header bytes and the expected map as alternating lowercase names and
        // values. Together the rows show the status line skipped, names folded to lowercase, a
        // later repeat replacing an earlier one, lines that start with a colon or have none
        // dropped, and a bare LF accepted as a line end.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("expected"); // name, value, name, value ...
        QTest::newRow("status, two headers, blank")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-A: 1\r\n\r\n")
            << QStringList {"content-type", "text/html", "x-a", "1"};
        QTest::newRow("last repeat wins")
            << QByteArray("Location: a\r\nlocation: b\r\n") << QStringList {"location", "b"};
        QTest::newRow("colon first, no colon") << QByteArray(": x\r\nabc\r\n") << QStringList {};
        QTest::newRow("bare LF") << QByteArray(
            "HTTP/1.1 206 Partial Content\nContent-Range: bytes 5-9/10\nETag: \"a\"\n\n")
                                 << QStringList {"content-range", "bytes 5-9/10", "etag", "\"a\""};
        QTest::newRow("empty") << QByteArray() << QStringList {};
    }
    void headerMapParse()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QStringList, expected);
        HttpHeaderMap map;
        map.parse(raw);
        // The number of pairs must match, so no extra entry, such as one for the status line, may
        // be stored.
        QCOMPARE(map.size(), expected.size() / 2);
        // QMap::value bypasses HttpHeaderMap's own lookup, so this checks that the stored key is
        // the lowercase form.
        for (int i = 0; i < expected.size(); i += 2)
            QCOMPARE(map.QMap::value(expected[i]), expected[i + 1]);
        // Only for rows with Content-Type: the map's own contains and value find the lowercase key
        // under the mixed-case name.
        if (map.QMap::contains("content-type")) {
            QVERIFY(map.contains("Content-Type"));
            QCOMPARE(map.value("Content-Type"), QString("text/html"));
        }
        // A missing name yields an empty QString rather than a failure.
        QCOMPARE(map.value("Missing"), QString());
    }

    void describesRequests()
    {
        HttpRequest request;
        // An empty name is dropped by every add method, as the check below shows on all four
        // lists.
        request.addHeader("", "x");
        request.addQueryItem("", "x");
        request.addFormData("", "x");
        request.addFile("", "/tmp/x");
        // A reference into the request, so it reflects every add made after it is taken.
        const HttpWrapper& d = request.description();
        QVERIFY(d.headers.isEmpty() && d.queryItems.isEmpty() && d.formData.isEmpty() && d.files.isEmpty());

        request.addHeader("X-Token", "abc");
        // Headers are stored as "name:value", with no space after the colon.
        QCOMPARE(d.headers, QList<QString> {"X-Token:abc"});
        // Both name and value are percent-encoded: a space becomes %20 and & becomes %26.
        request.addQueryItem("a b", "c&d");
        // Non-ASCII text is encoded as its UTF-8 bytes (名 as %E5%90%8D), while the unreserved ~-._
        // stay as they are.
        request.addQueryItem(QString::fromUtf8("名"), "~-._");
        QCOMPARE(d.queryItems, (QList<QString> {"a%20b=c%26d", "%E5%90%8D=~-._"}));

        // Only positive time-outs are taken: 7 stays after 0 and -5 are set.
        request.setTimeout(7);
        request.setTimeout(0);
        request.setTimeout(-5);
        QCOMPARE(d.timeout, 7);
        // The body is stored as UTF-8: ä becomes the two bytes C3 A4.
        request.setBody(QString::fromUtf8("ä"));
        QCOMPARE(d.body, QByteArray("\xc3\xa4"));
    }

    void buildsUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("expected");
        // fullUrl always carries a "?", even with no query items; an item is joined to an existing
        // query with "&", and a trailing "?" is not doubled.
        QTest::newRow("plain gets ?") << "http://h/p"
                                      << "" << QByteArray("http://h/p?");
        QTest::newRow("existing query") << "http://h/p?a=1"
                                        << "b" << QByteArray("http://h/p?a=1&b=2");
        QTest::newRow("ends with ?") << "http://h/p?"
                                     << "b" << QByteArray("http://h/p?b=2");
        QTest::newRow("no ? with item") << "http://h/p"
                                        << "b" << QByteArray("http://h/p?b=2");
    }
    void buildsUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, item);
        QFETCH(QByteArray, expected);
        HttpRequest request;
        request.setUrl(url);
        // An empty item column means no query item is added.
        if (!item.isEmpty())
            request.addQueryItem(item, "2");
        QCOMPARE(request.fullUrl(), expected);
    }

    void unknownModeRunsNothing()
    {
        HttpRequest request;
        request.setUrl(echo("/echo/mode7"));
        // Mode 7 is none of the run modes the other tests use; the send returns without running
        // anything.
        const ReplyPtr reply = request.send(1, 7);
        // The reply stays unfinished, and the echo service logged no request under this path.
        QVERIFY(!reply->isFinished());
        QCOMPARE(m_services.requests("echo", "/echo/mode7").size(), 0);
    }

    void typesWithoutTransfer_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("performResult");
        // Types -1, -2 and 8 each make perform return an error code without any request reaching
        // the echo service.
        QTest::newRow("-1") << -1 << int(CURLE_UNKNOWN_OPTION);
        QTest::newRow("-2") << -2 << int(CURLE_UNSUPPORTED_PROTOCOL);
        QTest::newRow("8") << 8 << int(CURLE_UNSUPPORTED_PROTOCOL);
    }
    void typesWithoutTransfer()
    {
        QFETCH(int, type);
        QFETCH(int, performResult);
        HttpWrapper wrapper;
        wrapper.url = echo("/echo/notype");
        wrapper.type = type;
        auto reply = std::make_shared<HttpReply>();
        // The wrapper is driven directly, without HttpRequest; setReply gives it the reply to
        // fill.
        wrapper.setReply(reply);
        // perform returns the libcurl code, while the reply below is finished with result and HTTP
        // codes of 0: the two are reported separately.
        QCOMPARE(wrapper.perform(), performResult);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 0);
        QCOMPARE(m_services.requests("echo", "/echo/notype").size(), 0);
    }

    void finishedFlagFollowsTheSignal()
    {
        HttpRequest request;
        request.setUrl(echo());
        // Starts as true, so the check below fails if the direct slot never ran.
        bool directSawFinished = true;
        bool queuedSawFinished = false;
        auto description = std::make_shared<HttpWrapper>();
        description->url = echo();
        auto reply = std::make_shared<HttpReply>();
        description->setReply(reply);
        // Runs inside the emission on the performing thread and sees isFinished() still false, so
        // the flag is set only after finished has been emitted.
        connect(
            reply.get(), &HttpReply::finished, reply.get(), [&](ReplyPtr r) { directSawFinished = r->isFinished(); },
            Qt::DirectConnection);
        // Queued to the test thread, this runs after the emission has returned and sees the flag
        // set.
        connect(
            reply.get(), &HttpReply::finished, this, [&](ReplyPtr r) { queuedSawFinished = r->isFinished(); },
            Qt::QueuedConnection);
        // perform runs synchronously on the test thread, so the direct slot has run when it
        // returns.
        description->perform();
        QVERIFY(!directSawFinished);
        QTRY_VERIFY_WITH_TIMEOUT(queuedSawFinished, TestSupport::waitMs());
    }

    // ---- each request type

    void getAndPost()
    {
        HttpRequest get;
        get.setUrl(echo("/echo/get"));
        get.addQueryItem("keyword", "HP M1136");
        get.addHeader("X-Test", "1");
        // Mode 0 returns with the reply already filled, as the checks right after it rely on.
        ReplyPtr reply = get.send(1, 0);
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 200);
        // A 200 answer leaves the message empty; in errorStatusIsNoTransferError a 404 carries
        // libcurl's text for CURLE_OK instead.
        QVERIFY(reply->message().isEmpty());
        QJsonObject seen = bodyJson(reply);
        QCOMPARE(seen.value("method").toString(), QString("GET"));
        // The space in the query value arrives encoded as %20.
        QCOMPARE(seen.value("query").toString(), QString("keyword=HP%20M1136"));
        QCOMPARE(seen.value("headers").toObject().value("X-Test").toString(), QString("1"));
        // The reply's headers are looked up by the mixed-case name through the map's case-folding
        // lookup.
        QVERIFY(reply->headers().value("Content-Type").startsWith("application/json"));

        HttpRequest post;
        post.setUrl(echo("/echo/post"));
        post.setBody(QString::fromUtf8("{\"a\":\"ü\"}"));
        // Type 0 is sent as POST, as the echo confirms, and the UTF-8 body arrives unchanged.
        reply = post.send(0, 0);
        QCOMPARE(reply->resultCode(), 0);
        seen = bodyJson(reply);
        QCOMPARE(seen.value("method").toString(), QString("POST"));
        QCOMPARE(seen.value("body").toString(), QString::fromUtf8("{\"a\":\"ü\"}"));
    }

    void errorStatusIsNoTransferError()
    {
        HttpRequest get;
        get.setUrl(echo("/status/404"));
        const ReplyPtr reply = get.send(1, 0);
        // An HTTP error status is not a transfer error: the result stays 0, only httpCode shows
        // the 404, and the message is libcurl's text for CURLE_OK.
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 404);
        QCOMPARE(reply->message(), QString::fromUtf8(curl_easy_strerror(CURLE_OK)));
    }

    void headOnly()
    {
        serveFile("head.bin", 5000, 1);
        HttpRequest head;
        head.setUrl(served("head.bin"));
        // The echo log shows type 5 going out as HEAD: the headers give the 5000-byte length, but
        // no body comes.
        const ReplyPtr reply = head.send(5, 0);
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 200);
        QCOMPARE(reply->headers().value("Content-Length"), QString("5000"));
        QVERIFY(reply->body().isEmpty());
        // The log may trail the client's view of the answer, so it is polled until the one request
        // shows up.
        QTRY_COMPARE_WITH_TIMEOUT(m_services.requests("filehost", "/files/head.bin").size(), 1, TestSupport::waitMs());
        QCOMPARE(
            m_services.requests("filehost", "/files/head.bin").first().value("method").toString(), QString("HEAD"));
    }

    void putUploadsTheFile()
    {
        const QByteArray data = randomBytes(300000, 2);
        // The file to upload sits where a download would be written: type 3 reads its body from
        // the download path.
        QVERIFY(TestSupport::writeFile(target("up.bin"), data));
        HttpRequest put;
        put.setUrl(echo("/echo/put"));
        put.setDownloadFile(target("up.bin"));
        const ReplyPtr reply = put.send(3, 0);
        QCOMPARE(reply->resultCode(), 0);
        const QJsonObject seen = bodyJson(reply);
        QCOMPARE(seen.value("method").toString(), QString("PUT"));
        // The service hashes what it received, so the whole 300000-byte body is checked without
        // being sent back.
        QCOMPARE(seen.value("body_sha256").toString().toLatin1(), sha256(data));

        HttpRequest missing;
        missing.setUrl(echo("/echo/put"));
        missing.setDownloadFile(target("none.bin"));
        // A missing local file ends in CURLE_READ_ERROR, with libcurl's own message for that code.
        const ReplyPtr failed = missing.send(3, 0);
        QCOMPARE(failed->resultCode(), int(CURLE_READ_ERROR));
        QCOMPARE(failed->message(), QString::fromUtf8(curl_easy_strerror(CURLE_READ_ERROR)));
    }

    void formPosts()
    {
        const QByteArray data = randomBytes(4096, 3);
        QVERIFY(TestSupport::writeFile(target("part.bin"), data));

        HttpRequest sendFile;
        sendFile.setUrl(echo("/echo/sendfile"));
        sendFile.setDownloadFile(target("part.bin"));
        // Type 4 sends four parts in this order: the file under "sendfile", the display name, the
        // remote folder and a fixed "send" field.
        sendFile.setSendFileForm(target("part.bin"), QString::fromUtf8("驱动.bin"), "/remote/dir");
        ReplyPtr reply = sendFile.send(4, 0);
        QCOMPARE(reply->resultCode(), 0);
        QJsonArray form = bodyJson(reply).value("form").toArray();
        QCOMPARE(form.size(), 4);
        QCOMPARE(form[0].toObject().value("name").toString(), QString("sendfile"));
        // The file part is checked by its hash, and the non-ASCII display name comes through as
        // UTF-8.
        QCOMPARE(form[0].toObject().value("sha256").toString().toLatin1(), sha256(data));
        QCOMPARE(form[1].toObject().value("value").toString(), QString::fromUtf8("驱动.bin"));
        QCOMPARE(form[2].toObject().value("value").toString(), QString("/remote/dir"));
        QCOMPARE(form[3].toObject().value("value").toString(), QString("send"));

        HttpRequest fileForm;
        fileForm.setUrl(echo("/echo/fileform"));
        fileForm.setDownloadFile(target("part.bin"));
        fileForm.setFileForm(target("part.bin"), "upload");
        // Type 6 sends a single part under the given field name, with the local file's base name
        // as its filename.
        reply = fileForm.send(6, 0);
        QCOMPARE(reply->resultCode(), 0);
        form = bodyJson(reply).value("form").toArray();
        QCOMPARE(form.size(), 1);
        QCOMPARE(form[0].toObject().value("name").toString(), QString("upload"));
        QCOMPARE(form[0].toObject().value("filename").toString(), QString("part.bin"));

        // The form types need their local file; without it nothing is sent.
        HttpRequest noLocal;
        noLocal.setUrl(echo("/echo/nolocal"));
        noLocal.setDownloadFile(target("none.bin"));
        // The form file exists but the download path does not. The download path is what decides,
        // so nothing is sent and both codes stay 0.
        noLocal.setFileForm(target("part.bin"), "upload");
        reply = noLocal.send(6, 0);
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 0);
        QCOMPARE(m_services.requests("echo", "/echo/nolocal").size(), 0);
    }

    void mimePost()
    {
        const QByteArray data = randomBytes(2048, 4);
        QVERIFY(TestSupport::writeFile(target("mime.bin"), data));
        HttpRequest mime;
        mime.setUrl(echo("/echo/mime"));
        // Form fields and files are sent as parts in the order they were added.
        mime.addFormData("a", QString::fromUtf8("值"));
        mime.addFormData("b", "2");
        mime.addFile("f", target("mime.bin"));
        ReplyPtr reply = mime.send(7, 0);
        QCOMPARE(reply->resultCode(), 0);
        const QJsonArray form = bodyJson(reply).value("form").toArray();
        QCOMPARE(form.size(), 3);
        QCOMPARE(form[0].toObject().value("value").toString(), QString::fromUtf8("值"));
        QCOMPARE(form[1].toObject().value("name").toString(), QString("b"));
        // The file part comes third, after both fields, and is checked by the hash the echo
        // service reports.
        QCOMPARE(form[2].toObject().value("sha256").toString().toLatin1(), sha256(data));

        HttpRequest missing;
        missing.setUrl(echo("/echo/mime-missing"));
        missing.addFormData("a", "1");
        missing.addFile("f", target("none.bin"));
        // A missing file part fails before any request is sent: READ_ERROR with the program's own
        // message, not libcurl's.
        reply = missing.send(7, 0);
        QCOMPARE(reply->resultCode(), int(CURLE_READ_ERROR));
        QCOMPARE(reply->message(), QString("check File not found or not readable"));
        QCOMPARE(m_services.requests("echo", "/echo/mime-missing").size(), 0);
    }

    void getRetriesAfterTimeOut_data()
    {
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("result");
        // The stall fault holds the first two answers. With two retries the third attempt gets a
        // whole answer; with one retry both attempts time out.
        QTest::newRow("two retries") << 2 << int(CURLE_OK);
        QTest::newRow("one retry") << 1 << int(CURLE_OPERATION_TIMEDOUT);
    }
    void getRetriesAfterTimeOut()
    {
        QFETCH(int, retries);
        QFETCH(int, result);
        // Each stalled answer sends part of its body first, then holds until the client gives up on it; the
        // time-out leaves the answer that is not held room enough on a loaded machine.
        QVERIFY(m_services.addFault({{"service", "echo"}, {"kind", "stall"}, {"after", 20}, {"times", 2},
            {"seconds", TestServices::HeldSeconds}}));
        HttpRequest get;
        get.setUrl(echo());
        // scaledMs gives milliseconds and setTimeout takes whole seconds, so the integer division
        // drops any fraction: 7500 ms would give a 7-second limit.
        get.setTimeout(TestSupport::scaledMs(5000) / 1000);
        // The retry count is the number of attempts after the first: 2 gives three attempts, 1
        // gives two.
        get.setRetryCount(retries);
        const ReplyPtr reply = get.send(1, 0);
        QCOMPARE(reply->resultCode(), result);
        // Only a failed row checks the message, which is libcurl's text for the time-out.
        if (result != CURLE_OK)
            QCOMPARE(reply->message(), QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
        else
            QCOMPARE(bodyJson(reply).value("method").toString(), QString("GET")); // only the last answer's body
    }

    // ---- downloads

    void downloadsWholeFileWithProgress()
    {
        // 3 * 1048576 + 123 = 3145851 bytes, which is also the last cur and total the progress
        // must report.
        const QByteArray data = serveFile("whole.bin", 3 * kMiB + 123, 5);
        HttpRequest request;
        request.setUrl(served("whole.bin"));
        request.setDownloadFile(target("whole.bin"));
        qlonglong lastCur = 0;
        qlonglong lastTotal = 0;
        // Connected after the send, so the first reports may be missed; only the last one, which
        // carries the full size, is checked.
        ReplyPtr reply = request.send(2, 1);
        // With this object as context and no DirectConnection, the reports arrive queued on the
        // test thread.
        connect(reply.get(), &HttpReply::progress, this, [&](qlonglong cur, qlonglong total) {
            lastCur = cur;
            lastTotal = total;
        });
        bool done = false;
        connect(reply.get(), &HttpReply::finished, this, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, kTransferWaitMs);
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 200);
        // A download's content goes to the file, not to the reply body.
        QVERIFY(reply->body().isEmpty());
        QCOMPARE(sha256(TestSupport::readFile(target("whole.bin"))), sha256(data));
        // Queued reports may still arrive after finished is handled, so the last cur is polled
        // until it reaches the file's size.
        QTRY_COMPARE_WITH_TIMEOUT(lastCur, qlonglong(data.size()), TestSupport::waitMs());
        QCOMPARE(lastTotal, qlonglong(data.size()));
        // A completed download leaves no resume record beside the file.
        QVERIFY(!QFile::exists(target("whole.bin") + ".resume"));
    }

    void downloadSurvivesFaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<int>("requests");
        // The file is 3 * 1048576 + 7 = 3145735 bytes. Three cuts after 700000 bytes each leave
        // 2100000 bytes, and the fourth request brings the rest, so four requests in all.
        QTest::newRow("cut three times") << "cut3.bin"
                                         << QJsonArray {QJsonObject {{"kind", "drop"}, {"after", 700000}, {"times", 3}}}
                                         << 4;
        // The answer carries no Content-Length, and the download still completes in one request.
        QTest::newRow("no Content-Length") << "nolength.bin" << QJsonArray {QJsonObject {{"kind", "nolength"}}} << 1;
        // The resume is answered with the whole file, which replaces the partial one.
        QTest::newRow("no Range, cut once")
            << "norange.bin"
            << QJsonArray {QJsonObject {{"kind", "drop"}, {"after", 500000}, {"times", 1}},
                   QJsonObject {{"kind", "norange"}}}
            << 2;
        // Attempts that bring bytes do not use up the attempts a download is given.
        QTest::newRow("cut fifteen times")
            << "cut15.bin" << QJsonArray {QJsonObject {{"kind", "drop"}, {"after", 150000}, {"times", 15}}} << 16;
    }
    void downloadSurvivesFaults()
    {
        QFETCH(QString, name);
        QFETCH(QJsonArray, faults);
        // requests counts every attempt. In the fifteen-cut row each attempt brings 150000 new
        // bytes, 2250000 in all, and the sixteenth request brings the remaining 895735.
        QFETCH(int, requests);
        const QByteArray data = serveFile(name, 3 * kMiB + 7, 6);
        // Each fault from the row is narrowed to this file's path before it is added.
        for (const QJsonValue& value : faults) {
            QJsonObject fault = value.toObject();
            fault.insert("service", "filehost");
            fault.insert("path", "/files/" + name);
            QVERIFY(m_services.addFault(fault));
        }
        HttpRequest request;
        request.setUrl(served(name));
        request.setDownloadFile(target(name));
        const ReplyPtr reply = sendQueued(request, 2);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 200);
        QCOMPARE(sha256(TestSupport::readFile(target(name))), sha256(data));
        // The log may trail the reply's end, so the request count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_services.requests("filehost", "/files/" + name).size(), requests, TestSupport::waitMs());
    }

    void resumesFromTheFileLength()
    {
        const QByteArray data = serveFile("resume.bin", 100000, 7);
        // Leaves 1000 bytes and a record with this file's Last-Modified, as an interrupted
        // download would.
        QVERIFY(leavePartial("resume.bin", data, 1000));
        // The first attempt brings 500 more bytes, then the connection drops.
        QVERIFY(m_services.addFault(
            {{"service", "filehost"}, {"path", "/files/resume.bin"}, {"kind", "drop"}, {"after", 500}, {"times", 1}}));
        HttpRequest request;
        request.setUrl(served("resume.bin"));
        request.setDownloadFile(target("resume.bin"));
        // The Range is taken from the partial file's length, 1000 here, while the record holds
        // only the whole size.
        const ReplyPtr reply = request.send(2, 1);
        const auto reports = countProgress(reply);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kTransferWaitMs);
        QCOMPARE(reply->resultCode(), 0);
        // Progress counts from where the attempt began.
        QCOMPARE(qlonglong(reports->cur), qlonglong(data.size() - 1500));
        // The last attempt began at byte 1500 of 100000, so both cur and total are 100000 - 1500 =
        // 98500.
        QCOMPARE(qlonglong(reports->total), qlonglong(data.size() - 1500));
        // The whole download succeeded, though its last answer was the rest of the file.
        QCOMPARE(reply->httpCode(), 200);
        // The 1000 bytes left beforehand, the 500 from the cut attempt and the remaining 98500
        // join into exactly the served file.
        QCOMPARE(TestSupport::readFile(target("resume.bin")), data);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_services.requests("filehost", "/files/resume.bin").size(), 2, TestSupport::waitMs());
        const QList<QJsonObject> logged = m_services.requests("filehost", "/files/resume.bin");
        // Each attempt asks from the file's current length: 1000 first, then 1000 + 500 = 1500
        // after the cut.
        QCOMPARE(logged[0].value("headers").toObject().value("Range").toString(), QString("bytes=1000-"));
        QCOMPARE(logged[1].value("headers").toObject().value("Range").toString(), QString("bytes=1500-"));
        QCOMPARE(logged[1].value("status").toInt(), 206);
    }

    void fileAtTheTarget_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<int>("status");
        // The whole file with the record of this program's download: nothing more to fetch.
        QTest::newRow("whole, left by this program") << "whole-here" << 416;
        // Not started here: never taken as a partial download nor, on 416, as a complete one.
        QTest::newRow("whole, not started here") << "whole" << 200;
        QTest::newRow("other bytes, not started here") << "other" << 200;
        QTest::newRow("prefix, not started here") << "prefix" << 200;
    }
    void fileAtTheTarget()
    {
        QFETCH(QString, left);
        QFETCH(int, status);
        // A separate file for each row, so the requests logged for one row are not counted in
        // another.
        const QString name = "done-" + left + ".bin";
        const QByteArray data = serveFile(name, 5000, 8);
        // Only "whole-here" writes a record; the other rows leave bare files that this program did
        // not start.
        if (left == "whole-here")
            QVERIFY(leavePartial(name, data, data.size()));
        else if (left == "whole")
            QVERIFY(TestSupport::writeFile(target(name), data));
        else if (left == "prefix")
            QVERIFY(TestSupport::writeFile(target(name), data.left(3000)));
        else
            QVERIFY(TestSupport::writeFile(target(name), randomBytes(3000, 99)));
        HttpRequest request;
        request.setUrl(served(name));
        request.setDownloadFile(target(name));
        const ReplyPtr reply = sendQueued(request, 2);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 200);
        QCOMPARE(TestSupport::readFile(target(name)), data);
        // Whatever was left at the target, no record stays once the download has ended well.
        QVERIFY(!QFile::exists(ResumeRecord::pathFor(target(name))));
        QTRY_COMPARE_WITH_TIMEOUT(m_services.requests("filehost", "/files/" + name).size(), 1, TestSupport::waitMs());
        const QJsonObject logged = m_services.requests("filehost", "/files/" + name).first();
        QCOMPARE(logged.value("status").toInt(), status);
        // A Range goes out only when a record backs the file. With one, the host answers 416 to a
        // range that starts at the file's end; without one, it answers 200 with the whole file.
        QCOMPARE(requestHeader(logged, "Range").isEmpty(), status == 200);
    }

    void resumeNeverSplicesTwoFiles_data()
    {
        QTest::addColumn<QString>("validators"); // which the server sends
        QTest::addColumn<QString>("change"); // what happens to the file meanwhile
        QTest::addColumn<bool>("ignoresIfRange"); // whether the server answers the range whatever If-Range says
        QTest::addColumn<QString>("ifRange"); // which validator the resume carries
        QTest::addColumn<bool>("resumed"); // whether the partial bytes are kept
        QTest::newRow("ETag, unchanged") << "etag"
                                         << "none" << false << "etag" << true;
        QTest::newRow("ETag, changed") << "etag"
                                       << "same length" << false << "etag" << false;
        QTest::newRow("Last-Modified, unchanged") << "date"
                                                  << "none" << false << "date" << true;
        QTest::newRow("Last-Modified, changed") << "date"
                                                << "same length" << false << "date" << false;
        // Without a validator nothing tells an unchanged file from one changed at the same length.
        QTest::newRow("no validator, unchanged") << "none"
                                                 << "none" << false << "" << false;
        QTest::newRow("no validator, same length changed") << "none"
                                                           << "same length" << false << "" << false;
        QTest::newRow("no validator, length changed") << "none"
                                                      << "longer" << false << "" << false;
        // The rest of the new version comes as if it were the rest of the old one: only the answer's own
        // validators and length tell them apart, each row by one of them alone.
        QTest::newRow("If-Range ignored, ETag changed") << "etag"
                                                        << "same length" << true << "etag" << false;
        QTest::newRow("If-Range ignored, Last-Modified changed") << "date"
                                                                 << "same length" << true << "date" << false;
        // Last-Modified counts whole seconds: a file changed within the same one keeps it.
        QTest::newRow("If-Range ignored, length changed") << "date"
                                                          << "longer, same time" << true << "date" << false;
    }
    void resumeNeverSplicesTwoFiles()
    {
        QFETCH(QString, validators);
        QFETCH(QString, change);
        QFETCH(bool, ignoresIfRange);
        QFETCH(QString, ifRange);
        QFETCH(bool, resumed);
        // A name for each row from the data tag's hash, so served files and request logs do not
        // mix across rows.
        const QString name = QString("version-%1.bin").arg(qHash(QString(QTest::currentDataTag())));
        const QString servedPath = m_services.filesDir() + "/" + name;
        const QByteArray old = serveFile(name, 600000, 20);
        QByteArray data = old;
        // Faults without a path apply to every file on the host, and each one removes a validator
        // the host would send.
        auto addValidatorFaults = [&] {
            if (validators != "etag")
                QVERIFY(m_services.addFault({{"service", "filehost"}, {"kind", "noetag"}}));
            if (validators != "date")
                QVERIFY(m_services.addFault({{"service", "filehost"}, {"kind", "nolastmodified"}}));
        };
        // Applied before the first download and again after it, because interruptDownload clears
        // every fault when it ends.
        addValidatorFaults();
        // An interrupted download of a version without validators leaves nothing to continue.
        if (validators == "none")
            QVERIFY(leavePartial(name, data, 100000, false));
        else
            QVERIFY(interruptDownload(name));
        addValidatorFaults();
        // With this fault the host answers the Range with 206, whatever If-Range carries.
        if (ignoresIfRange) {
            QVERIFY(
                m_services.addFault({{"service", "filehost"}, {"path", "/files/" + name}, {"kind", "ignoreifrange"}}));
        }
        // The size the interruption left; in the unversioned rows, the 100000 bytes that
        // leavePartial wrote.
        const qint64 kept = QFileInfo(target(name)).size();
        if (change != "none") {
            const QDateTime oldTime = QFileInfo(servedPath).fileTime(QFileDevice::FileModificationTime);
            // The new version uses another seed, so its bytes differ from the old ones; the
            // "longer" rows make it 650000 bytes instead of 600000.
            data = serveFile(name, change.startsWith("longer") ? 650000 : 600000, 21);
            // Another second, so that Last-Modified tells the versions apart, unless the row keeps it.
            QFile file(servedPath);
            // Opened read-write only so that setFileTime can act on it.
            QVERIFY(file.open(QIODevice::ReadWrite));
            // A minute ahead gives the new version a later Last-Modified. The "same time" row puts
            // the old time back, so the date cannot tell the versions apart and only the length
            // can: 650000 against the 600000 in the record.
            QVERIFY(
                file.setFileTime(change.endsWith("same time") ? oldTime : QDateTime::currentDateTimeUtc().addSecs(60),
                    QFileDevice::FileModificationTime));
        }

        HttpRequest request;
        request.setUrl(served(name));
        request.setDownloadFile(target(name));
        // Marks the requests of this second download in the host's log, apart from those of the
        // interrupted one.
        request.addHeader("X-Phase", "again");
        const ReplyPtr reply = sendQueued(request, 2);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 200);
        const QByteArray onDisk = TestSupport::readFile(target(name));
        // Bytes of the old version followed by the rest of the new one would pass for a good download.
        if (change != "none")
            QVERIFY2(onDisk.left(int(kept)) != old.left(int(kept)), "the new version continues the old one's bytes");
        // Every row ends with exactly the version now served, whether it was resumed or fetched
        // whole.
        QCOMPARE(sha256(onDisk), sha256(data));
        // The record is removed once the download has ended well.
        QVERIFY(!QFile::exists(ResumeRecord::pathFor(target(name))));

        // An answer is logged before its last byte, so the line is there once the request has ended.
        auto sentAgain = [&] {
            QList<QJsonObject> found;
            for (const QJsonObject& logged : m_services.requests("filehost", "/files/" + name)) {
                if (requestHeader(logged, "X-Phase") == "again")
                    found << logged;
            }
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!sentAgain().isEmpty(), TestSupport::waitMs());
        // The first request of the second download is the one that may carry Range and If-Range.
        const QJsonObject resume = sentAgain().first();
        // Without a validator the download starts from the first byte and asks for no range.
        QCOMPARE(requestHeader(resume, "Range").isEmpty(), validators == "none");
        // A quoted string is an ETag and a value ending in GMT is an HTTP date, so the form shows
        // which validator was sent.
        const QString sentIfRange = requestHeader(resume, "If-Range");
        if (ifRange == "etag")
            QVERIFY2(sentIfRange.startsWith('"'), qPrintable(sentIfRange));
        else if (ifRange == "date")
            QVERIFY2(sentIfRange.endsWith("GMT"), qPrintable(sentIfRange));
        else
            QVERIFY(sentIfRange.isEmpty());
        // Either the rest of the same version continued the partial bytes, or the whole new version replaced them.
        if (resumed) {
            // Resumed: one 206 answer brought the rest, and no further request was needed.
            QCOMPARE(resume.value("status").toInt(), 206);
            QCOMPARE(sentAgain().size(), 1);
        } else {
            // Not resumed: the last request fetched the whole file; polled, since its log line may
            // come late.
            QTRY_COMPARE_WITH_TIMEOUT(sentAgain().last().value("status").toInt(), 200, TestSupport::waitMs());
        }
        // The rest of the new version came, was refused at its first byte, and the whole file was asked for.
        if (ignoresIfRange) {
            // The first request got a 206 with the new version's rest, which was refused, and the
            // second asked again without a Range.
            QCOMPARE(resume.value("status").toInt(), 206);
            QCOMPARE(sentAgain().size(), 2);
            QCOMPARE(requestHeader(sentAgain().last(), "Range"), QString());
        }
    }

    void cutWithoutValidatorStartsAgain_data()
    {
        QTest::addColumn<int>("cuts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("requests");
        // One cut after 300000 bytes: with no validator the second request starts from byte 0, two
        // requests in all.
        QTest::newRow("cut once") << 1 << true << 2;
        // Starting again never gets further: the attempts without progress run out.
        QTest::newRow("cut every time") << -1 << false << 1 + HttpWrapper::kMaxAttemptsWithoutProgress;
    }
    void cutWithoutValidatorStartsAgain()
    {
        QFETCH(int, cuts);
        QFETCH(bool, ok);
        QFETCH(int, requests);
        // The -1 row names its file "always" and the other row "once", keeping their files and
        // logs apart.
        const QString name = QString("novalidator-%1.bin").arg(cuts < 0 ? "always" : "once");
        const QByteArray data = serveFile(name, 600000, 23);
        // Both validators are removed from every file, so no answer names a version to resume
        // against.
        QVERIFY(m_services.addFault({{"service", "filehost"}, {"kind", "noetag"}}));
        QVERIFY(m_services.addFault({{"service", "filehost"}, {"kind", "nolastmodified"}}));
        QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/" + name}, {"kind", "drop"},
            {"after", 300000}, {"times", cuts}}));
        HttpRequest request;
        request.setUrl(served(name));
        request.setDownloadFile(target(name));
        // In the every-time row the first attempt's 300000 bytes count as progress, and each
        // restart gets no further, so the download ends after one plus kMaxAttemptsWithoutProgress
        // requests.
        const ReplyPtr reply = sendQueued(request, 2);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode() == 0, ok);
        if (ok)
            QCOMPARE(sha256(TestSupport::readFile(target(name))), sha256(data));
        QTRY_COMPARE(m_services.requests("filehost", "/files/" + name).size(), requests);
        // Every request, first or repeated, asked for no range and got the whole file with 200.
        for (const QJsonObject& logged : m_services.requests("filehost", "/files/" + name)) {
            QCOMPARE(requestHeader(logged, "Range"), QString());
            QCOMPARE(logged.value("status").toInt(), 200);
        }
    }

    void endedDownloadLeavesOnlyWhatCanBeContinued_data()
    {
        QTest::addColumn<bool>("validators"); // whether the host names the file's version
        QTest::addColumn<bool>("stopped"); // stopped by the user, or given up after its attempts
        QTest::addColumn<bool>("kept"); // whether the partial file and its record stay
        QTest::newRow("given up, no validators") << false << false << false;
        QTest::newRow("stopped, no validators") << false << true << false;
        QTest::newRow("stopped, Last-Modified") << true << true << true;
    }
    void endedDownloadLeavesOnlyWhatCanBeContinued()
    {
        QFETCH(bool, validators);
        QFETCH(bool, stopped);
        QFETCH(bool, kept);
        // The data tag with its spaces turned into dashes gives each row its own file name.
        const QString name = QString("ended-%1.bin").arg(QTest::currentDataTag()).replace(' ', '-');
        serveFile(name, 600000, 25);
        if (!validators) {
            QVERIFY(m_services.addFault({{"service", "filehost"}, {"kind", "noetag"}}));
            QVERIFY(m_services.addFault({{"service", "filehost"}, {"kind", "nolastmodified"}}));
        }
        // Every answer ends after its first bytes: cut, or held until the test lets it go.
        if (stopped) {
            // Stopped rows: the answer holds after 100000 bytes until the test stops the download.
            QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/" + name}, {"kind", "stall"},
                {"after", 100000}, {"seconds", TestServices::HeldSeconds}}));
        } else {
            // Given-up rows: every answer is cut after 100000 bytes, so the download runs out of
            // attempts by itself.
            QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/" + name}, {"kind", "drop"},
                {"after", 100000}, {"times", -1}}));
        }
        HttpRequest request;
        request.setUrl(served(name));
        request.setDownloadFile(target(name));
        const ReplyPtr reply = request.send(2, 1);
        const auto reports = countProgress(reply);
        if (stopped) {
            // Bytes have reached the file, so any record there will be must exist by now.
            QTRY_VERIFY_WITH_TIMEOUT(reports->cur > 0, kTransferWaitMs);
            // Bytes are in the file while the rest is held: a record only if they can be continued (as after a
            // process that ends here).
            QCOMPARE(QFile::exists(ResumeRecord::pathFor(target(name))), kept);
            reply->setState(HttpReply::Stopped);
        }
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kTransferWaitMs);
        // Stopped or given up, the download ends with a nonzero result.
        QVERIFY(reply->resultCode() != 0);
        QVERIFY(m_services.clearFaults());

        // The partial file and its record go together: both stay, or neither does.
        QCOMPARE(QFile::exists(ResumeRecord::pathFor(target(name))), kept);
        QCOMPARE(QFile::exists(target(name)), kept);
        if (kept) {
            ResumeRecord record;
            // A kept record loads and names a version, so a later download can ask for the rest
            // with If-Range.
            QVERIFY(ResumeRecord::load(target(name), &record));
            QVERIFY(record.hasValidator());
            QVERIFY(QFileInfo(target(name)).size() > 0);
        }
    }

    void resumesThroughBareLineFeeds()
    {
        const QString name = "barelf.bin";
        const QByteArray data = serveFile(name, 600000, 24);
        // Limited to this file: the host ends its header lines with a bare LF instead of CRLF.
        const QJsonObject bareLf {{"service", "filehost"}, {"path", "/files/" + name}, {"kind", "barelf"}};
        QVERIFY(m_services.addFault(bareLf));
        QVERIFY(interruptDownload(name));
        // Added again because interruptDownload clears every fault when it ends.
        QVERIFY(m_services.addFault(bareLf));
        HttpRequest request;
        request.setUrl(served(name));
        request.setDownloadFile(target(name));
        request.addHeader("X-Phase", "again");
        const ReplyPtr reply = sendQueued(request, 2);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(reply->httpCode(), 200);
        QCOMPARE(sha256(TestSupport::readFile(target(name))), sha256(data));
        // The answer's ETag and Content-Range were read: the partial bytes were continued.
        QTRY_VERIFY(m_services.requests("filehost", "/files/" + name).size() >= 2);
        const QJsonObject again = m_services.requests("filehost", "/files/" + name).last();
        QCOMPARE(requestHeader(again, "X-Phase"), QString("again"));
        // The resume sent the ETag read from a bare-LF answer, and the 206 shows that the partial
        // bytes were continued.
        QVERIFY2(requestHeader(again, "If-Range").startsWith('"'), qPrintable(requestHeader(again, "If-Range")));
        QCOMPARE(again.value("status").toInt(), 206);
        // The log lists the faults applied to that answer, confirming that it too ended its lines
        // with a bare LF.
        QVERIFY(again.value("faults").toArray().contains("barelf"));
    }

    void resumeRecordTotalIsAWholeNumber_data()
    {
        QTest::addColumn<QByteArray>("total"); // as written in the record
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<qint64>("value");
        // Each row gives the total field's raw JSON text, whether the record must load, and the
        // value it must load as.
        QTest::newRow("length") << QByteArray("600000") << true << qint64(600000);
        QTest::newRow("unknown") << QByteArray("-1") << true << qint64(-1);
        // 2^53 + 1 cannot be held by a double, so only an exact integer parse keeps it; -1 is the
        // only negative value accepted.
        QTest::newRow("beyond 53 bits") << QByteArray("9007199254740993") << true << qint64(9007199254740993LL);
        QTest::newRow("huge exponent") << QByteArray("1e300") << false << qint64(0);
        QTest::newRow("sixty digits") << QByteArray(60, '9') << false << qint64(0);
        // One past the largest qint64, so it must be refused rather than wrapped or clamped.
        QTest::newRow("beyond 64 bits") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("fraction") << QByteArray("12.5") << false << qint64(0);
        QTest::newRow("below -1") << QByteArray("-2") << false << qint64(0);
        QTest::newRow("text") << QByteArray("\"600000\"") << false << qint64(0);
        QTest::newRow("missing") << QByteArray() << false << qint64(0);
    }
    void resumeRecordTotalIsAWholeNumber()
    {
        QFETCH(QByteArray, total);
        QFETCH(bool, loaded);
        QFETCH(qint64, value);
        const QString file = target("record.bin");
        // A record with a url, an ETag and an empty lastModified; only total changes between rows.
        QByteArray text = R"({"url":"http://127.0.0.1/x?","etag":"\"a\"","lastModified":"")";
        if (!total.isEmpty())
            text += ",\"total\":" + total;
        // Written straight to the record's path beside the target; loading needs no file at the
        // target itself.
        QVERIFY(TestSupport::writeFile(ResumeRecord::pathFor(file), text + "}"));
        ResumeRecord record;
        QCOMPARE(ResumeRecord::load(file, &record), loaded);
        if (loaded) {
            // On a successful load the exact total and the ETag both come through.
            QCOMPARE(record.total, value);
            QCOMPARE(record.etag, QString("\"a\""));
        }
    }

    void errorStatusNeverLandsInTheFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("partial");
        // Error statuses with and without a file already at the target.
        QTest::newRow("404 new file") << 404 << QByteArray();
        QTest::newRow("500 new file") << 500 << QByteArray();
        QTest::newRow("500 after partial") << 500 << QByteArray("PARTIAL");
    }
    void errorStatusNeverLandsInTheFile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, partial);
        serveFile("err.bin", 10000, 9);
        if (!partial.isEmpty())
            QVERIFY(TestSupport::writeFile(target("err.bin"), partial));
        // Every filehost answer gets the row's status instead of the file.
        QVERIFY(m_services.addFault({{"service", "filehost"}, {"kind", "status"}, {"code", status}}));
        HttpRequest request;
        request.setUrl(served("err.bin"));
        request.setDownloadFile(target("err.bin"));
        const ReplyPtr reply = sendQueued(request, 2);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), 0);
        // The error status is in httpCode, not in the result.
        QCOMPARE(reply->httpCode(), status);
        // The error body is never written: the file holds nothing, or exactly the bytes it held
        // before.
        QCOMPARE(TestSupport::readFile(target("err.bin")), partial);
        // No empty file stays behind, and a file that was there is left as it was.
        QCOMPARE(QFile::exists(target("err.bin")), !partial.isEmpty());
        // No resume record is left for an answer that was an error.
        QVERIFY(!QFile::exists(ResumeRecord::pathFor(target("err.bin"))));
    }

    void stalePartialOfAnotherUrlIsNotSpliced()
    {
        // Two different files, so splicing the second onto the first one's bytes would match
        // neither.
        const QByteArray first = serveFile("first.bin", 400000, 10);
        const QByteArray second = serveFile("second.bin", 300000, 11);
        // A first download stopped half way leaves its partial file and record behind.
        QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/first.bin"}, {"kind", "stall"},
            {"after", 100000}, {"seconds", TestServices::HeldSeconds}}));
        HttpRequest cut;
        cut.setUrl(served("first.bin"));
        // Both downloads write to the same target, pkg.bin, from different URLs.
        cut.setDownloadFile(target("pkg.bin"));
        ReplyPtr reply = cut.send(2, 1);
        bool progressed = false;
        // |= keeps the flag set once any report has shown bytes.
        connect(reply.get(), &HttpReply::progress, this, [&](qlonglong cur, qlonglong) { progressed |= cur > 0; });
        QTRY_VERIFY_WITH_TIMEOUT(progressed, kTransferWaitMs);
        reply->setState(HttpReply::Stopped);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kTransferWaitMs);
        // The stop leaves part of the first file at the target.
        QVERIFY(QFileInfo(target("pkg.bin")).size() > 0);
        QVERIFY(QFileInfo(target("pkg.bin")).size() < first.size());
        // Clearing the faults lets the second download run freely.
        QVERIFY(m_services.clearFaults());

        HttpRequest other;
        other.setUrl(served("second.bin"));
        other.setDownloadFile(target("pkg.bin"));
        reply = sendQueued(other, 2);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), 0);
        // The partial bytes of first.bin are not continued for second.bin: the target ends up
        // holding the second file alone.
        QCOMPARE(TestSupport::readFile(target("pkg.bin")), second);
    }

    void changedFileOnServerRestarts()
    {
        QByteArray data = serveFile("changing.bin", 600000, 12);
        // The first attempt stops part way and holds the connection until released.
        QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/changing.bin"}, {"kind", "stall"},
            {"after", 200000}, {"times", 1}, {"seconds", TestServices::HeldSeconds}}));
        // Only the first answer holds, once, after 200000 bytes, until releaseStalls lets it go.
        HttpRequest request;
        request.setUrl(served("changing.bin"));
        request.setDownloadFile(target("changing.bin"));
        ReplyPtr reply = request.send(2, 1);
        qlonglong received = 0;
        connect(reply.get(), &HttpReply::progress, this, [&](qlonglong cur, qlonglong) { received = cur; });
        // Exactly 200000 bytes have arrived, all that the held answer will send.
        QTRY_COMPARE_WITH_TIMEOUT(received, qlonglong(200000), kTransferWaitMs);
        // The file changes on the server before the download resumes.
        data = serveFile("changing.bin", 650000, 13);
        // Letting the held answer end makes the download try again, now against the changed file.
        QVERIFY(m_services.releaseStalls());
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kTransferWaitMs);
        QCOMPARE(reply->resultCode(), 0);
        // The file holds the new 650000 bytes, not the old prefix followed by a new tail.
        QCOMPARE(sha256(TestSupport::readFile(target("changing.bin"))), sha256(data));
    }

    void downloadIntoMissingFolderEndsAtOnce()
    {
        HttpRequest request;
        request.setUrl(served("whatever.bin"));
        // The folder under the temporary directory does not exist.
        request.setDownloadFile(target("no/such/folder/x.bin"));
        // Mode 0: the reply is finished when send returns.
        const ReplyPtr reply = request.send(2, 0);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), 0);
        // No request went out: result and HTTP code are both 0, and the host logged nothing.
        QCOMPARE(reply->httpCode(), 0);
        QCOMPARE(m_services.requests("filehost", "/files/whatever.bin").size(), 0);
    }

    void failingServerIsGivenUp()
    {
        serveFile("never.bin", 50000, 14);
        // Every answer is cut before its first body byte, so no attempt makes progress.
        QVERIFY(m_services.addFault(
            {{"service", "filehost"}, {"path", "/files/never.bin"}, {"kind", "drop"}, {"after", 0}, {"times", -1}}));
        HttpRequest request;
        request.setUrl(served("never.bin"));
        request.setDownloadFile(target("never.bin"));
        // sendQueued waits until all attempts are over.
        const ReplyPtr reply = sendQueued(request, 2);
        QVERIFY(reply->isFinished());
        QVERIFY(reply->resultCode() != 0);
        QVERIFY(!reply->message().isEmpty());
        // Attempts without progress use up the download's attempts.
        QTRY_COMPARE_WITH_TIMEOUT(m_services.requests("filehost", "/files/never.bin").size(),
            HttpWrapper::kMaxAttemptsWithoutProgress, TestSupport::waitMs());
        // Nothing was written, and no empty file is left at the target.
        QVERIFY(!QFile::exists(target("never.bin")));
    }

    void certificateFailureEndsAtOnce_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::addColumn<bool>("otherName");
        QTest::newRow("unknown CA") << false << false;
        // The address written another way, which the server's certificate does not name.
        QTest::newRow("host name") << true << true;
    }
    void certificateFailureEndsAtOnce()
    {
        QFETCH(bool, trust);
        QFETCH(bool, otherName);
        // With an empty caFile setting the test CA is not trusted; the row that trusts it fails on
        // the host name instead.
        QVERIFY(m_services.setConfigValue("caFile", trust ? m_services.caFile() : QString()));
        const QUrl site(m_services.url("drvsky"));
        QUrl url(site.toString() + "/file/12345.zip");
        // The same address written as an IPv4-mapped IPv6 host, "::ffff:" followed by the dotted
        // address.
        if (otherName)
            url.setHost("::ffff:" + site.host());
        // Counts the connections on which no request arrived; read beforehand, so only this
        // download's connection adds to it.
        const int refusedBefore = m_services.connectionsWithoutRequest("drvsky");
        HttpRequest request;
        request.setUrl(url.toString());
        request.setDownloadFile(target("tls.zip"));
        const ReplyPtr reply = sendQueued(request, 2);
        // Put back before the checks, so that a failing check does not leave the CA untrusted for
        // later tests.
        QVERIFY(m_services.setConfigValue("caFile", m_services.caFile()));
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), int(CURLE_PEER_FAILED_VERIFICATION));
        QCOMPARE(reply->httpCode(), 0);
        QVERIFY(!QFile::exists(target("tls.zip")));
        // One connection, refused: no further attempt.
        QTRY_VERIFY_WITH_TIMEOUT(m_services.connectionsWithoutRequest("drvsky") > refusedBefore, TestSupport::waitMs());
        // Exactly one more: a verification failure ends the download without a retry.
        QCOMPARE(m_services.connectionsWithoutRequest("drvsky"), refusedBefore + 1);
        QCOMPARE(m_services.requests("drvsky", "/file/12345.zip").size(), 0);
    }

    void connectionsAreReused()
    {
        serveFile("reuse1.bin", 300000, 30);
        serveFile("reuse2.bin", 300000, 31);
        // Two downloads in a row in mode 0, each finished before the next one starts.
        for (const QString& name : QStringList {"reuse1.bin", "reuse2.bin"}) {
            HttpRequest request;
            request.setUrl(served(name));
            request.setDownloadFile(target(name));
            const ReplyPtr reply = request.send(2, 0);
            QCOMPARE(reply->resultCode(), 0);
        }
        // Polled until the second request is logged; then the client ports of both requests are
        // compared, and the same port means the same connection.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_services.requests("filehost", "/files/reuse2.bin").size(), 1, TestSupport::waitMs());
        // One connection served both.
        QCOMPARE(m_services.requests("filehost", "/files/reuse1.bin").first().value("client_port").toInt(),
            m_services.requests("filehost", "/files/reuse2.bin").first().value("client_port").toInt());
    }

    void pauseAndResumeFromTheGuiThread()
    {
        // 1 MiB at 256 KiB per second takes about four seconds, leaving room to pause part way.
        const QByteArray data = serveFile("slow.bin", kMiB, 15);
        HttpRequest request;
        ReplyPtr reply;
        QVERIFY(startThrottled(request, "slow.bin", &reply));
        const auto reports = countProgress(reply);
        // Bytes have arrived, so the transfer is under way before the pause.
        QTRY_VERIFY_WITH_TIMEOUT(reports->cur > 0, kTransferWaitMs);

        QVERIFY(pauseAndWaitForIt(reply, *reports));
        QCOMPARE(reply->state(), int(HttpReply::Paused));
        // The sizes at the moment the pause has taken effect.
        const qint64 pausedSize = QFileInfo(target("slow.bin")).size();
        const qlonglong pausedCur = reports->cur;
        // Nothing more reaches the file while paused: an absence can only be watched for a while.
        QTest::qWait(kPauseWatchMs);
        // After kPauseWatchMs neither the file nor the progress has moved.
        QCOMPARE(QFileInfo(target("slow.bin")).size(), pausedSize);
        QCOMPARE(qlonglong(reports->cur), pausedCur);
        QVERIFY(pausedSize < data.size());
        QVERIFY(!reply->isFinished());

        // The same transfer continues, and the file must end identical to the served one.
        reply->setState(HttpReply::Resumed);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kTransferWaitMs);
        QCOMPARE(reply->resultCode(), 0);
        QCOMPARE(sha256(TestSupport::readFile(target("slow.bin"))), sha256(data));
    }

    void stopWhilePausedEndsTheDownload()
    {
        serveFile("paused.bin", kMiB, 18);
        HttpRequest request;
        ReplyPtr reply;
        QVERIFY(startThrottled(request, "paused.bin", &reply));
        const auto reports = countProgress(reply);
        QTRY_VERIFY_WITH_TIMEOUT(reports->cur > 0, kTransferWaitMs);
        // Paused first, so that only the stop can end the transfer.
        QVERIFY(pauseAndWaitForIt(reply, *reports));
        reply->setState(HttpReply::Stopped);
        // Paused, the transfer cannot end by itself: only the stop ends it.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kTransferWaitMs);
        // A stop is reported with libcurl's aborted-by-callback code.
        QCOMPARE(reply->resultCode(), int(CURLE_ABORTED_BY_CALLBACK));
        // A late resume does not bring a stopped download back.
        reply->setState(HttpReply::Resumed);
        // setState records the new value, and the size check below shows the file was not
        // completed.
        QCOMPARE(reply->state(), int(HttpReply::Resumed));
        QVERIFY(QFileInfo(target("paused.bin")).size() < kMiB);
    }

    void stopBeforeTheTransferStartsHolds_data()
    {
        QTest::addColumn<bool>("resumeAfter");
        QTest::newRow("stop") << false;
        QTest::newRow("stop, then resume") << true;
    }
    void stopBeforeTheTransferStartsHolds()
    {
        QFETCH(bool, resumeAfter);
        serveFile("early.bin", kMiB, 19);
        HttpRequest request;
        ReplyPtr reply;
        // Throttled, so the stop is certain to come before the download could end.
        QVERIFY(startThrottled(request, "early.bin", &reply));
        // Whether a worker has taken the request up yet or not, the stop holds; a resume cannot undo it.
        reply->setState(HttpReply::Stopped);
        if (resumeAfter)
            reply->setState(HttpReply::Resumed);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kTransferWaitMs);
        // Either way the result is the stop's code, and the file is not complete.
        QCOMPARE(reply->resultCode(), int(CURLE_ABORTED_BY_CALLBACK));
        QVERIFY(QFileInfo(target("early.bin")).size() < kMiB);
    }

    void stopEndsACreepingTransfer()
    {
        serveFile("creep.bin", kMiB, 16);
        // A stalled attempt would end by the stall limit, and a stop that waited for that would look like one
        // that works; a creeping transfer neither stalls nor ends within the wait: only the stop can end it.
        QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/creep.bin"}, {"kind", "throttle"},
            {"rate", creepingRate(kMiB)}}));
        // A download in mode 1, so the transfer runs on a worker while the test stops it.
        HttpRequest request;
        request.setUrl(served("creep.bin"));
        request.setDownloadFile(target("creep.bin"));
        ReplyPtr reply = request.send(2, 1);
        qlonglong received = 0;
        connect(reply.get(), &HttpReply::progress, this, [&](qlonglong cur, qlonglong) { received = cur; });
        // Bytes arriving show that the transfer is running when the stop is set.
        QTRY_VERIFY_WITH_TIMEOUT(received > 0, kTransferWaitMs);
        reply->setState(HttpReply::Stopped);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kTransferWaitMs);
        // A stopped download reports its stop, never success.
        QCOMPARE(reply->resultCode(), int(CURLE_ABORTED_BY_CALLBACK));
        QVERIFY(!reply->message().isEmpty());
        // At most one request: a stopped download is not tried again.
        QCOMPARE(m_services.requests("filehost", "/files/creep.bin").size() <= 1, true);
    }

    // ---- TLS

    void tlsIsVerified_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::addColumn<bool>("capitalScheme");
        QTest::addColumn<bool>("otherName");
        // The rows cover a trusted and an untrusted CA, each with the scheme written in lower and
        // in upper case, plus a host name the certificate does not cover.
        QTest::newRow("test CA trusted") << true << false << false;
        QTest::newRow("test CA trusted, HTTPS") << true << true << false;
        QTest::newRow("unknown CA refused") << false << false << false;
        QTest::newRow("unknown CA refused, HTTPS") << false << true << false;
        QTest::newRow("host name not in the certificate") << true << false << true;
    }
    void tlsIsVerified()
    {
        QFETCH(bool, trust);
        QFETCH(bool, capitalScheme);
        QFETCH(bool, otherName);
        QVERIFY(m_services.setConfigValue("caFile", trust ? m_services.caFile() : QString()));
        QUrl address(m_services.url("updateapi") + "/api/v1/Tevrano/update");
        // The same address as an IPv4-mapped IPv6 host, which the certificate does not name.
        if (otherName)
            address.setHost("::ffff:" + address.host());
        // The scheme is rewritten as text: replacing the first five characters turns "https" into
        // "HTTPS", and the results must be the same as with the lower-case scheme.
        QString url = address.toString();
        if (capitalScheme)
            url.replace(0, 5, "HTTPS");
        HttpRequest post;
        post.setUrl(url);
        post.setBody("{}");
        // Type 0 in mode 0: a POST whose result is ready when send returns.
        const ReplyPtr reply = post.send(0, 0);
        if (trust && !otherName) {
            QCOMPARE(reply->resultCode(), 0);
            QCOMPARE(reply->httpCode(), 401); // reached the service, which wants its credential
        } else {
            QCOMPARE(reply->resultCode(), int(CURLE_PEER_FAILED_VERIFICATION));
            QCOMPARE(reply->httpCode(), 0);
        }
        // The trusted CA is put back for the tests that follow.
        QVERIFY(m_services.setConfigValue("caFile", m_services.caFile()));
    }

    // ---- the manager

    void stopLetsQueuedRequestsFinish()
    {
        // Stopped and started again, so the manager runs five workers for this test.
        HttpManager::instance()->stop();
        HttpManager::instance()->start(5);
        const QByteArray data = serveFile("late.bin", 200000, 40);
        // Only late.bin is throttled; the ten GETs are answered at once.
        QVERIFY(m_services.addFault(
            {{"service", "filehost"}, {"path", "/files/late.bin"}, {"kind", "throttle"}, {"rate", 400000}}));
        QList<ReplyPtr> replies;
        std::vector<std::unique_ptr<HttpRequest>> requests;
        // Ten GETs and one download make eleven requests for five workers, so some are still
        // queued when stop is called.
        for (int i = 0; i < 10; ++i) {
            requests.push_back(std::make_unique<HttpRequest>());
            requests.back()->setUrl(echo(QString("/echo/%1").arg(i)));
            replies << requests.back()->send(1, 1);
        }
        // Half a second of download, behind the others.
        requests.push_back(std::make_unique<HttpRequest>());
        requests.back()->setUrl(served("late.bin"));
        requests.back()->setDownloadFile(target("late.bin"));
        replies << requests.back()->send(2, 1);
        requests.clear(); // a queued description outlives its request
        // stop() without an argument returns here only after every queued request has run, as the
        // checks on all eleven replies show.
        HttpManager::instance()->stop();
        for (const ReplyPtr& reply : replies) {
            QVERIFY(reply->isFinished());
            QCOMPARE(reply->resultCode(), 0);
            QCOMPARE(reply->httpCode(), 200);
        }
        QCOMPARE(sha256(TestSupport::readFile(target("late.bin"))), sha256(data));
        // Five workers again for the tests that follow.
        HttpManager::instance()->start(5);
    }

    void managerStopEndsStalledTransfers()
    {
        // How long stop lets running transfers go on before it ends them.
        constexpr int kGraceMs = 1000;
        serveFile("exit.bin", kMiB, 17);
        // The download creeps and the host holds every answer to the requests, whose time limit is set beyond the
        // wait: nothing but the stop ends any of them within it.
        QVERIFY(m_services.addFault({{"service", "filehost"}, {"path", "/files/exit.bin"}, {"kind", "throttle"},
            {"rate", creepingRate(kMiB)}}));
        QVERIFY(m_services.addFault({{"service", "echo"}, {"kind", "stall"}, {"seconds", TestServices::HeldSeconds}}));
        // requestTimeout is in seconds, twice the wait: 20 seconds for a wait of 10000 ms, so the
        // host holds its answers beyond the wait.
        QVERIFY(m_services.setConfigValue("requestTimeout", 2 * kTransferWaitMs / 1000));
        // Restores the setting however the test leaves, including an early return on a failed
        // check.
        const auto restoreLimit = qScopeGuard([this] { m_services.setConfigValue("requestTimeout", QJsonValue()); });
        HttpRequest download;
        download.setUrl(served("exit.bin"));
        download.setDownloadFile(target("exit.bin"));
        const ReplyPtr downloadReply = download.send(2, 1);
        const auto reports = countProgress(downloadReply);
        HttpRequest get; // no time-out of its own
        get.setUrl(echo());
        // Queued in mode 1 and held by the echo stall.
        const ReplyPtr getReply = get.send(1, 1);
        // Once the download has bytes, the workers are busy with held transfers.
        QTRY_VERIFY_WITH_TIMEOUT(reports->cur > 0, kTransferWaitMs);
        // Stalled as well; more than the workers left, so some are still queued when the stop gives up.
        std::vector<std::unique_ptr<HttpRequest>> queued;
        QList<ReplyPtr> queuedReplies;
        for (int i = 0; i < 8; ++i) {
            queued.push_back(std::make_unique<HttpRequest>());
            queued.back()->setUrl(echo());
            queuedReplies << queued.back()->send(1, 1);
        }

        // The stop returns only by ending them, after their grace.
        QElapsedTimer timer;
        timer.start();
        // Ends the running transfers after kGraceMs and finishes the queued ones as well.
        HttpManager::instance()->stop(kGraceMs);
        const qint64 elapsed = timer.elapsed();
        // The stop took at least the grace period and came back within the wait.
        QVERIFY2(elapsed >= kGraceMs && elapsed < kTransferWaitMs,
            qPrintable(QStringLiteral("stop returned after %1 ms").arg(elapsed)));
        QVERIFY(downloadReply->isFinished());
        QVERIFY(getReply->isFinished());
        QCOMPARE(downloadReply->resultCode(), int(CURLE_ABORTED_BY_CALLBACK));
        QCOMPARE(getReply->resultCode(), int(CURLE_ABORTED_BY_CALLBACK));
        // Queued requests that never started are finished with the same aborted code.
        for (const ReplyPtr& reply : queuedReplies) {
            QVERIFY(reply->isFinished());
            QCOMPARE(reply->resultCode(), int(CURLE_ABORTED_BY_CALLBACK));
        }
        QVERIFY(m_services.clearFaults());
        // Five workers again for any later test.
        HttpManager::instance()->start(5);
    }

    void workerSurvivesAThrowingRequest()
    {
        g_criticalLines.clear();
        // Installed before the enqueue so that the worker's critical message is caught.
        const QtMessageHandler previous = qInstallMessageHandler(collectCritical);
        // Handed straight to the manager, without going through HttpRequest.
        HttpManager::instance()->enqueue(std::make_shared<ThrowingRequest>());
        HttpRequest after;
        after.setUrl(echo("/echo/after-throw"));
        // A normal GET afterwards: if it finishes, the worker pool kept serving after the
        // exception.
        const ReplyPtr reply = sendQueued(after, 1);
        const bool logged = QTest::qWaitFor([] { return !g_criticalLines.isEmpty(); }, kTransferWaitMs);
        // The previous handler is put back before any check, so later output goes where it went
        // before.
        qInstallMessageHandler(previous);
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->resultCode(), 0);
        QVERIFY(logged);
        // The logged line carries the exception's text.
        QVERIFY2(g_criticalLines.first().contains("thrown by a test request"), qPrintable(g_criticalLines.first()));
    }

    void sendingTwiceGivesEachSendItsAnswer()
    {
        HttpRequest request;
        request.setUrl(echo("/echo/twice"));
        request.addQueryItem("n", "1");
        // Each send takes the description as it stands at that moment.
        const ReplyPtr first = request.send(1, 1);
        // A change after a queued send belongs to the next send only.
        request.addQueryItem("n", "2");
        const ReplyPtr second = request.send(1, 1);
        // Each send gets its own reply.
        QVERIFY(first != second);
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), kTransferWaitMs);
        QCOMPARE(bodyJson(first).value("query").toString(), QString("n=1"));
        // The first reply reflects only n=1, the second both items in the order they were added.
        QCOMPARE(bodyJson(second).value("query").toString(), QString("n=1&n=2"));
    }

    void sendingADownloadTwiceNeverSharesTheFile()
    {
        const QByteArray data = serveFile("twice.bin", kMiB / 2, 41);
        HttpRequest request;
        ReplyPtr first;
        QVERIFY(startThrottled(request, "twice.bin", &first));
        // The same request is sent again at once, also to twice.bin, while the first transfer is
        // throttled.
        const ReplyPtr second = request.send(2, 1);
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), kTransferWaitMs);
        // One of them writes the file; the other is refused instead of interleaving its bytes.
        const ReplyPtr done = first->resultCode() == 0 ? first : second;
        // Which send wins is not fixed, so the one with result 0 is taken as the one that wrote
        // the file.
        const ReplyPtr refused = done == first ? second : first;
        QCOMPARE(done->resultCode(), 0);
        QCOMPARE(done->httpCode(), 200);
        QCOMPARE(refused->resultCode(), int(CURLE_WRITE_ERROR));
        // The refused send gets a write error whose message names another download.
        QVERIFY(refused->message().contains("another download"));
        // The file holds the served bytes once, not two interleaved streams.
        QCOMPARE(sha256(TestSupport::readFile(target("twice.bin"))), sha256(data));
    }

    // ---- a NUL inside the header lines

    void headersAfterANulAreKept_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("expected"); // name, value, name, value ...
        // The whole literal, NULs included.
        const auto bytes = [](const auto& text) { return QByteArray(text, int(sizeof(text)) - 1); };
        // The bytes lambda takes the literal by reference, so sizeof gives the array's full
        // length: sizeof - 1 keeps every embedded NUL and drops only the terminator, where the
        // one-argument QByteArray constructor would stop at the first NUL. In this row the NUL
        // inside a value comes out as a space, "a b".
        QTest::newRow("inside a value") << bytes(
            "HTTP/1.1 200 OK\r\nX-A: a\0b\r\nETag: \"e\"\r\nContent-Length: 5\r\n\r\n")
                                        << QStringList {"x-a", "a b", "etag", "\"e\"", "content-length", "5"};
        // A NUL in the status line: the line is still skipped, and the header after it is read.
        QTest::newRow("in the status line") << bytes("HTTP/1.1 200 \0OK\r\nContent-Range: bytes 0-4/9\r\n\r\n")
                                            << QStringList {"content-range", "bytes 0-4/9"};
        // A NUL at the end of a value does not appear in the stored value.
        QTest::newRow("ending a value") << bytes("ETag: \"e\"\0\r\nContent-Length: 5\r\n")
                                        << QStringList {"etag", "\"e\"", "content-length", "5"};
    }
    void headersAfterANulAreKept()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QStringList, expected);
        // Guards the rows themselves: a literal cut at its first NUL would make the checks below
        // meaningless.
        QVERIFY(raw.contains('\0'));
        HttpHeaderMap map;
        map.parse(raw);
        QMap<QString, QString> wanted;
        for (int i = 0; i < expected.size(); i += 2)
            wanted.insert(expected[i], expected[i + 1]);
        // Compared as a plain QMap through the base class, so keys, values and count must match
        // exactly, with nothing extra.
        const QMap<QString, QString>& found = map;
        QCOMPARE(found, wanted);
    }
};

// A core application with an event loop and no GUI; the queued signals and the qWaitFor waits need
// that loop.
QTEST_GUILESS_MAIN(HttpLayerTest)
#include "tst_httplayer.moc"
