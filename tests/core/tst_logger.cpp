/*
 * Tests Zorvik::logger::write through its globals. The debug flag decides which levels reach the
 * sink, and m_callback receives each record as a shared LogInfo. init saves both globals and
 * cleanup restores them, so a collector installed by one test never outlives it. Records are
 * gathered in order, letting tests check count, level, file, line, time and the formatted wide
 * message.
 */
#include "log/ZorvikLogger.h"

#include <QtTest>

#include <ctime>
#include <memory>
#include <vector>

// The logging call: which records are wanted, and what a record holds.
class LoggerTest : public QObject
{
    Q_OBJECT
private:
    // Records received during the current test, cleared in init.
    std::vector<std::shared_ptr<Zorvik::LogInfo>> records;
    bool savedDebug = false;
    Zorvik::logger::Callback savedCallback;

    void installCollector()
    {
        // Captures this, so cleanup must replace it before the test object goes.
        Zorvik::logger::m_callback = [this](const std::shared_ptr<Zorvik::LogInfo>& record) {
            records.push_back(record);
        };
    }

private slots:
    void init()
    {
        savedDebug = Zorvik::logger::m_bDebug;
        savedCallback = Zorvik::logger::m_callback;
        records.clear();
    }
    void cleanup()
    {
        Zorvik::logger::m_bDebug = savedDebug;
        Zorvik::logger::m_callback = savedCallback;
    }

    void passesOnlyWantedLevels_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("logged");
        for (int level = 0; level <= 5; ++level) {
            // With debug off, levels 0 to 3 pass and 4 and 5 are dropped. With debug on, all six
            // are logged.
            QTest::addRow("debug off, level %d", level) << false << level << (level < 4);
            QTest::addRow("debug on, level %d", level) << true << level << true;
        }
    }
    void passesOnlyWantedLevels()
    {
        QFETCH(bool, debug);
        QFETCH(int, level);
        QFETCH(bool, logged);
        Zorvik::logger::m_bDebug = debug;
        installCollector();
        Zorvik::logger::write(level, __FILE__, __LINE__, L"value %d", 7);
        QCOMPARE(records.size(), size_t(logged ? 1 : 0));
        if (logged)
            QCOMPARE(records.front()->level, level);
    }

    void withoutSinkNothingHappens()
    {
        Zorvik::logger::m_bDebug = true;
        // A null callback leaves nowhere to send records, and write must return quietly.
        Zorvik::logger::m_callback = nullptr;
        Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"lost %s", L"text");
        QVERIFY(records.empty());
    }

    void fillsTheRecord()
    {
        installCollector();
        // Stamps are seconds from std::time, so the record's time must fall between these two
        // readings.
        const int64_t before = std::time(nullptr);
        const int line = __LINE__;
        Zorvik::logger::write(Zorvik::logger::Info, "TevranoDll/Tool", line, L"printer %s", std::wstring(L"HP 1020").c_str());
        const int64_t after = std::time(nullptr);
        QCOMPARE(records.size(), size_t(1));
        const Zorvik::LogInfo& r = *records.front();
        // The named level Info is stored as 3.
        QCOMPARE(r.level, 3);
        QCOMPARE(r.line, line);
        // The file argument is kept exactly as given.
        QCOMPARE(QString::fromStdString(r.file), QStringLiteral("TevranoDll/Tool"));
        QCOMPARE(QString::fromStdWString(r.message), QStringLiteral("printer HP 1020"));
        QVERIFY(r.time >= before && r.time <= after);
    }

    void formatsTheArgumentListsInUse()
    {
        installCollector();
        const std::wstring name = L"打印机";
        const std::wstring path = L"C:/drivers/setup.exe";
        Zorvik::logger::write(3, __FILE__, __LINE__, L"count %d", 42);
        // A bool passed to %d is promoted to int and prints as 1.
        Zorvik::logger::write(3, __FILE__, __LINE__, L"ok %d", true);
        Zorvik::logger::write(3, __FILE__, __LINE__, L"name %s", name.c_str());
        Zorvik::logger::write(1, __FILE__, __LINE__, L"code %d at %s", -5, path.c_str());
        Zorvik::logger::write(1, __FILE__, __LINE__, L"%s -> %s", name.c_str(), path.c_str());
        QStringList messages;
        for (const auto& record : records)
            messages << QString::fromStdWString(record->message);
        const QStringList expected { QStringLiteral("count 42"), QStringLiteral("ok 1"), QStringLiteral("name 打印机"),
                                     QStringLiteral("code -5 at C:/drivers/setup.exe"),
                                     QStringLiteral("打印机 -> C:/drivers/setup.exe") };
        QCOMPARE(messages, expected);
    }

    void logsTextWithoutArgumentsLiterally()
    {
        installCollector();
        // Without arguments the format is not interpreted, so %d, %s, %n and %% appear as written.
        Zorvik::logger::write(3, __FILE__, __LINE__, L"100%d done %s %n %%");
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(QString::fromStdWString(records.front()->message), QStringLiteral("100%d done %s %n %%"));
    }
};

QObject* createLoggerTest()
{
    return new LoggerTest;
}

#include "tst_logger.moc"
