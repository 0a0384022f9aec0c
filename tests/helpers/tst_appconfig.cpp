/*
 * Tests AppConfig, a static settings reader that takes its file from the TEVRANO_CONFIG
 * environment variable, or config.json beside the executable when that is unset. Each test writes
 * a JSON file into one temporary folder with write, which also points the variable at it, then
 * reads through AppConfig's getters, which take dotted keys and a default. The tests show that
 * AppConfig notices a changed file or a changed variable between calls, and that a broken or
 * missing file gives defaults, an empty object and a reason in errorString; cleanup unsets the
 * variable.
 */
#include "core/AppConfig.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

namespace {
// JSON written with single quotes, for readability.
QByteArray json(const char* text)
{
    // Every single quote becomes a double quote, so the test JSON cannot hold an apostrophe in its
    // text.
    return QByteArray(text).replace('\'', '"');
}
} // namespace

// Guards the settings loader: where it reads from, typed reads with defaults, nested keys,
// re-reading a changed file, and broken files.
class AppConfigTest : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole test case; its files are removed with it when the test object is
    // destroyed.
    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& json)
    {
        const QString path = m_dir.filePath(name);
        // On a failed write the variable is not changed and an empty path is returned.
        if (!TestSupport::writeFile(path, json))
            return QString();
        // encodeName gives the file name in the local 8-bit encoding that the environment holds.
        qputenv("TEVRANO_CONFIG", QFile::encodeName(path));
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { qunsetenv("TEVRANO_CONFIG"); }

    void readsBesideTheExecutableByDefault()
    {
        qunsetenv("TEVRANO_CONFIG");
        QCOMPARE(AppConfig::filePath(), QDir(QCoreApplication::applicationDirPath()).filePath("config.json"));
    }

    void environmentNamesTheFile()
    {
        const QString path = write("env.json", json("{'name': 'from env'}"));
        QCOMPARE(AppConfig::filePath(), path);
        QCOMPARE(AppConfig::getString("name"), QStringLiteral("from env"));
    }

    void readsTypedValuesWithDefaults()
    {
        write("typed.json",
            json("{'text': 'abc', 'count': 5, 'ratio': 0.25, 'on': true, 'big': 1e12, 'half': 2.5,"
                 " 'hosts': {'api': 'http://127.0.0.1:8080', 'deep': {'x': 1}},"
                 " 'hosts.api': 'exact key wins'}"));
        QCOMPARE(AppConfig::getString("text"), QStringLiteral("abc"));
        QCOMPARE(AppConfig::getInt("count"), 5);
        QCOMPARE(AppConfig::getDouble("ratio"), 0.25);
        QCOMPARE(AppConfig::getBool("on"), true);
        // A dotted key walks nested objects: hosts.deep.x reaches 1, which is a number, so
        // getString falls back to the default.
        QCOMPARE(AppConfig::getString("hosts.deep.x", "none"), QStringLiteral("none"));
        QCOMPARE(AppConfig::getInt("hosts.deep.x"), 1);
        // A key that exists with the dots in its own name wins over walking hosts, then api.
        QCOMPARE(AppConfig::getString("hosts.api"), QStringLiteral("exact key wins"));

        // Absent keys and other types give the default.
        QCOMPARE(AppConfig::getString("missing", "dflt"), QStringLiteral("dflt"));
        QCOMPARE(AppConfig::getString("count", "dflt"), QStringLiteral("dflt"));
        QCOMPARE(AppConfig::getInt("text", -1), -1);
        // 1e12 is out of int range and 2.5 is not whole, so getInt gives the default for both;
        // getBool does not convert a number either.
        QCOMPARE(AppConfig::getInt("big", -1), -1);
        QCOMPARE(AppConfig::getInt("half", -1), -1);
        QCOMPARE(AppConfig::getBool("count", true), true);
        // A path that runs into a string rather than an object gives the default.
        QCOMPARE(AppConfig::getInt("text.inner", 7), 7);
        QVERIFY(AppConfig::value("nothing").isUndefined());
    }

    void resolvesRelativePathsFromTheSettingsFolder()
    {
        write("paths.json", json("{'caFile': 'certs/ca.pem', 'abs': '/etc/ssl/x.pem', 'empty': ''}"));
        // Relative paths are resolved from the settings file's folder; absolute ones are kept as
        // they are and an empty one gives the default.
        QCOMPARE(AppConfig::getPath("caFile"), QDir(m_dir.path()).filePath("certs/ca.pem"));
        QCOMPARE(AppConfig::getPath("abs"), QStringLiteral("/etc/ssl/x.pem"));
        QCOMPARE(AppConfig::getPath("empty", "dflt"), QStringLiteral("dflt"));
    }

    void rereadsAChangedFile()
    {
        const QString path = write("changing.json", json("{'v': 1}"));
        QCOMPARE(AppConfig::getInt("v"), 1);
        // Same path, new content: the next read sees 22, so no stale copy is kept.
        QVERIFY(TestSupport::writeFile(path, json("{'v': 22, 'w': true}")));
        QCOMPARE(AppConfig::getInt("v"), 22);
        QCOMPARE(AppConfig::getBool("w"), true);
    }

    void keepsFilesApartByPath()
    {
        write("one.json", json("{'v': 1}"));
        QCOMPARE(AppConfig::getInt("v"), 1);
        // Pointing the variable at another file switches reads to it.
        write("two.json", json("{'v': 2}"));
        QCOMPARE(AppConfig::getInt("v"), 2);
    }

    void brokenFilesGiveDefaultsAndAReason_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not json") << QByteArray("{\"v\": ") << "not valid JSON";
        QTest::newRow("an array") << QByteArray("[1, 2]") << "does not hold a JSON object";
        // An empty file counts as invalid JSON.
        QTest::newRow("empty file") << QByteArray() << "not valid JSON";
        // The reason names the file as it is, placeholders and all.
        QTest::newRow("not json, %3 in the name") << QByteArray("{\"v\": ") << "not valid JSON";
    }
    void brokenFilesGiveDefaultsAndAReason()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // For the last row the name becomes broken-not-json,-%3-in-the-name.json, and the path
        // check below must find it with %3 left as it is.
        const QString path = write(QString("broken-%1.json").arg(QTest::currentDataTag()).replace(' ', '-'), content);
        // A broken file yields the default and an empty object.
        QCOMPARE(AppConfig::getInt("v", 9), 9);
        QVERIFY(AppConfig::object().isEmpty());
        QVERIFY2(AppConfig::errorString().contains(reason), qPrintable(AppConfig::errorString()));
        QVERIFY(AppConfig::errorString().contains(path));
    }

    void missingFileGivesDefaultsAndAReason()
    {
        qputenv("TEVRANO_CONFIG", QFile::encodeName(m_dir.filePath("absent.json")));
        QCOMPARE(AppConfig::getString("v", "dflt"), QStringLiteral("dflt"));
        QVERIFY(AppConfig::errorString().contains("cannot read"));
        write("present.json", json("{'v': 'now'}"));
        // Writing the file and pointing the variable at it clears the read error.
        QCOMPARE(AppConfig::getString("v"), QStringLiteral("now"));
        QVERIFY(AppConfig::errorString().isEmpty());
    }

    void shippedSettingsAreAnObject()
    {
        // The settings file shipped in the source tree's resources must parse into a non-empty
        // object.
        qputenv("TEVRANO_CONFIG", QFile::encodeName(TestSupport::sourceDir() + "/resources/config.json"));
        QVERIFY2(AppConfig::errorString().isEmpty(), qPrintable(AppConfig::errorString()));
        QVERIFY(!AppConfig::object().isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs with a QCoreApplication, enough for a reader with no widgets.
QTEST_GUILESS_MAIN(AppConfigTest)
#include "tst_appconfig.moc"
