/*
 * Tests StringHelper, mostly by running the std::string and std::wstring overloads side by side
 * and requiring the same answer. The helpers in the anonymous namespace turn std types into Qt
 * types for QCOMPARE. sign() reduces compare results to -1, 0 or 1. Failure cases check the exact
 * result for bad input: empty strings, clamped numbers, or a thrown exception.
 */
#include "core/StringHelper.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <regex>
#include <stdexcept>

#include <QtTest>

// Registers std::string with Qt's meta-type system so it can be used where Qt stores values in
// QVariant.
Q_DECLARE_METATYPE(std::string)

namespace {
// Passing the size keeps embedded zero bytes.
std::string bytes(const QByteArray& b)
{
    return std::string(b.constData(), std::size_t(b.size()));
}

QByteArray toQ(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

QStringList toQ(const std::vector<std::string>& pieces)
{
    QStringList out;
    for (const auto& p : pieces)
        out << QString::fromStdString(p);
    return out;
}

QStringList toQ(const std::vector<std::wstring>& pieces)
{
    QStringList out;
    for (const auto& p : pieces)
        out << QString::fromStdWString(p);
    return out;
}

// (v > 0) - (v < 0): for example, -7 gives 0 - 1 = -1, so compare only has to get the sign right.
int sign(int v)
{
    return (v > 0) - (v < 0);
}
} // namespace

// Guards the string helpers: comparisons, splitting, trimming, numbers, base64, digests,
// URL escapes and the encoding conversions, including what bad input gets.
class StringHelperTest : public QObject
{
    Q_OBJECT
private slots:
    void compares_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<int>("expected");
        QTest::newRow("equal") << "abc"
                               << "abc" << false << 0;
        QTest::newRow("less") << "abc"
                              << "abd" << false << -1;
        QTest::newRow("greater") << "b"
                                 << "abc" << false << 1;
        // 'A' sorts before 'a' in byte order, so "ABC" is less than "abc" when case matters.
        QTest::newRow("case matters") << "ABC"
                                      << "abc" << false << -1;
        QTest::newRow("case ignored") << "ABC"
                                      << "abc" << true << 0;
        QTest::newRow("prefix is less") << "ab"
                                        << "abc" << true << -1;
    }
    void compares()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, ignoreCase);
        QFETCH(int, expected);
        // The narrow and wide overloads must agree on every row.
        QCOMPARE(sign(StringHelper::compare(a.toStdString(), b.toStdString(), ignoreCase)), expected);
        QCOMPARE(sign(StringHelper::compare(a.toStdWString(), b.toStdWString(), ignoreCase)), expected);
    }

    // compareN compares the first n characters. With n=2, "abc" and "abd" are equal. With n=4,
    // which is past both ends, the result is -1.
    void comparesPrefixes()
    {
        QCOMPARE(StringHelper::compareN(std::string("abc"), std::string("abd"), 2, false), 0);
        QCOMPARE(StringHelper::compareN(std::string("abc"), std::string("abd"), 4, false), -1);
        QVERIFY(StringHelper::compareN(std::string("abc"), std::string("abd"), 3, false) < 0);
        QCOMPARE(StringHelper::compareN(std::wstring(L"ABx"), std::wstring(L"aby"), 2, true), 0);
        // Shorter than n on either side answers -1 even when the other one is "smaller".
        QCOMPARE(StringHelper::compareN(std::string("zz"), std::string("abc"), 3, false), -1);
    }

    // A suffix longer than the text gives false, and an empty suffix gives true.
    void endsWithIgnoringCase()
    {
        QVERIFY(StringHelper::endsWithNoCase(std::string("Driver.INF"), std::string(".inf")));
        QVERIFY(StringHelper::endsWithNoCase(std::wstring(L"Driver.INF"), std::wstring(L".inf")));
        QVERIFY(!StringHelper::endsWithNoCase(std::string("inf"), std::string(".inf")));
        QVERIFY(!StringHelper::endsWithNoCase(std::string("Driver.cat"), std::string(".inf")));
        QVERIFY(StringHelper::endsWithNoCase(std::string("x"), std::string()));
    }

    void findsSubstrings()
    {
        // With ignoreCase true, "laser" is found at position 3; with it false, the result is npos.
        QCOMPARE(StringHelper::find(std::string("HP LaserJet"), std::string("laser"), true), std::size_t(3));
        QCOMPARE(StringHelper::find(std::string("HP LaserJet"), std::string("laser"), false), std::string::npos);
        QCOMPARE(StringHelper::find(std::wstring(L"HP LaserJet"), std::wstring(L"JET"), true), std::size_t(8));
    }

    // format must grow past any fixed buffer, so 5000 characters come through whole. A narrow %s
    // argument that cannot convert gives an empty result, and so does a 1<<20 (1048576) character
    // wide argument.
    void formats()
    {
        QCOMPARE(StringHelper::format("%s-%03d", "job", 7), std::string("job-007"));
        QCOMPARE(StringHelper::format(L"%ls=%d", L"打印机", 3), std::wstring(L"打印机=3"));
        const std::string longText(5000, 'x');
        QCOMPARE(StringHelper::format("%s!", longText.c_str()), longText + "!");
        const std::wstring longWide(5000, L'y');
        QCOMPARE(StringHelper::format(L"%ls!", longWide.c_str()), longWide + L"!");
        QCOMPARE(StringHelper::format("%s", ""), std::string());
        // A narrow argument that is no text in the current encoding cannot be written.
        QCOMPARE(StringHelper::format(L"<%s>", "\xff\xfe"), std::wstring());
        const std::wstring tooLong(std::size_t(1) << 20, L'z');
        QCOMPARE(StringHelper::format(L"%ls", tooLong.c_str()), std::wstring());
    }

    // An empty piece between two matches is kept, as in "a, b,,c". "\\|+" treats a run of bars as
    // one separator. An empty text gives no pieces. An invalid pattern throws std::regex_error.
    void splitsOnPattern()
    {
        QCOMPARE(
            toQ(StringHelper::split(std::string("a, b,,c"), std::string(",\\s*"))), QStringList({"a", "b", "", "c"}));
        QCOMPARE(toQ(StringHelper::split(std::string("no match"), std::string(";"))), QStringList({"no match"}));
        QVERIFY(StringHelper::split(std::string(), std::string(",")).empty());
        QCOMPARE(toQ(StringHelper::split(std::wstring(L"一|二||三"), std::wstring(L"\\|+"))),
            QStringList({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
        QVERIFY_EXCEPTION_THROWN(StringHelper::split(std::string("a"), std::string("(")), std::regex_error);
    }

    // Inner and leading empty pieces are kept, but a trailing delimiter adds none, so "," gives a
    // single empty piece.
    void splitsOnDelimiter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("plain") << "a,b,c" << QStringList({"a", "b", "c"});
        QTest::newRow("inner empty piece stays") << "a,,b" << QStringList({"a", "", "b"});
        QTest::newRow("leading delimiter") << ",a" << QStringList({"", "a"});
        QTest::newRow("trailing delimiter adds none") << "a,b," << QStringList({"a", "b"});
        QTest::newRow("empty text") << "" << QStringList();
        QTest::newRow("only a delimiter") << "," << QStringList({""});
    }
    void splitsOnDelimiter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QCOMPARE(toQ(StringHelper::split(text.toStdString(), ',')), pieces);
        QCOMPARE(toQ(StringHelper::split(text.toStdWString(), L',')), pieces);
    }

    void joins()
    {
        QCOMPARE(StringHelper::join({"a", "b", "c"}, ", "), std::string("a, b, c"));
        QCOMPARE(StringHelper::join({"one"}, ","), std::string("one"));
        QCOMPARE(StringHelper::join({}, ","), std::string());
    }

    // Only the ' ' character counts as blank: tabs at either end are kept, and "\ta \t " loses
    // only its final space.
    void trimsSpacesOnly()
    {
        std::string s = "  a b  ";
        StringHelper::trim(s);
        QCOMPARE(s, std::string("a b"));
        std::string tabs = "\ta \t ";
        StringHelper::trim(tabs);
        QCOMPARE(tabs, std::string("\ta \t"));
        std::string blanks = "    ";
        StringHelper::trim(blanks);
        QCOMPARE(blanks, std::string());
        std::string left = "  x  ";
        StringHelper::trimLeft(left);
        QCOMPARE(left, std::string("x  "));
        std::wstring right = L"  宽  ";
        StringHelper::trimRight(right);
        QCOMPARE(right, std::wstring(L"  宽"));
    }

    // Matches are replaced left to right, and the search continues after each replacement, so "x"
    // to "xx" turns "xax" into "xxaxx" without looping. An empty pattern leaves the text
    // unchanged.
    void replacesAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("result");
        QTest::newRow("every match") << "a-b-c"
                                     << "-"
                                     << "+"
                                     << "a+b+c";
        QTest::newRow("replacement contains the pattern") << "xax"
                                                          << "x"
                                                          << "xx"
                                                          << "xxaxx";
        // As C++ source this is \\server\\share, and each pair of backslashes becomes one "/".
        QTest::newRow("longer pattern") << "\\\\server\\\\share"
                                        << "\\\\"
                                        << "/"
                                        << "/server/share";
        QTest::newRow("no match") << "abc"
                                  << "z"
                                  << "y"
                                  << "abc";
        QTest::newRow("empty pattern") << "abc"
                                       << ""
                                       << "y"
                                       << "abc";
        QTest::newRow("to empty") << "a b c"
                                  << " "
                                  << ""
                                  << "abc";
    }
    void replacesAll()
    {
        QFETCH(QString, text);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, result);
        std::string s = text.toStdString();
        QCOMPARE(QString::fromStdString(StringHelper::replaceAll(s, from.toStdString(), to.toStdString())), result);
        // replaceAll also changes its argument in place, not only the returned value.
        QCOMPARE(QString::fromStdString(s), result);
        std::wstring w = text.toStdWString();
        QCOMPARE(QString::fromStdWString(StringHelper::replaceAll(w, from.toStdWString(), to.toStdWString())), result);
    }

    void changesCase()
    {
        QCOMPARE(StringHelper::toLower(std::string("USB001 Port")), std::string("usb001 port"));
        QCOMPARE(StringHelper::toUpper(std::wstring(L"usb001")), std::wstring(L"USB001"));
    }

    // Leading blanks and a sign are skipped, and reading stops at the first non-digit; no digits
    // gives 0. Values beyond the range clamp: 4294967296 (2^32) fits in 64 bits but gives INT_MAX
    // from toInt, and values beyond 64 bits give LLONG_MAX or LLONG_MIN.
    void convertsNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<qlonglong>("asInt64");
        QTest::newRow("plain") << "42" << 42 << 42LL;
        QTest::newRow("leading blanks and tail") << " \t -17kb" << -17 << -17LL;
        QTest::newRow("plus sign") << "+8" << 8 << 8LL;
        QTest::newRow("no number") << "abc" << 0 << 0LL;
        QTest::newRow("empty") << "" << 0 << 0LL;
        QTest::newRow("beyond int") << "4294967296" << INT_MAX << 4294967296LL;
        QTest::newRow("below int") << "-4294967296" << INT_MIN << -4294967296LL;
        QTest::newRow("beyond 64 bits") << "99999999999999999999999" << INT_MAX << LLONG_MAX;
        QTest::newRow("below 64 bits") << "-99999999999999999999999" << INT_MIN << LLONG_MIN;
        QTest::newRow("64-bit limit") << "9223372036854775807" << INT_MAX << LLONG_MAX;
    }
    void convertsNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, asInt);
        QFETCH(qlonglong, asInt64);
        QCOMPARE(StringHelper::toInt(text.toStdString()), asInt);
        QCOMPARE(StringHelper::toInt(text.toStdWString()), asInt);
        QCOMPARE(StringHelper::toInt64(text.toStdString()), asInt64);
        QCOMPARE(StringHelper::toInt64(text.toStdWString()), asInt64);
    }

    // A value beyond float range gives infinity: 1e40 gives inf, and -1e300 gives a value below
    // -FLT_MAX.
    void convertsFloats()
    {
        QCOMPARE(StringHelper::toFloat(std::string("  2.25x")), 2.25f);
        QCOMPARE(StringHelper::toFloat(std::wstring(L"-0.5")), -0.5f);
        QCOMPARE(StringHelper::toFloat(std::string("none")), 0.0f);
        QVERIFY(std::isinf(StringHelper::toFloat(std::string("1e40"))));
        QVERIFY(StringHelper::toFloat(std::wstring(L"-1e300")) < -FLT_MAX);
    }

    // toString of a float or double writes six decimals. toWString of a double drops the fraction
    // toward zero (2.9 gives 2, -2.9 gives -2) but writes 1e20 in full. toWString of a float keeps
    // six decimals. A null char pointer gives an empty string.
    void writesNumbers()
    {
        QCOMPARE(StringHelper::toString(2.9), std::string("2.900000"));
        QCOMPARE(StringHelper::toString(1.5f), std::string("1.500000"));
        QCOMPARE(StringHelper::toString(-12), std::string("-12"));
        QCOMPARE(StringHelper::toString(LLONG_MIN), std::string("-9223372036854775808"));
        QCOMPARE(StringHelper::toString(static_cast<unsigned char>(255)), std::string("255"));
        QCOMPARE(StringHelper::toString("text"), std::string("text"));
        QCOMPARE(StringHelper::toString(static_cast<const char*>(nullptr)), std::string());
        QCOMPARE(StringHelper::toWString(2.9), std::wstring(L"2"));
        QCOMPARE(StringHelper::toWString(-2.9), std::wstring(L"-2"));
        QCOMPARE(StringHelper::toWString(1e20), std::wstring(L"100000000000000000000"));
        QCOMPARE(StringHelper::toWString(2.5f), std::wstring(L"2.500000"));
        QCOMPARE(StringHelper::toWString(static_cast<unsigned char>(7)), std::wstring(L"7"));
        QCOMPARE(StringHelper::toWString(123456789012LL), std::wstring(L"123456789012"));
    }

    void base64_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("encoded");
        // RFC 4648 section 10.
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==");
        QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=");
        QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
        QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
        QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
        QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
        // Zero and high bytes have to survive the round trip.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x80", 4) << QByteArray("AP/+gA==");
    }
    void base64()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, encoded);
        QCOMPARE(toQ(StringHelper::base64Encode(bytes(raw))), encoded);
        QCOMPARE(toQ(StringHelper::base64Decode(bytes(encoded))), raw);
    }

    // Decoding stops at the first character outside the alphabet, such as a blank, '=' or a
    // non-ASCII byte. A single leftover character is dropped, so "Zm9vY" gives "foo". char(0xE9)
    // is refused even where it is negative as a signed char.
    void base64DecodeStopsAtFirstForeignCharacter()
    {
        QCOMPARE(StringHelper::base64Decode("Zm9v YmFy"), std::string("foo"));
        QCOMPARE(StringHelper::base64Decode("Zm9vYg==Zm9v"), std::string("foob"));
        QCOMPARE(StringHelper::base64Decode("Zm9vY"), std::string("foo"));
        QCOMPARE(StringHelper::base64Decode("Zm9v\xC3\xA9YmFy"), std::string("foo"));
        QVERIFY(StringHelper::isBase64Char('z') && StringHelper::isBase64Char('+') && StringHelper::isBase64Char('/'));
        QVERIFY(!StringHelper::isBase64Char('=') && !StringHelper::isBase64Char('-'));
        QVERIFY(!StringHelper::isBase64Char(char(0xE9)));
    }

    // A lead byte sets how many continuation bytes must follow, and the old five- and six-byte
    // forms are accepted. The GBK row fails because 0xC4 needs one byte in 0x80 to 0xBF, and 0xE3
    // is not.
    void recognisesUtf8_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ascii") << QByteArray("plain text") << true;
        QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << true;
        QTest::newRow("three bytes") << QByteArray("\xE6\x89\x93") << true;
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << true;
        QTest::newRow("lead alone") << QByteArray("\xC3") << false;
        QTest::newRow("continuation alone") << QByteArray("\x80") << false;
        QTest::newRow("broken continuation") << QByteArray("\xE6\x41\x93") << false;
        QTest::newRow("six-byte form") << QByteArray("\xFC\x80\x80\x80\x80\x80") << true;
        QTest::newRow("0xFE needs four more") << QByteArray("\xFE\x80\x80\x80\x80") << true;
        QTest::newRow("gbk text") << QByteArray("\xC4\xE3\xBA\xC3") << false;
    }
    void recognisesUtf8()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, utf8);
        QCOMPARE(StringHelper::isUtf8(bytes(data)), utf8);
    }

    void digests()
    {
        // toHex writes lower-case digits, unlike the cipher's upper-case hex functions.
        QCOMPARE(StringHelper::toHex(std::string("\x00\x1f\xab\xff", 4)), std::string("001fabff"));
        // RFC 1321 appendix A.5.
        QCOMPARE(StringHelper::md5Hex(""), std::string("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(StringHelper::md5Hex("abc"), std::string("900150983cd24fb0d6963f7d28e17f72"));
        QCOMPARE(StringHelper::md5Hex("message digest"), std::string("f96b697d7cb7938d525a2f31aaf161d0"));
        QCOMPARE(StringHelper::md5Raw("abc").size(), std::size_t(16));
        // md5Raw gives the 16 raw digest bytes, and md5Hex is their hex form.
        QCOMPARE(StringHelper::toHex(StringHelper::md5Raw("abc")), StringHelper::md5Hex("abc"));
    }

    // md5HexVariant gives 32 lower-case hex digits. It is stable for equal input, differs from
    // plain md5Hex, and changes when the input changes.
    void variantDigestIsStableAndDiffers()
    {
        const std::string v = StringHelper::md5HexVariant("abc");
        QCOMPARE(v.size(), std::size_t(32));
        QVERIFY(v.find_first_not_of("0123456789abcdef") == std::string::npos);
        QCOMPARE(StringHelper::md5HexVariant("abc"), v);
        QVERIFY(v != StringHelper::md5Hex("abc"));
        QVERIFY(StringHelper::md5HexVariant("abd") != v);
    }

    // Unreserved characters stay, and other bytes become %XX in upper case. A valid escape already
    // present is kept as it is, in any case. A '%' followed by fewer than two hex digits becomes
    // %25.
    void urlEncodes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("unreserved stay") << QByteArray("Az09-_.~") << QByteArray("Az09-_.~");
        QTest::newRow("blank and ampersand") << QByteArray("a b&c") << QByteArray("a%20b%26c");
        QTest::newRow("utf-8 bytes") << QByteArray("\xC3\xA9") << QByteArray("%C3%A9");
        QTest::newRow("existing escape kept") << QByteArray("100%25 x") << QByteArray("100%25%20x");
        QTest::newRow("lower-case escape kept") << QByteArray("%c3%a9") << QByteArray("%c3%a9");
        // A "%" that starts no escape is encoded, and so is what follows it.
        QTest::newRow("percent before blank") << QByteArray("100% \xC3\xA9") << QByteArray("100%25%20%C3%A9");
        QTest::newRow("percent before line break") << QByteArray("%\r\n") << QByteArray("%25%0D%0A");
        QTest::newRow("percent before one hex digit") << QByteArray("%4g") << QByteArray("%254g");
        QTest::newRow("percent at end") << QByteArray("a%") << QByteArray("a%25");
        QTest::newRow("truncated escape at end") << QByteArray("a%4") << QByteArray("a%254");
    }
    void urlEncodes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(toQ(StringHelper::urlEncode(bytes(text))), encoded);
    }

    // '+' becomes a blank, and hex may be lower case. %00 gives a real zero byte. A bad or
    // truncated escape stays as it is; in "%%41" the first '%' is kept and %41 becomes 'A'.
    void urlDecodes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("decoded");
        QTest::newRow("escapes and plus") << QByteArray("a%20b+c") << QByteArray("a b c");
        QTest::newRow("lower-case hex") << QByteArray("%c3%a9") << QByteArray("\xC3\xA9");
        QTest::newRow("zero byte") << QByteArray("a%00b") << QByteArray("a\0b", 3);
        QTest::newRow("trailing percent") << QByteArray("50%") << QByteArray("50%");
        QTest::newRow("truncated escape") << QByteArray("50%4") << QByteArray("50%4");
        QTest::newRow("not hex") << QByteArray("%zz%4g") << QByteArray("%zz%4g");
        QTest::newRow("percent before escape") << QByteArray("%%41") << QByteArray("%A");
    }
    void urlDecodes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, decoded);
        QCOMPARE(toQ(StringHelper::urlDecode(bytes(text))), decoded);
    }

    void convertsUtf8()
    {
        const std::string utf8 = "\xC3\xA9\xE6\x89\x93\xF0\x9F\x98\x80";
        const std::wstring wide = StringHelper::utf8ToWide(utf8);
        // The four-byte character must survive the round trip between UTF-8 and wide text.
        QCOMPARE(wide, std::wstring(L"é打\U0001F600"));
        QCOMPARE(StringHelper::wideToUtf8(wide), utf8);
        // A byte-order mark is text like any other.
        QCOMPARE(StringHelper::utf8ToWide("\xEF\xBB\xBFx"), std::wstring(L"\uFEFFx"));
    }

    void convertsGbk()
    {
        const std::string gbk = "\xC4\xE3\xBA\xC3, \xB4\xF2\xD3\xA1\xBB\xFA";
        QCOMPARE(StringHelper::gbkToWide(gbk), std::wstring(L"你好, 打印机"));
        QCOMPARE(StringHelper::wideToGbk(L"你好, 打印机"), gbk);
        // gbkToUtf8 and utf8ToGbk must agree with going through wide text.
        QCOMPARE(StringHelper::gbkToUtf8(gbk), std::string("你好, 打印机"));
        QCOMPARE(StringHelper::utf8ToGbk("你好, 打印机"), gbk);
    }

    // Each row chooses which conversion runs. A failed conversion must throw std::range_error with
    // the text "bad conversion".
    void refusesTextThatDoesNotConvert_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("narrow");
        QTest::addColumn<QString>("wide");
        enum { Utf8In = 0, GbkIn = 1, Utf8Out = 2, GbkOut = 3 };
        QTest::newRow("utf-8 lead alone") << int(Utf8In) << QByteArray("ab\xC3") << QString();
        QTest::newRow("utf-8 bad byte") << int(Utf8In) << QByteArray("\xFF") << QString();
        QTest::newRow("utf-8 overlong") << int(Utf8In) << QByteArray("\xC0\xAF") << QString();
        QTest::newRow("utf-8 surrogate") << int(Utf8In) << QByteArray("\xED\xA0\x80") << QString();
        QTest::newRow("gbk lead alone") << int(GbkIn) << QByteArray("\xC4\xE3\xBA") << QString();
        // 0x81 starts a two-byte character, but 0x20 cannot follow it.
        QTest::newRow("gbk bad trail byte") << int(GbkIn) << QByteArray("\x81\x20") << QString();
        QTest::newRow("gbk has no emoji") << int(GbkOut) << QByteArray() << QStringLiteral("a\U0001F600");
        QTest::newRow("gbk has no thai") << int(GbkOut) << QByteArray() << QStringLiteral("\u0E01");
    }
    void refusesTextThatDoesNotConvert()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, narrow);
        QFETCH(QString, wide);
        try {
            switch (kind) {
            case 0:
                StringHelper::utf8ToWide(bytes(narrow));
                break;
            case 1:
                StringHelper::gbkToWide(bytes(narrow));
                break;
            default:
                StringHelper::wideToGbk(wide.toStdWString());
                break;
            }
            // Reached only when nothing was thrown.
            QFAIL("no conversion error raised");
        } catch (const std::range_error& e) {
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("bad conversion"));
        }
    }

    // Wide values that are not Unicode characters, such as a lone surrogate or a value past
    // U+10FFFF, throw range_error in both directions that produce narrow text.
    void refusesWideTextThatIsNoUnicode()
    {
        const std::wstring surrogate(1, wchar_t(0xD800));
        const std::wstring beyond(1, wchar_t(0x110000));
        QVERIFY_EXCEPTION_THROWN(StringHelper::wideToUtf8(surrogate), std::range_error);
        QVERIFY_EXCEPTION_THROWN(StringHelper::wideToUtf8(beyond), std::range_error);
        QVERIFY_EXCEPTION_THROWN(StringHelper::wideToGbk(surrogate), std::range_error);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(StringHelperTest)
#include "tst_stringhelper.moc"
