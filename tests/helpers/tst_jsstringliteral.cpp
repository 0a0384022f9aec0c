/*
 * Tests jsStringLiteral by evaluating its output in a QJSEngine, inside single quotes and then
 * inside double quotes, and requiring the exact original text back. The output is then scanned for
 * characters that must not travel raw. The rows cover quotes, backslashes, line terminators,
 * control characters, a closing script tag, and unpaired or reversed UTF-16 surrogate halves.
 */
#include "core/JsStringLiteral.h"

#include <QJSEngine>
#include <QtTest>

// Guards the one JavaScript string escape of both programs: a real script engine reads the escaped text back as
// exactly the text, whatever it holds.
class JsStringLiteralTest : public QObject
{
    Q_OBJECT
private slots:
    void scriptReadsTheExactText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("开始下载:Lumen-setup.exe");
        QTest::newRow("quotes and backslashes") << QStringLiteral("it's \"quoted\" \\ C:\\Program Files\\");
        QTest::newRow("line breaks and separators")
            << (QStringLiteral("a\nb\rc\td") + QChar(0x2028) + QChar(0x2029) + QStringLiteral("e"));
        QTest::newRow("controls") << (QString(QChar(0)) + QChar(1) + QChar(0x1F) + QChar(0x7F));
        QTest::newRow("end of a script element") << QStringLiteral("</script><script>");
        // QString can hold a lone surrogate half, which is not valid Unicode on its own, and the
        // literal must still bring it back exactly.
        QTest::newRow("lone high half") << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"));
        QTest::newRow("lone low half") << (QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b"));
        QTest::newRow("halves the wrong way round") << (QString(QChar(0xDE00)) + QChar(0xD83D));
        QTest::newRow("high half at the end") << (QStringLiteral("x") + QChar(0xDBFF));
        // fromUcs4 stores U+1F600 as a surrogate pair, which has to stay a pair.
        QTest::newRow("a pair") << QString::fromUcs4(U"a\U0001F600b");
    }
    void scriptReadsTheExactText()
    {
        QFETCH(QString, text);
        // The literal comes without quotes, and the loop wraps it in each kind, so quotes of
        // either kind must be escaped.
        const QString literal = jsStringLiteral(text);
        QJSEngine engine;
        for (const QString& quote : {QStringLiteral("'"), QStringLiteral("\"")}) {
            // A syntax error comes back as an error value whose text is shown when the check
            // fails.
            const QJSValue value = engine.evaluate(quote + literal + quote);
            QVERIFY2(!value.isError(), qPrintable(value.toString()));
            QCOMPARE(value.toString(), text);
        }
        // What travels is plain text: no lone half, no line break, nothing that ends a script element.
        for (int i = 0; i < literal.size(); ++i) {
            const QChar c = literal.at(i);
            // When a high half is followed by a low half, ++i moves past the low half so it is not
            // then checked alone.
            QVERIFY(!c.isSurrogate()
                || (c.isHighSurrogate() && i + 1 < literal.size() && literal.at(++i).isLowSurrogate()));
            QVERIFY(c != QLatin1Char('\n') && c != QLatin1Char('\r') && c.unicode() != 0x2028);
        }
        // With no "</", the literal cannot close a script element when it is embedded in HTML.
        QVERIFY(!literal.contains(QLatin1String("</")));
    }
};

QTEST_GUILESS_MAIN(JsStringLiteralTest)

#include "tst_jsstringliteral.moc"
