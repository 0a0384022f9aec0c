/*
 * Tests the JsonQt helpers that link Qt strings and Json::Value: parsing from QString, QByteArray
 * or std::string, reading values as int or QString, member access by QString, and writing compact
 * or styled text. Most slots parse a JSON text first and then convert it, so a failed parse stops
 * the row before the conversion is checked. Data-driven slots pair a JSON text with its expected
 * result or exception message. Several slots check that non-Latin text and lone UTF-16 surrogate
 * halves pass unchanged through values, writers, the parser and member names.
 */
#include <stdexcept>

#include <QTest>

#include "Json/QValue.h"
#include "VistrelTests.h"

class JsonTest : public QObject
{
    Q_OBJECT

private slots:
    void asIntReads_data();
    void asIntReads();
    void asIntThrows_data();
    void asIntThrows();
    void asQStringReads_data();
    void asQStringReads();
    void asQStringRejectsContainers();
    void containsIsFalseForNonObjects();
    void chineseTextStaysUnescaped();
    void textForms();
    void parseRejectsNonJson();
    void parseRejectsDeepNestingWithoutThrowing();
    void compactTextCarriesNoComments();
    void memberAccessByQString();
    void loneSurrogatesComeBackExactly_data();
    void loneSurrogatesComeBackExactly();
    void escapedLoneSurrogatesAreRead_data();
    void escapedLoneSurrogatesAreRead();
};

void JsonTest::asIntReads_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("expected");
    // A string is read from its leading number, so " -7x" gives -7.
    QTest::newRow("string") << "\"42\"" << 42;
    QTest::newRow("string with blank, sign and tail") << "\" -7x\"" << -7;
    // Integers wider than int keep their low 32 bits. 4294967296 is 2^32, whose low bits are all
    // zero, and 2^64 - 1 has every bit set, which reads as -1.
    QTest::newRow("2 to the 32 keeps the low bits") << "4294967296" << 0;
    QTest::newRow("large unsigned") << "18446744073709551615" << -1;
    // Reals are cut toward zero, so 3.9 gives 3 and -3.9 gives -3.
    QTest::newRow("real") << "3.9" << 3;
    QTest::newRow("negative real") << "-3.9" << -3;
    // A real outside int range gives the bit pattern 0x80000000, the smallest int.
    QTest::newRow("real out of range") << "1e12" << int(0x80000000u);
    QTest::newRow("true") << "true" << 1;
    QTest::newRow("false") << "false" << 0;
    QTest::newRow("null") << "null" << 0;
}

void JsonTest::asIntReads()
{
    QFETCH(QString, json);
    QFETCH(int, expected);
    Json::Value value;
    QVERIFY(JsonQt::parse(json, value));
    QCOMPARE(JsonQt::asInt(value), expected);
}

void JsonTest::asIntThrows_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("message");
    // Each row's exception text is compared exactly.
    QTest::newRow("letter first") << "\"x1\""
                                  << "invalid stoi argument";
    // Eleven nines is larger than 2147483647, the largest int, so the string is out of range even
    // though it is a valid number.
    QTest::newRow("eleven nines") << "\"99999999999\""
                                  << "stoi argument out of range";
    QTest::newRow("array") << "[1]"
                           << "Type is not convertible to int";
    QTest::newRow("object") << "{}"
                            << "Type is not convertible to int";
}

void JsonTest::asIntThrows()
{
    QFETCH(QString, json);
    QFETCH(QString, message);
    Json::Value value;
    QVERIFY(JsonQt::parse(json, value));
    // QFAIL inside the try throws nothing, so a call that returns normally fails the row.
    try {
        JsonQt::asInt(value);
        QFAIL("no exception");
    } catch (const std::exception& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void JsonTest::asQStringReads_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    // Reals are written with six significant digits, in exponent form when needed: 1234567.0
    // becomes 1.23457e+06.
    QTest::newRow("half") << "0.5"
                          << "0.5";
    QTest::newRow("large real") << "1234567.0"
                                << "1.23457e+06";
    QTest::newRow("true") << "true"
                          << "true";
    // null reads as empty text, while integers beyond 32 bits are written in full.
    QTest::newRow("null") << "null"
                          << "";
    QTest::newRow("negative") << "-9000000000"
                              << "-9000000000";
    QTest::newRow("unsigned") << "18446744073709551615"
                              << "18446744073709551615";
    QTest::newRow("text") << "\"打印机\""
                          << "打印机";
    QTest::newRow("empty text") << "\"\""
                                << "";
}

void JsonTest::asQStringReads()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    Json::Value value;
    QVERIFY(JsonQt::parse(json, value));
    QCOMPARE(JsonQt::asQString(value), expected);
}

void JsonTest::asQStringRejectsContainers()
{
    // Arrays and objects have no text form, so both throw std::runtime_error.
    QVERIFY_EXCEPTION_THROWN(JsonQt::asQString(Json::Value(Json::arrayValue)), std::runtime_error);
    QVERIFY_EXCEPTION_THROWN(JsonQt::asQString(Json::Value(Json::objectValue)), std::runtime_error);
}

void JsonTest::containsIsFalseForNonObjects()
{
    Json::Value array(Json::arrayValue);
    array.append(Json::Value("cmd"));
    // An array that holds the string "cmd" has no member cmd; numbers and null have no members at
    // all.
    QVERIFY(!JsonQt::contains(array, "cmd"));
    QVERIFY(!JsonQt::contains(Json::Value(5), "cmd"));
    QVERIFY(!JsonQt::contains(Json::Value(), "cmd"));

    Json::Value object;
    object["cmd"] = 1;
    object["名"] = 2;
    // contains takes a C string, a std::string or a QString, including non-Latin names.
    QVERIFY(JsonQt::contains(object, "cmd"));
    QVERIFY(JsonQt::contains(object, std::string("cmd")));
    QVERIFY(JsonQt::contains(object, QStringLiteral("名")));
    QVERIFY(!JsonQt::contains(object, "other"));
}

void JsonTest::chineseTextStaysUnescaped()
{
    Json::Value value;
    value["text"] = JsonQt::fromQString(QStringLiteral("安装完成"));
    JsonQt::FastWriter writer;
    const QByteArray bytes = writer.writeByteArray(value);
    QCOMPARE(bytes, QByteArray("{\"text\":\"\xe5\xae\x89\xe8\xa3\x85\xe5\xae\x8c\xe6\x88\x90\"}\n"));
    QCOMPARE(writer.writeQString(value), QStringLiteral("{\"text\":\"安装完成\"}\n"));
    // write, writeQString and writeByteArray give the same text, each in its own type.
    QCOMPARE(QString::fromStdString(writer.write(value)), writer.writeQString(value));
}

void JsonTest::textForms()
{
    Json::Value value;
    value["b"] = 1;
    value["a"] = JsonQt::fromQString(QStringLiteral("x"));
    const QString compact = JsonQt::toQString(value, false);
    const QString styled = JsonQt::toQString(value, true);
    // Members come out in name order, a before b, even though b was set first.
    QCOMPARE(compact, QStringLiteral("{\"a\":\"x\",\"b\":1}\n"));
    // The styled form puts each member on its own line, indented by three spaces, with " : "
    // between the name and the value.
    QVERIFY(styled.contains(QStringLiteral("\n   \"a\" : \"x\",\n")));
    QVERIFY(styled.endsWith(QStringLiteral("}\n")));
    // toByteArray gives the UTF-8 form of toQString, and the styled toStdString matches the styled
    // text as well.
    QCOMPARE(JsonQt::toByteArray(value, false), compact.toUtf8());
    QCOMPARE(JsonQt::toByteArray(value, true), styled.toUtf8());
    QCOMPARE(QString::fromStdString(JsonQt::toStdString(value, true)), styled);
    JsonQt::StyledWriter writer;
    QCOMPARE(writer.writeQString(value), styled);
}

void JsonTest::parseRejectsNonJson()
{
    Json::Value value;
    QVERIFY(!JsonQt::parse(QStringLiteral("{\"cmd\":"), value));
    QVERIFY(!JsonQt::parse(QByteArray("not json"), value));
    // A comment after the value is accepted.
    QVERIFY(JsonQt::parse(std::string("{\"cmd\": 3} // trailing comment"), value));
    QCOMPARE(JsonQt::asInt(value["cmd"]), 3);
}

void JsonTest::parseRejectsDeepNestingWithoutThrowing()
{
    // Deeper than the reader's stack limit: the reader throws, the parse helper reports a failure.
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    Json::Value value;
    // parsed starts as true, so only a false return from parse can pass the check below.
    bool parsed = true;
    try {
        parsed = JsonQt::parse(deep, value);
    } catch (...) {
        QFAIL("the parse helper let an exception through");
    }
    QVERIFY(!parsed);
    // An unfinished object that opens 5000 more objects fails the same way when given as a
    // QString.
    QVERIFY(!JsonQt::parse(QString::fromLatin1("{\"cmd\":" + QByteArray(5000, '{')), value));
}

void JsonTest::compactTextCarriesNoComments()
{
    Json::Value value;
    // Comments before the value, between members and after them are accepted when reading.
    QVERIFY(JsonQt::parse(QStringLiteral("// before\n{\"a\": 1 /* inside */, \"b\": [2] // after\n}"), value));
    JsonQt::FastWriter writer;
    // None of those comments appear in either compact writer's output.
    QCOMPARE(writer.writeQString(value), QStringLiteral("{\"a\":1,\"b\":[2]}\n"));
    QCOMPARE(JsonQt::toQString(value, false), QStringLiteral("{\"a\":1,\"b\":[2]}\n"));
}

void JsonTest::memberAccessByQString()
{
    Json::Value value;
    // member on a non-const value creates the member, which turns a null value into an object.
    JsonQt::member(value, QStringLiteral("名字")) = JsonQt::fromQString(QStringLiteral("值"));
    JsonQt::member(value, QStringLiteral("a")) = 1;
    QVERIFY(value.isObject());
    const Json::Value& constValue = value;
    // On a const value, member returns null for a missing name and adds nothing.
    QVERIFY(JsonQt::member(constValue, QStringLiteral("missing")).isNull());
    // Names are listed in sorted order, with "a" before the non-Latin name.
    QCOMPARE(JsonQt::memberNameList(value), QStringList({QStringLiteral("a"), QStringLiteral("名字")}));
    // removeMember returns the value it removed; removing the same name again, or removing from a
    // null value, returns null.
    QCOMPARE(JsonQt::asQString(JsonQt::removeMember(value, QStringLiteral("名字"))), QStringLiteral("值"));
    QVERIFY(JsonQt::removeMember(value, QStringLiteral("名字")).isNull());
    Json::Value null;
    QVERIFY(JsonQt::removeMember(null, QStringLiteral("a")).isNull());
    QVERIFY(JsonQt::memberNameList(null).isEmpty());
}

void JsonTest::loneSurrogatesComeBackExactly_data()
{
    QTest::addColumn<QString>("text");
    // Each row holds UTF-16 halves that do not form a valid pair; the last row puts a valid pair
    // beside a lone half.
    QTest::newRow("lone high half") << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"));
    QTest::newRow("lone low half") << (QStringLiteral("a") + QChar(0xDFFF) + QStringLiteral("b"));
    QTest::newRow("halves the wrong way round") << (QString(QChar(0xDC00)) + QChar(0xDBFF));
    QTest::newRow("high half at the end") << (QStringLiteral("安装") + QChar(0xD83D));
    QTest::newRow("a pair beside a lone half") << (QString::fromUcs4(U"\U0001F600") + QChar(0xDE00));
}

void JsonTest::loneSurrogatesComeBackExactly()
{
    // Text that goes into a value, out as the page's message text and back into a value is the same text.
    QFETCH(QString, text);
    Json::Value value(Json::objectValue);
    value["msg"] = JsonQt::fromQString(text);
    QCOMPARE(JsonQt::asQString(value["msg"]), text);
    JsonQt::FastWriter writer;
    const QString written = writer.writeQString(value);
    QCOMPARE(written, QStringLiteral("{\"msg\":\"") + text + QStringLiteral("\"}\n"));
    Json::Value again;
    QVERIFY(JsonQt::parse(written, again));
    QCOMPARE(JsonQt::asQString(again["msg"]), text);
    // Member names too.
    Json::Value named;
    // The same text used as a member name must come back through memberNameList and contains.
    QVERIFY(JsonQt::parse(QStringLiteral("{\"") + text + QStringLiteral("\":1}"), named));
    QCOMPARE(JsonQt::memberNameList(named), QStringList {text});
    QVERIFY(JsonQt::contains(named, text));
}

void JsonTest::escapedLoneSurrogatesAreRead_data()
{
    // JSON text as the page's JSON.stringify writes a string that holds lone halves.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    // A lone escaped half becomes one UTF-16 unit, while a high half followed by a low half joins
    // into one character.
    QTest::newRow("lone high half") << QStringLiteral("\"a\\ud800b\"")
                                    << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"));
    QTest::newRow("high half before another escape")
        << QStringLiteral("\"\\ud800\\u0041\"") << (QString(QChar(0xD800)) + QStringLiteral("A"));
    QTest::newRow("two high halves") << QStringLiteral("\"\\udbff\\ud800\"")
                                     << (QString(QChar(0xDBFF)) + QChar(0xD800));
    QTest::newRow("lone low half") << QStringLiteral("\"\\udc00\"") << QString(QChar(0xDC00));
    QTest::newRow("high half at the end") << QStringLiteral("\"x\\uDBFF\"") << (QStringLiteral("x") + QChar(0xDBFF));
    QTest::newRow("a pair") << QStringLiteral("\"\\ud83d\\ude00\"") << QString::fromUcs4(U"\U0001F600");
    QTest::newRow("an escaped backslash, then text") << QStringLiteral("\"\\\\ud800\"") << QStringLiteral("\\ud800");
}

void JsonTest::escapedLoneSurrogatesAreRead()
{
    QFETCH(QString, json);
    QFETCH(QString, text);
    Json::Value value;
    // The string follows cmd in one object, and reading cmd as 42 shows the whole object parsed.
    QVERIFY(JsonQt::parse(QStringLiteral("{\"cmd\":42,\"url\":") + json + QStringLiteral("}"), value));
    QCOMPARE(JsonQt::asInt(value["cmd"]), 42);
    QCOMPARE(JsonQt::asQString(value["url"]), text);
}

QObject* createJsonTest()
{
    // Returns a new test object, which the caller owns.
    return new JsonTest;
}

#include "tst_json.moc"
