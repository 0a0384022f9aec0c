/*
 * Checks the settings store and the logger from a Qt test object. The settings tests load an ini
 * file, or a path that does not exist, through QGlobalSettings and compare what its accessors
 * return. The logger tests build a Zorvik::logger and call init with a folder that ends in a
 * slash. They then write records through the static write and stop or destroy the logger so its
 * queue reaches the file, and logText reads that file back. The debug switch and m_callback are
 * static, so they carry from test to test; each test that changes them sets them back.
 */
#include <thread>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "Log/Logger.h"
#include "Settings/QGlobalSettings.h"
#include "TestSupport.h"
#include "VistrelTests.h"

namespace {
// The single log file of a folder, decoded from UTF-16LE after its byte-order mark.
QString logText(const QString& folder, QString* name = nullptr)
{
    // Exactly one .log file is expected; none or several give empty text, which reads as a missing
    // log to every caller.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files);
    if (files.size() != 1)
        return QString();
    if (name)
        *name = files.first();
    const QByteArray bytes = TestSupport::readFile(folder + QLatin1Char('/') + files.first());
    // Only UTF-16LE with its byte-order mark is accepted; any other file gives empty text.
    if (!bytes.startsWith("\xff\xfe"))
        return QString();
    // The two mark bytes are skipped and the rest counted in 16-bit units: a 12-byte file gives
    // (12-2)/2 = 5 characters, and an odd last byte is dropped.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}
} // namespace

class LogSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void settingsDefaultsWithoutFile();
    void settingsFromFile();
    void settingsLanguageFallsBack_data();
    void settingsLanguageFallsBack();
    void loggerWritesUtf16Lines();
    void loggerFiltersDebugUntilSwitchedOn();
    void loggerKeepsOrderAcrossThreads();
    void loggerWithoutFolderLosesRecordsOnly();
    void loggerWritesUnexpandableFormatRaw();
    void loggerWithoutObjectDoesNothing();
    void loggerWritesBoundedPartOfLongMessage();
};

void LogSettingsTest::settingsDefaultsWithoutFile()
{
    // No file at all: each accessor falls back to its built-in default.
    QGlobalSettings::load(QStringLiteral("/nonexistent/app.ini"));
    QCOMPARE(QGlobalSettings::lang(), QStringLiteral("zh"));
    QCOMPARE(QGlobalSettings::appId(), QStringLiteral("unknown"));
    QCOMPARE(QGlobalSettings::value(QStringLiteral("default"), QStringLiteral("path"), QString()), QString());
    QCOMPARE(QGlobalSettings::version(), QStringLiteral("2.0.0.1"));
    QCOMPARE(QGlobalSettings::serviceName(), QStringLiteral("AppService"));
    QCOMPARE(QGlobalSettings::servicePath(), QStringLiteral("App.exe"));
    QCOMPARE(QGlobalSettings::serviceDesc(), QStringLiteral("App Service"));
    QCOMPARE(QGlobalSettings::appName(), QStringLiteral("Harlune"));
}

void LogSettingsTest::settingsFromFile()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/app.ini");
    // A key before any section and a key under [General] must both stay unread, as the checks at
    // the end show; app_id is raw UTF-8 and must come back as the text compared below.
    QVERIFY(TestSupport::writeFile(path,
        "before=ignored\n"
        "[General]\nloose=ignored\n"
        "[global]\nlang=en\n"
        "[default]\nlang=zh\napp_id=\xe6\x8e\xa8\xe8\x8d\x90\npath=a,b\nversion=\n"
        "[app_name]\nname_en=Apps\n"
        "[service]\nname=Svc\ncount=7\n"));
    QGlobalSettings::load(path);
    // The [global] language takes precedence over the one of [default].
    QCOMPARE(QGlobalSettings::lang(), QStringLiteral("en"));
    QCOMPARE(QGlobalSettings::appId(), QStringLiteral("推荐"));
    QCOMPARE(QGlobalSettings::appName(), QStringLiteral("Apps"));
    // An unquoted comma makes a list, which reads as empty text: the default page then applies.
    QCOMPARE(QGlobalSettings::value(QStringLiteral("default"), QStringLiteral("path"), QString()), QString());
    // Present but empty: the empty value, not the default.
    QCOMPARE(QGlobalSettings::version(), QString());
    QCOMPARE(QGlobalSettings::serviceName(), QStringLiteral("Svc"));
    QCOMPARE(QGlobalSettings::intValue(QStringLiteral("service"), QStringLiteral("count"), 0), 7);
    // An empty group name does not reach the key that came before every section, so the default 1
    // comes back.
    QCOMPARE(QGlobalSettings::variantValue(QString(), QStringLiteral("before"), 1).toInt(), 1);
    QCOMPARE(QGlobalSettings::variantValue(QStringLiteral("General"), QStringLiteral("loose"), 1).toInt(), 1);
    QVERIFY(!QGlobalSettings::groupValues(QStringLiteral("General")).contains(QStringLiteral("loose")));
}

void LogSettingsTest::settingsLanguageFallsBack_data()
{
    QTest::addColumn<QVariant>("globalLang");
    QTest::addColumn<QVariant>("defaultLang");
    QTest::addColumn<QString>("expected");
    QTest::newRow("global wins") << QVariant("en") << QVariant("zh") << "en";
    QTest::newRow("empty global: default decides") << QVariant("") << QVariant("tw") << "tw";
    QTest::newRow("empty global and default") << QVariant("") << QVariant("") << "";
}

void LogSettingsTest::settingsLanguageFallsBack()
{
    QFETCH(QVariant, globalLang);
    QFETCH(QVariant, defaultLang);
    QFETCH(QString, expected);
    // setLang sets the global language and setValue the [default] one; lang() takes the global one
    // when it is not empty, then the default one, and the last row shows that it then returns
    // empty text rather than a built-in language.
    QGlobalSettings::setLang(globalLang);
    QGlobalSettings::setValue(QStringLiteral("default"), QStringLiteral("lang"), defaultLang);
    QCOMPARE(QGlobalSettings::lang(), expected);
}

void LogSettingsTest::loggerWritesUtf16Lines()
{
    QTemporaryDir dir;
    // Whole seconds, a second of slack each side: the logger names its file by the system's coarse clock.
    const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 1);
    {
        Zorvik::logger log;
        log.init((dir.path() + QLatin1Char('/')).toStdWString());
        // The switch is static and outlives this logger, so it is turned off again after the
        // block.
        Zorvik::logger::setDebug(true);
        Zorvik::logger::write(3, "src/app.cpp", 38, L"app start");
        // Level 7 has no label, so its line keeps only the separating colon; 1, 2, 3, 4 and 5 read
        // error, warning, info, debug and exception.
        Zorvik::logger::write(7, "src/app.cpp", 39, L"odd level");
        // The percent signs sit in an argument, not in the format, so they are written verbatim.
        Zorvik::logger::write(1, "src/app.cpp", 40, L"%s", std::wstring(L"50% %s 网页").c_str());
        Zorvik::logger::write(3, "src/\xe6\xba\x90.cpp", 41, L"%d of %d", 2, 3);
        // true is passed through varargs as an int and prints as 1.
        Zorvik::logger::write(3, "src/app.cpp", 42, L"visible %d", true);
        // Stopping inside the block makes the file complete before it is read.
        log.stop();
    }
    const QDateTime after = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 1);
    Zorvik::logger::setDebug(false);

    QString name;
    const QString text = logText(dir.path(), &name);
    QVERIFY2(!text.isEmpty(), "no log file with a byte-order mark");
    // The file is named by its creation time, to the second; the window from before to after
    // allows one second either way.
    const QDateTime named = QDateTime::fromString(name, QStringLiteral("yyyy-MM-dd-HH-mm-ss'.log'"));
    QVERIFY(named.isValid());
    QVERIFY2(named >= before && named <= after,
        qPrintable(QStringLiteral("file %1, written between %2 and %3")
                       .arg(name, before.toString(Qt::ISODate), after.toString(Qt::ISODate))));

    // Every record ends in CRLF, so five records split into six parts, the last one empty.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.last(), QString());
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    for (int i = 0; i < 5; ++i)
        QVERIFY2(stamp.match(lines[i]).hasMatch(), qPrintable(lines[i]));
    // Character 20 is the first one after the 19-character stamp and its space; the level label
    // brings its own leading space.
    QCOMPARE(lines[0].mid(20), QStringLiteral(" info::app start (src/app.cpp:38)"));
    QCOMPARE(lines[1].mid(20), QStringLiteral(":odd level (src/app.cpp:39)"));
    QCOMPARE(lines[2].mid(20), QStringLiteral(" error::50% %s 网页 (src/app.cpp:40)"));
    QCOMPARE(lines[3].mid(20), QStringLiteral(" info::2 of 3 (src/源.cpp:41)"));
    QCOMPARE(lines[4].mid(20), QStringLiteral(" info::visible 1 (src/app.cpp:42)"));
}

void LogSettingsTest::loggerFiltersDebugUntilSwitchedOn()
{
    QTemporaryDir dir;
    {
        Zorvik::logger log;
        log.init((dir.path() + QLatin1Char('/')).toStdWString());
        Zorvik::logger::setDebug(false);
        // With debug off, levels 4 and 5 are dropped while level 2 is written; switching it on
        // affects only the writes after it.
        Zorvik::logger::write(4, "a.cpp", 1, L"hidden debug");
        Zorvik::logger::write(5, "a.cpp", 2, L"hidden exception");
        Zorvik::logger::write(2, "a.cpp", 3, L"warned");
        Zorvik::logger::setDebug(true);
        Zorvik::logger::write(4, "a.cpp", 4, L"shown debug");
        Zorvik::logger::write(5, "a.cpp", 5, L"shown exception");
    }
    Zorvik::logger::setDebug(false);
    const QString text = logText(dir.path());
    QVERIFY(!text.contains(QStringLiteral("hidden")));
    QVERIFY(text.contains(QStringLiteral(" warning::warned (a.cpp:3)")));
    QVERIFY(text.contains(QStringLiteral(" debug::shown debug (a.cpp:4)")));
    QVERIFY(text.contains(QStringLiteral(" exception::shown exception (a.cpp:5)")));
}

void LogSettingsTest::loggerKeepsOrderAcrossThreads()
{
    constexpr int kThreads = 4;
    constexpr int kRecords = 200;
    QTemporaryDir dir;
    {
        Zorvik::logger log;
        log.init((dir.path() + QLatin1Char('/')).toStdWString());
        std::vector<std::thread> threads;
        // Each thread passes its own number as the source line and as the first value, so every
        // record can be traced to its thread.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kRecords; ++i)
                    Zorvik::logger::write(3, "w.cpp", t, L"%d %d", t, i);
            });
        for (std::thread& thread : threads)
            thread.join();
    } // the destructor writes out the queue
    // SkipEmptyParts drops the empty part after the last CRLF.
    const QStringList lines = logText(dir.path()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), kThreads * kRecords);
    // Records of different threads may interleave, yet each thread's own values must appear as 0,
    // 1, ... 199 in order.
    QVector<int> next(kThreads, 0);
    const QRegularExpression record(QStringLiteral(" info::(\\d) (\\d+) "));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = record.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const int t = m.captured(1).toInt();
        QCOMPARE(m.captured(2).toInt(), next[t]++);
    }
}

void LogSettingsTest::loggerWithoutFolderLosesRecordsOnly()
{
    QTemporaryDir dir;
    // The logger does not create this folder, so every record is lost and no file appears
    // anywhere.
    const QString missing = dir.path() + QStringLiteral("/missing/");
    {
        Zorvik::logger log;
        log.init(missing.toStdWString());
        Zorvik::logger::write(3, "a.cpp", 1, L"first");
        Zorvik::logger::write(3, "a.cpp", 2, L"second");
        log.stop(); // returns once both records were tried, and lost
        // A write after stop must not bring back a file either.
        Zorvik::logger::write(3, "a.cpp", 3, L"after stop");
    }
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void LogSettingsTest::loggerWritesUnexpandableFormatRaw()
{
    std::vector<std::wstring> messages;
    // The callback gets each record even though no logger object exists here.
    Zorvik::logger::m_callback
        = [&](const std::shared_ptr<Zorvik::LogInfo>& record) { messages.push_back(record->message); };
    // A narrow text argument that is not valid UTF-8 cannot be expanded at any buffer size.
    Zorvik::logger::write(1, "a.cpp", 1, L"bad %S here", "\xff\xfe");
    Zorvik::logger::write(1, "a.cpp", 2, L"fine %s", L"text");
    const std::wstring longText(100000, L'x');
    // The callback sees all 100000 characters of the argument; only the file line is bounded.
    Zorvik::logger::write(1, "a.cpp", 3, L"long %s", longText.c_str());
    Zorvik::logger::m_callback = nullptr;

    QCOMPARE(int(messages.size()), 3);
    QCOMPARE(QString::fromStdWString(messages[0]), QStringLiteral("bad %S here"));
    QCOMPARE(QString::fromStdWString(messages[1]), QStringLiteral("fine text"));
    QCOMPARE(messages[2], L"long " + longText);
}

void LogSettingsTest::loggerWithoutObjectDoesNothing()
{
    QVERIFY(!Zorvik::logger::m_callback); // every logger of the earlier tests cleared it
    // With neither a logger nor a callback, the write must simply return.
    Zorvik::logger::write(1, "a.cpp", 1, L"nowhere");

    QTemporaryDir dir;
    Zorvik::logger log; // built but not started: records are dropped
    // The logger is built but not yet started, so this record is dropped; init and stop afterwards
    // leave nothing to write, and no file is made.
    Zorvik::logger::write(1, "a.cpp", 1, L"dropped");
    log.init((dir.path() + QLatin1Char('/')).toStdWString());
    log.stop();
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void LogSettingsTest::loggerWritesBoundedPartOfLongMessage()
{
    // A text from outside of a megabyte becomes one line of a few kilobytes, saying how long it was.
    QTemporaryDir dir;
    const std::wstring longText(1000000, L'x');
    {
        Zorvik::logger log;
        log.init((dir.path() + QLatin1Char('/')).toStdWString());
        Zorvik::logger::write(3, "a.cpp", 1, L"receive message: %s", longText.c_str());
        Zorvik::logger::write(3, "a.cpp", 2, L"short");
        log.stop();
    }
    const QStringList lines = logText(dir.path()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].size() < 5000, qPrintable(QString::number(lines[0].size())));
    QVERIFY(lines[0].contains(QStringLiteral(" info::receive message: xxxx")));
    // 1000017 is the 17 characters of "receive message: " plus the one million of the argument.
    QVERIFY(lines[0].endsWith(QStringLiteral("x… (1000017 characters) (a.cpp:1)")));
    QVERIFY(lines[1].endsWith(QStringLiteral(" info::short (a.cpp:2)")));
}

// The object is made without a parent, so the caller must delete it.
QObject* createLogSettingsTest()
{
    return new LogSettingsTest;
}

#include "tst_logsettings.moc"
