#include "TestServices.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {
// One GET over a connection of its own, closed by the server once it has answered.
std::unique_ptr<QTcpSocket> get(const QUrl& url)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(url.host(), quint16(url.port()));
    if (!socket->waitForConnected(TestSupport::waitMs()))
        return nullptr;
    socket->write("GET " + url.path().toUtf8() + " HTTP/1.1\r\nHost: " + url.authority().toUtf8()
        + "\r\nConnection: close\r\n\r\n");
    return socket;
}

QStringList pathsOf(const QList<QJsonObject>& records)
{
    QStringList paths;
    for (const QJsonObject& record : records)
        paths << record.value(QStringLiteral("path")).toString();
    return paths;
}
} // namespace

// Guards the shared test helpers every other test stands on.
class TestSupportTest : public QObject
{
    Q_OBJECT
private slots:
    void writesAndReadsBackAFileInANewFolder()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/a/b/c.bin";
        QVERIFY(TestSupport::writeFile(path, QByteArray("x\0y", 3)));
        QCOMPARE(TestSupport::readFile(path), QByteArray("x\0y", 3));
        QVERIFY(TestSupport::readFile(dir.path() + "/missing").isEmpty());
    }
    void findsTheBuildOutputFolder() { QVERIFY(QDir(TestSupport::binDir()).exists()); }

    // A request whose answer is held until a later one has been answered is logged after it, and still comes
    // first from requests(): taking the log's order for the order they came made tests flaky under load.
    void requestsComeInTheOrderTheyCame()
    {
        TestServices services;
        TestServices::Options options;
        options.nssDatabase = false;
        options.writeConfig = false;
        QVERIFY2(services.start(options), qPrintable(services.errorString()));
        const QString echo = services.url(QStringLiteral("echo"));
        // The first byte of the answer shows that the request has come; the rest waits for the release.
        QVERIFY(services.addFault({{"service", "echo"}, {"path", "/echo/a"}, {"kind", "stall"}, {"after", 1},
            {"seconds", TestServices::HeldSeconds}, {"times", 1}}));
        const auto first = get(QUrl(echo + QStringLiteral("/echo/a")));
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(first->bytesAvailable() > 0, TestSupport::waitMs());
        const auto second = get(QUrl(echo + QStringLiteral("/echo/b")));
        QVERIFY(second);
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QAbstractSocket::UnconnectedState, TestSupport::waitMs());
        QVERIFY(second->readAll().startsWith("HTTP/1.1 200 "));
        QVERIFY(services.releaseStalls());
        QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, TestSupport::waitMs());

        QStringList logged;
        QFile log(services.logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        while (!log.atEnd())
            logged << QJsonDocument::fromJson(log.readLine()).object().value(QStringLiteral("path")).toString();
        QCOMPARE(logged, (QStringList {"/echo/b", "/echo/a"}));
        QCOMPARE(pathsOf(services.requests(QStringLiteral("echo"))), (QStringList {"/echo/a", "/echo/b"}));
    }
};

QTEST_GUILESS_MAIN(TestSupportTest)
#include "tst_support.moc"
