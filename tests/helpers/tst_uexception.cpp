/*
 * Checks the exception record UException. Its report is a fixed sequence of CRLF-ended lines, with
 * a message line only when the message is not empty. Narrow expression and file texts are read as
 * GBK, and bytes that are not valid GBK make the constructor throw std::range_error.
 */
#include "core/UException.h"

#include <stdexcept>

#include <QtTest>

// Guards the exception record: its report lines and the GBK reading of its narrow texts.
class UExceptionTest : public QObject
{
    Q_OBJECT
private slots:
    void describesWithoutMessageInThreeLines()
    {
        const UException e("size > 0", "src/Tool.cpp", 42);
        // Without a message the report has three lines, each ending in \r\n.
        QCOMPARE(e.describe(), std::wstring(L"exception\r\nfile: src/Tool.cpp(42)\r\nexpress: size > 0\r\n"));
        QCOMPARE(e.getFile(), std::wstring(L"src/Tool.cpp"));
        QCOMPARE(e.getLine(), 42);
        QVERIFY(e.getMessage().empty());
    }

    void describesWithMessageInFourLines()
    {
        // A negative line number is printed as it stands, as (-3).
        const UException wide("ok", std::wstring(L"写入失败"), "a.cpp", -3);
        QCOMPARE(
            wide.describe(), std::wstring(L"exception\r\nfile: a.cpp(-3)\r\nexpress: ok\r\nmessage: 写入失败\r\n"));
        // A QString message is kept as the same wide text as a std::wstring one.
        const UException qt("ok", QStringLiteral("写入失败"), "a.cpp", 7);
        QCOMPARE(qt.getMessage(), std::wstring(L"写入失败"));
        QVERIFY(qt.describe().find(L"message: 写入失败\r\n") != std::wstring::npos);
    }

    void emptyMessageCountsAsNone()
    {
        // An empty QString counts as no message, so no message line appears.
        const UException e("x", QString(), "f.cpp", 1);
        QCOMPARE(e.describe().find(L"message"), std::wstring::npos);
    }

    void readsNarrowTextsAsGbk()
    {
        // "驱动.cpp" and "打印机" in GBK.
        const UException e("\xB4\xF2\xD3\xA1\xBB\xFA", "\xC7\xFD\xB6\xAF.cpp", 9);
        QCOMPARE(e.getFile(), std::wstring(L"驱动.cpp"));
        QVERIFY(e.describe().find(L"express: 打印机\r\n") != std::wstring::npos);
    }

    void refusesTextThatIsNotGbk()
    {
        // Bad bytes throw from the constructor, whether they are in the expression or in the file
        // name.
        QVERIFY_EXCEPTION_THROWN(UException("\xC7", "f.cpp", 1), std::range_error);
        QVERIFY_EXCEPTION_THROWN(UException("x", std::wstring(L"m"), "bad\x81\x20.cpp", 1), std::range_error);
    }

    void keepsTheStandardWhat()
    {
        const UException e("x", "f.cpp", 1);
        // what() stays that of std::exception; the details are only in describe() and the getters.
        QCOMPARE(QString::fromLatin1(e.what()), QString::fromLatin1(std::exception().what()));
    }
};

QTEST_GUILESS_MAIN(UExceptionTest)
#include "tst_uexception.moc"
