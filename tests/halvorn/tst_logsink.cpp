/*
 * Tests the log sink that CGlobal::init installs as Zorvik::logger::m_callback, which writes to
 * the file named by TEVRANO_LOG. Records from makeRecord are passed straight to the callback, and
 * the file is then read back. init releases the sink, deletes the file and reinstalls the sink, so
 * each test starts with an empty log. Each line holds two space-free time fields, the level name
 * in brackets, file:line and the message.
 */
#include "CGlobal.h"
#include "HalvornLogSink.h"
#include "ZorvikLoggerCore.h"

#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"

#include <thread>
#include <vector>

namespace {
std::shared_ptr<Zorvik::LogInfo> makeRecord(int level, const std::wstring& message)
{
    auto record = std::make_shared<Zorvik::LogInfo>();
    record->level = level;
    record->line = 12;
    record->time = 0;
    record->file = "TevranoDll/Tool";
    record->message = message;
    return record;
}
} // namespace

// The library's log sink, installed by CGlobal::init.
class LogSinkTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString logPath;

private slots:
    void initTestCase()
    {
        // The path lies under a logs folder inside the temporary directory, which is removed when
        // the test object is destroyed.
        logPath = dir.path() + QStringLiteral("/logs/Tevrano.log");
        // Set before init so the installed sink writes to this path.
        qputenv("TEVRANO_LOG", QFile::encodeName(logPath));
        CGlobal::init();
    }
    void cleanupTestCase()
    {
        CGlobal::release();
        // Clearing the callback stops anything logging into the temporary directory once it has
        // been removed.
        Zorvik::logger::m_callback = nullptr;
        qunsetenv("TEVRANO_LOG");
    }
    void init()
    {
        // Start each test on a fresh file: the sink keeps its file open between records.
        CGlobal::release();
        QFile::remove(logPath);
        CGlobal::init();
    }

    void initInstallsASinkWritingLines()
    {
        QVERIFY(Zorvik::logger::m_callback);
        // Debug is off after init.
        QVERIFY(!Zorvik::logger::m_bDebug);
        // Level 1 is written as [error], and the non-ASCII wide message comes out as UTF-8.
        Zorvik::logger::m_callback(makeRecord(1, L"启动失败 code 5"));
        const QString expectedTail = QStringLiteral(" [error] TevranoDll/Tool:12 启动失败 code 5\n");
        const QString text = QString::fromUtf8(TestSupport::readFile(logPath));
        QVERIFY2(text.endsWith(expectedTail), qPrintable(text));
        // One record gives exactly one line.
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
    }

    void keepsWritingAfterRelease()
    {
        // Workers may still log while the program ends.
        CGlobal::release();
        // The callback still works after release and still writes to the same file; init then
        // reinstalls the sink for the next test.
        Zorvik::logger::m_callback(makeRecord(3, L"late"));
        QVERIFY(QString::fromUtf8(TestSupport::readFile(logPath)).contains(QStringLiteral("[info] TevranoDll/Tool:12 late")));
        CGlobal::init();
    }

    void acceptsRecordsFromManyThreads()
    {
        // 8 threads of 200 records give 1600 expected lines.
        const int threads = 8;
        const int perThread = 200;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    Zorvik::logger::m_callback(makeRecord(3, L"thread " + std::to_wstring(t) + L" record " + std::to_wstring(i)));
            });
        }
        for (auto& w : writers)
            w.join();
        const QStringList lines = QString::fromUtf8(TestSupport::readFile(logPath)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), threads * perThread);
        // The anchored pattern fails any line that was split or merged with another record, so
        // concurrent writes must not interleave.
        const QRegularExpression whole(QStringLiteral("^\\S+ \\S+ \\[info\\] TevranoDll/Tool:12 thread \\d+ record \\d+$"));
        for (const QString& line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }

    void namesEveryLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "none";
        QTest::newRow("1") << 1 << "error";
        QTest::newRow("2") << 2 << "warning";
        QTest::newRow("3") << 3 << "info";
        QTest::newRow("4") << 4 << "debug";
        QTest::newRow("5") << 5 << "exception";
        // A level with no name is written as its number.
        QTest::newRow("unknown") << 9 << "9";
    }
    void namesEveryLevel()
    {
        QFETCH(int, level);
        QFETCH(QString, name);
        QCOMPARE(HalvornLogSink::levelName(level), name);
    }
};

// Factory used by main, which takes ownership of the returned object.
QObject* createLogSinkTest()
{
    return new LogSinkTest;
}

#include "tst_logsink.moc"
