/*
 * Exercises Json::Value and Json::Reader through the behaviour callers rely on: subscripts that
 * create on write and return empties on const read, loose conversions such as numeric text to int,
 * comparison by value, compact and indented writing with keys sorted, and strict parsing that
 * nulls its target on failure. Each _data function feeds rows to the test of the same name. The
 * last test expects the two registered type names to share one meta type id, which the HTTP client
 * tests need for their queued signals.
 */
#include "JsonReader.h"
#include "JsonValue.h"

#include <QJsonDocument>
#include <QtTest>

// The library's JSON value: JsonCpp-style reading and writing, parsed and written through Qt's JSON.
class JsonTest : public QObject
{
    Q_OBJECT
private slots:
    void nonConstSubscriptAddsWhatIsMissing()
    {
        Json::Value v;
        // Chained non-const subscripts turn a null value into nested objects.
        v["printer"]["name"] = "HP";
        // Index 2 on a missing member makes an array of size 3, with nulls filling indices 0 and
        // 1.
        v["list"][2] = 5;
        QVERIFY(v.isObject());
        QCOMPARE(v.size(), 2u);
        QCOMPARE(v["printer"]["name"].asQString(), QStringLiteral("HP"));
        QVERIFY(v["list"].isArray());
        QCOMPARE(v["list"].size(), 3u);
        QVERIFY(v["list"][0].isNull());
        QCOMPARE(v["list"][2].asInt(), 5);
    }

    void constSubscriptReadsMissingAsEmpty()
    {
        Json::Value v;
        v["a"] = 1;
        v["arr"].append("x");
        const Json::Value& c = v;
        // Through a const reference, a missing key, an out-of-range index, a key on a number and
        // an index on an object all read as empty text or zero.
        QCOMPARE(c["missing"].asQString(), QString());
        QCOMPARE(c["arr"][5].asQString(), QString());
        QCOMPARE(c["a"]["deeper"].asInt(), 0);
        QCOMPARE(c[0].asQString(), QString());
        // The const reads added nothing: size is still 2.
        QCOMPARE(v.size(), 2u);
        QVERIFY(!v.contains("missing"));
        QVERIFY(v.contains("a"));
    }

    void emptyIsNullOrNoElements_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("empty");
        // Only null and containers with no elements count as empty; empty text, 0 and false do
        // not.
        QTest::newRow("null") << "null" << true;
        QTest::newRow("empty array") << "[]" << true;
        QTest::newRow("empty object") << "{}" << true;
        QTest::newRow("array") << "[null]" << false;
        QTest::newRow("object") << "{\"a\":null}" << false;
        QTest::newRow("empty text") << "\"\"" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("false") << "false" << false;
    }
    void emptyIsNullOrNoElements()
    {
        QFETCH(QString, json);
        QFETCH(bool, empty);
        Json::Value v;
        QVERIFY(Json::Reader().parse(json, v, true));
        QCOMPARE(v.empty(), empty);
    }

    void readsValuesAs_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<QString>("asText");
        QTest::newRow("null") << "null" << 0 << false << "";
        QTest::newRow("true") << "true" << 1 << true << "true";
        QTest::newRow("int") << "-42" << -42 << true << "-42";
        // A real converts to int by truncation: 2.5 gives 2 and 0.1 gives 0, while both still read
        // as true.
        QTest::newRow("real") << "2.5" << 2 << true << "2.5";
        QTest::newRow("short real") << "0.1" << 0 << true << "0.1";
        // Numeric text converts to its number and reads as true.
        QTest::newRow("numeric text") << "\"17\"" << 17 << true << "17";
        // Non-numeric text gives 0 and false.
        QTest::newRow("text") << "\"打印机\"" << 0 << false << "打印机";
        QTest::newRow("array") << "[1]" << 0 << false << "";
        // A number too large for int reads as INT_MAX, while its text keeps every digit.
        QTest::newRow("big int") << "9007199254740992" << std::numeric_limits<int>::max() << true << "9007199254740992";
    }
    void readsValuesAs()
    {
        QFETCH(QString, json);
        QFETCH(int, asInt);
        QFETCH(bool, asBool);
        QFETCH(QString, asText);
        Json::Value v;
        QVERIFY(Json::Reader().parse(json, v, true));
        QCOMPARE(v.asInt(), asInt);
        QCOMPARE(v.asBool(), asBool);
        QCOMPARE(v.asQString(), asText);
    }

    void buildsFromEachSourceType()
    {
        Json::Value item;
        item["name"] = QStringLiteral("主板");
        item["description"] = std::string("\xe5\x8d\x8e\xe7\xa1\x95 B450"); // UTF-8 bytes
        item["raw"] = "abc";
        item["hide"] = false;
        item["id"] = 0;
        // A size_t is stored as the number 3.
        item["count"] = std::size_t(3);
        Json::Value property;
        property["key"] = QStringLiteral("型号");
        item["property"].append(property);
        QCOMPARE(item["description"].asQString(), QStringLiteral("华硕 B450"));
        // false stays a boolean and 0 an int, not null.
        QCOMPARE(item["hide"].type(), Json::booleanValue);
        QCOMPARE(item["id"].type(), Json::intValue);
        // Compact output lists keys in sorted order, whatever order they were set in.
        QCOMPARE(item.toQString(false),
                 QStringLiteral("{\"count\":3,\"description\":\"华硕 B450\",\"hide\":false,\"id\":0,\"name\":\"主板\","
                                "\"property\":[{\"key\":\"型号\"}],\"raw\":\"abc\"}"));
        // Copies are deep: changing the copy's nested key leaves item unchanged.
        Json::Value copy = item;
        QVERIFY(copy == item);
        copy["property"][0]["key"] = "other";
        QVERIFY(copy != item);
        QCOMPARE(item["property"][0]["key"].asQString(), QStringLiteral("型号"));
    }

    void comparesByValue_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        // Numbers compare by value across int and real, but text never equals a number and null
        // never equals false.
        QTest::newRow("int and real") << "1" << "1.0" << true;
        QTest::newRow("text and number") << "\"1\"" << "1" << false;
        QTest::newRow("null and false") << "null" << "false" << false;
        // Object member order is ignored; array element order matters.
        QTest::newRow("member order") << "{\"a\":1,\"b\":[1,2]}" << "{\"b\":[1,2],\"a\":1}" << true;
        QTest::newRow("element order") << "[1,2]" << "[2,1]" << false;
        QTest::newRow("nested difference") << "{\"a\":{\"b\":1}}" << "{\"a\":{\"b\":2}}" << false;
    }
    void comparesByValue()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        Json::Value va, vb;
        QVERIFY(Json::Reader().parse(a, va, true));
        QVERIFY(Json::Reader().parse(b, vb, true));
        QCOMPARE(va == vb, equal);
    }

    void roundTripsThroughQtJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("object") << "{\"code\":0,\"data\":[{\"name\":\"HP\",\"download_url\":\"http://127.0.0.1/a.zip\"}]}";
        QTest::newRow("nested text holding JSON") << "[{\"keyword\":\"{\\\"key\\\":\\\"LaserJet\\\"}\"}]";
        QTest::newRow("unicode and escapes") << "{\"t\":\"驱动 \\\"q\\\" \\\\ \\n \\u0001\"}";
        QTest::newRow("numbers") << "[0,-1,2147483648,1.5,-0.25,1e-7]";
        QTest::newRow("scalar") << "\"text\"";
        QTest::newRow("empty containers") << "{\"a\":[],\"b\":{}}";
    }
    void roundTripsThroughQtJson()
    {
        QFETCH(QString, json);
        Json::Value v;
        QVERIFY(Json::Reader().parse(json, v, true));
        Json::Value again;
        // Both the compact and the indented text parse back to an equal value.
        QVERIFY(Json::Reader().parse(v.toQString(false), again, true));
        QVERIFY(again == v);
        QVERIFY(Json::Reader().parse(v.toQString(true), again, true));
        QVERIFY(again == v);
        if (v.isArray() || v.isObject()) {
            // Same text as Qt's own writer gives for the document.
            const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
            // QJsonDocument holds only arrays and objects, so scalar rows skip this comparison.
            QCOMPARE(v.toQString(false), QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
        }
    }

    void writesTheSettingsLayout()
    {
        Json::Value settings;
        settings["FirstOpenParrock"] = false;
        settings["DownloadDir"] = QStringLiteral("/home/u/Downloads/驱动文件夹");
        // Indented output uses four spaces, a ": " separator, sorted keys and a final newline.
        QCOMPARE(settings.toQString(true), QStringLiteral("{\n    \"DownloadDir\": \"/home/u/Downloads/驱动文件夹\",\n"
                                                          "    \"FirstOpenParrock\": false\n}\n"));
    }

    void refusesInvalidJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Empty and blank input are refused, as are comments, a second value, and any text after
        // the first value.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("  ");
        QTest::newRow("truncated") << QByteArray("{\"a\":");
        QTest::newRow("single quotes") << QByteArray("{'a':1}");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("two values") << QByteArray("1 2");
        QTest::newRow("two scalars with comma") << QByteArray("1,2");
        QTest::newRow("garbage after") << QByteArray("{} x");
        QTest::newRow("comment") << QByteArray("// c\n{}");
        QTest::newRow("html error page") << QByteArray("<html>502</html>");
    }
    void refusesInvalidJson()
    {
        QFETCH(QByteArray, text);
        // The target starts non-null to show that a failed parse resets it to null.
        Json::Value v = "previous";
        Json::Reader reader;
        QVERIFY(!reader.parse(text, v, true));
        QVERIFY(v.isNull());
        // A refused parse always leaves an error message.
        QVERIFY(!reader.getFormattedErrorMessages().isEmpty());
    }

    void travelsAsMetaTypeUnderBothNames()
    {
        // The test expects both registrations to return the same id.
        QCOMPARE(qRegisterMetaType<Json::Value>("Json::Value"), qRegisterMetaType<QValue>("QValue"));
        Json::Value v;
        v["a"] = 1;
        const QVariant variant = QVariant::fromValue(v);
        // A variant made from a Json::Value carries the id registered under the name QValue.
        QCOMPARE(variant.userType(), QMetaType::type("QValue"));
        QVERIFY(variant.value<QValue>() == v);
    }
};

QObject* createJsonTest()
{
    return new JsonTest;
}

#include "tst_json.moc"
